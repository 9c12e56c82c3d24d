#pragma once
// Failures of downstream calls, shared with the front service.
#include "common/exception/exceptions.hpp"

namespace marrowgate::application::exception {

using common::exception::GatewayServiceException;
using common::exception::InvalidTokenException;
using common::exception::ServiceCommunicationException;

}  // namespace marrowgate::application::exception
