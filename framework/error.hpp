#pragma once
// Bases of the framework's and the services' own failures.
//
// `Error` is cheap to raise: failures used for control flow (no route, wrong
// method, validation, a downstream's answer) derive from it and take no stack
// trace. `TracedError` also keeps the stack where it was raised, for failures
// that are logged with one (framework::log::error and friends print it).
//
// Causes form one chain through `cause()`; the log prints it whole
// ("Caused by: ..."). Failures of other libraries raised with
// std::throw_with_nested are followed too, but the framework's own failures
// carry their cause only here.
//
//   throw framework::GeneralError("Error reading the cache", std::current_exception());
#include <boost/stacktrace/stacktrace.hpp>

#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace framework {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::exception_ptr cause = nullptr)
        : std::runtime_error(message), cause_(std::move(cause)) {}

    // The failure that caused this one; empty when raised without a cause.
    const std::exception_ptr& cause() const noexcept { return cause_; }
    // The stack where it was raised; null unless the type keeps one.
    virtual const boost::stacktrace::stacktrace* trace() const noexcept { return nullptr; }

private:
    std::exception_ptr cause_;
};

class TracedError : public Error {
public:
    explicit TracedError(const std::string& message, std::exception_ptr cause = nullptr)
        : Error(message, std::move(cause)), trace_(1, 64) {}

    const boost::stacktrace::stacktrace* trace() const noexcept override { return &trace_; }

private:
    boost::stacktrace::stacktrace trace_;
};

// Frame names, files and lines come from one symbol table for the whole
// process, read on first use and kept. It is not safe for concurrent use:
// every lookup (boost::stacktrace::frame's name, source_file, source_line,
// to_string) holds this lock.
[[nodiscard]] std::unique_lock<std::mutex> lock_symbols();
// " 0# name at file:line" lines, one per frame (boost::stacktrace::to_string).
std::string to_text(const boost::stacktrace::stacktrace& trace);

}  // namespace framework
