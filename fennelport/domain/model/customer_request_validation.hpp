#pragma once
// The rules of the evaluation endpoint's body. Every rule is applied and all
// broken ones are reported together; messages are literal table keys.
#include "common/validation/constraint_violation.hpp"
#include "fennelport/domain/model/customer_request.hpp"

#include <string_view>
#include <vector>

namespace fennelport::domain::model {

using common::validation::ConstraintViolation;
using common::validation::ConstraintViolationError;

inline constexpr std::string_view kMissingValue = "VDE01";  // absent or blank
inline constexpr std::string_view kInvalidValue = "VDE02";  // present but not the allowed form

// Paths start with "evaluatePosition", "request". `body` is null for an absent body.
// Validation does not descend into `tokenAssignmentInstance`.
std::vector<ConstraintViolation> validateEvaluatePosition(const CustomerRequest* body);

// One of V, E, P, G, J exactly.
bool isCustomerIdType(std::string_view text);
// The empty text, or 4 to 9 ASCII digits.
bool isCustomerId(std::string_view text);

}  // namespace fennelport::domain::model
