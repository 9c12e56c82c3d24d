#pragma once
#include "framework/error.hpp"

namespace framework::client {

// The base URL of a client is missing or is not an absolute http(s) URL: the
// client cannot be created.
class InvalidClientUrl : public framework::Error {
public:
    using framework::Error::Error;
};

}  // namespace framework::client
