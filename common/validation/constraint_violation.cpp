/*
 * Builds the text of a validation error from its broken rules, while the error object keeps the
 * list itself for callers that need the parts.
 */
#include "common/validation/constraint_violation.hpp"

namespace common::validation {
namespace {

// A path of "evaluatePosition", "device" with message "VDE01" reads "evaluatePosition.device:
// VDE01"; an empty list gives an empty text.
std::string describe(const std::vector<ConstraintViolation>& violations) {
    std::string text;
    for (const auto& violation : violations) {
        if (!text.empty()) text += ", ";
        text += violation.propertyPath() + ": " + violation.message;
    }
    return text;
}

}  // namespace

std::string ConstraintViolation::propertyPath() const {
    std::string text;
    for (const auto& node : path) {
        if (!text.empty()) text += '.';
        text += node;
    }
    return text;
}

// The base class is initialized before the member, so describe reads the list before it is moved
// away.
ConstraintViolationError::ConstraintViolationError(std::vector<ConstraintViolation> violations)
    : framework::Error(describe(violations)), violations_(std::move(violations)) {}

}  // namespace common::validation
