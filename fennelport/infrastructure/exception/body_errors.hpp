#pragma once
// Refusals of the evaluation body before validation. Used for control flow
// only, so they carry no stack trace.
#include "common/exception/unfitting_body_error.hpp"

#include <stdexcept>

namespace fennelport::infrastructure::exception {

using common::exception::UnfittingBodyError;  // well-formed JSON of the wrong shape: bare 400

// A body sent in a media type other than JSON.
class UnsupportedMediaTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A body that is not well-formed JSON.
class MalformedBodyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace fennelport::infrastructure::exception
