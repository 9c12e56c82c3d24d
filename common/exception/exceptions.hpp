#pragma once
// Failures of downstream calls as the use cases see them. The global handler
// tells GatewayServiceException and ServiceCommunicationException apart by
// their exact type, so do not derive further types from them. They are
// answers mapped at the service edge, so they take no stack trace.
#include "framework/error.hpp"

#include <exception>
#include <string>

namespace common::exception {

// cause() is empty when the failure was raised without a cause.
class GatewayServiceException : public framework::Error {
public:
    explicit GatewayServiceException(const std::string& message) : framework::Error(message) {}
    GatewayServiceException(const std::string& message, std::exception_ptr cause)
        : framework::Error(message, std::move(cause)) {}
};

// The service could not be reached; always carries the underlying failure.
class ServiceCommunicationException : public GatewayServiceException {
public:
    ServiceCommunicationException(const std::string& message, std::exception_ptr cause)
        : GatewayServiceException(message, std::move(cause)) {}
};

// The one-time-password service rejected the token (HTTP 403).
class InvalidTokenException : public framework::Error {
public:
    explicit InvalidTokenException(const std::string& message) : framework::Error(message) {}
};

}  // namespace common::exception
