#pragma once
// The general failure kinds that several layers raise and that the exception
// handlers must tell apart. JSON reading and writing failures live in
// framework/json/errors.hpp. They are faults rather than control flow, and
// keep the stack where they were raised (see framework/error.hpp).
#include "framework/error.hpp"

#include <exception>
#include <string>

namespace framework {

// A value that must be present is absent.
class MissingValueError : public TracedError {
public:
    using TracedError::TracedError;
};

// A position or length outside the bounds of a text or list.
class IndexRangeError : public TracedError {
public:
    using TracedError::TracedError;
};

// An argument that is present but cannot be used (for instance malformed text).
class InvalidArgumentError : public TracedError {
public:
    using TracedError::TracedError;
};

// Any other failure, optionally carrying the failure that caused it.
class GeneralError : public TracedError {
public:
    using TracedError::TracedError;
};

}  // namespace framework
