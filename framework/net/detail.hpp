#pragma once
// Logging and thread naming shared by the network and worker threads.
#include "framework/log/log.hpp"

#include <string>
#include <string_view>

namespace framework::net::detail {

inline framework::log::Logger logger(std::string_view category) { return framework::log::get(category); }

// Names the calling thread for log lines, the OS and the thread dump, for the
// scope's life.
class ThreadName {
public:
    explicit ThreadName(const std::string& name);
    ~ThreadName();
    ThreadName(const ThreadName&) = delete;
    ThreadName& operator=(const ThreadName&) = delete;
};

}  // namespace framework::net::detail
