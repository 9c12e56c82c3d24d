#pragma once
// The error-table entry is shared with the front service; the data model names it here too.
#include "common/error/error_code.hpp"

namespace marrowgate::domain::model {

using common::error::ErrorCode;

}  // namespace marrowgate::domain::model
