#pragma once
#include "common/helpers/logger_helper.hpp"

namespace marrowgate::application {

// marrowgate's error lines read "[ERROR: id] text".
inline constexpr common::helpers::ErrorForm errorForm = common::helpers::ErrorForm::WithColon;

}  // namespace marrowgate::application
