#pragma once
// The general failure kinds that several layers raise and that the exception
// handlers must tell apart. JSON reading and writing failures live in
// framework/json/errors.hpp.
#include "framework/error.hpp"

#include <exception>
#include <string>

namespace framework {

// A value that must be present is absent.
class MissingValueError : public Error {
public:
    using Error::Error;
};

// A position or length outside the bounds of a text or list.
class IndexRangeError : public Error {
public:
    using Error::Error;
};

// An argument that is present but cannot be used (for instance malformed text).
class InvalidArgumentError : public Error {
public:
    using Error::Error;
};

// Any other failure, optionally carrying the failure that caused it.
class GeneralError : public Error {
public:
    explicit GeneralError(const std::string& message, std::exception_ptr cause = nullptr)
        : Error(message), cause_(std::move(cause)) {}
    const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

}  // namespace framework
