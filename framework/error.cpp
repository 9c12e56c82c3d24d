#include "framework/error.hpp"

#include <boost/stacktrace.hpp>

namespace framework {

std::unique_lock<std::mutex> lock_symbols() {
    static std::mutex symbols;
    return std::unique_lock(symbols);
}

std::string to_text(const boost::stacktrace::stacktrace& trace) {
    const auto lock = lock_symbols();
    return boost::stacktrace::to_string(trace);
}

}  // namespace framework
