#pragma once
// Shared with the front service.
#include "common/exception/unfitting_body_error.hpp"

namespace marrowgate::infrastructure::exception {

using common::exception::UnfittingBodyError;

}  // namespace marrowgate::infrastructure::exception
