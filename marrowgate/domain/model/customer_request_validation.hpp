#pragma once
// The fixed constraint set of the evaluation endpoint's arguments: the body
// must be present, and so must its `customerPositionState` and `device`.
// Nothing else is checked.
#include "marrowgate/domain/model/customer_request.hpp"

#include "framework/error.hpp"

#include <string>
#include <vector>

namespace marrowgate::domain::model {

struct ConstraintViolation {
    std::string message;                 // message key, "VDE01"
    std::vector<std::string> path;       // "getCustomerProducts", "request", then the member names

    std::string propertyPath() const;    // the nodes joined by "."
    const std::string& field() const { return path.back(); }
    bool operator==(const ConstraintViolation&) const = default;
};

// Every violation at once (0, 1 or 2); no defined order. `body` is null for an absent body.
std::vector<ConstraintViolation> validateGetCustomerProducts(const CustomerRequest* body);

// Raised instead of running the endpoint when the set is not empty.
class ConstraintViolationError : public framework::Error {
public:
    explicit ConstraintViolationError(std::vector<ConstraintViolation> violations);
    const std::vector<ConstraintViolation>& violations() const noexcept { return violations_; }

private:
    std::vector<ConstraintViolation> violations_;
};

}  // namespace marrowgate::domain::model
