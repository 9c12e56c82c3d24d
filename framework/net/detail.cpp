/*
 * Sets a thread's log name and registers the thread for one scope; the destructor undoes the
 * registration.
 */
#include "framework/net/detail.hpp"

#include "framework/threads/threads.hpp"

namespace framework::net::detail {

ThreadName::ThreadName(const std::string& name) {
    framework::log::set_thread_name(name);
    framework::threads::register_current(name);
}

ThreadName::~ThreadName() { framework::threads::unregister_current(); }

}  // namespace framework::net::detail
