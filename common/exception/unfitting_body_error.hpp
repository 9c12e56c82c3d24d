#pragma once
// A request body that is well-formed JSON but does not fit the body's type (a
// member of the wrong JSON kind). It is answered like the HTTP layer's own
// refusal: 400 with no body, reaching neither exception handler. Used for
// control flow only, so it carries no stack trace.
#include <stdexcept>
#include <string>

namespace common::exception {

class UnfittingBodyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace common::exception
