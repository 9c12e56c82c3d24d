#pragma once
// Base of the framework's and the services' own failures: each keeps the
// stack where it was raised, so a log line it is attached to can show it.
#include <boost/stacktrace.hpp>

#include <stdexcept>
#include <string>

namespace framework {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message), trace_(boost::stacktrace::stacktrace(1, 64)) {}
    const boost::stacktrace::stacktrace& trace() const noexcept { return trace_; }

private:
    boost::stacktrace::stacktrace trace_;
};

}  // namespace framework
