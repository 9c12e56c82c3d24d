#pragma once
// The fixed constraint set of the evaluation endpoint's arguments: the body
// must be present, and so must its `customerPositionState` and `device`.
// Nothing else is checked.
#include "common/validation/constraint_violation.hpp"
#include "marrowgate/domain/model/customer_request.hpp"

#include <vector>

namespace marrowgate::domain::model {

using common::validation::ConstraintViolation;
using common::validation::ConstraintViolationError;

// Every violation at once (0, 1 or 2); no defined order. `body` is null for an absent body.
std::vector<ConstraintViolation> validateGetCustomerProducts(const CustomerRequest* body);

}  // namespace marrowgate::domain::model
