#pragma once
// Failures the HTTP layer hands to the service's exception handler.
#include "framework/error.hpp"

#include <string>

namespace framework::http {

// No route matches the request's path.
class NotFoundError : public Error {
public:
    using Error::Error;
};

// A route matches the path but not the method.
class MethodNotAllowedError : public Error {
public:
    using Error::Error;
};

// The request cannot be served as sent (for instance an unreadable body);
// raised by handlers and body readers.
class BadRequestError : public Error {
public:
    using Error::Error;
};

// The listener cannot be opened (address in use, bad host...).
class ListenError : public Error {
public:
    using Error::Error;
};

}  // namespace framework::http
