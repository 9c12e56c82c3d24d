#pragma once
#include "common/helpers/logger_helper.hpp"

namespace fennelport::application {

// fennelport's error lines read "[ERROR id] text".
inline constexpr common::helpers::ErrorForm errorForm = common::helpers::ErrorForm::WithoutColon;

}  // namespace fennelport::application
