#include "marrowgate/domain/model/customer_request_validation.hpp"

namespace marrowgate::domain::model {
namespace {

constexpr const char* kMessage = "VDE01";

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

std::vector<ConstraintViolation> validateGetCustomerProducts(const CustomerRequest* body) {
    std::vector<ConstraintViolation> violations;
    if (body == nullptr) {
        violations.push_back({kMessage, {"getCustomerProducts", "request"}});
        return violations;
    }
    if (!body->customerPositionState) {
        violations.push_back({kMessage, {"getCustomerProducts", "request", "customerPositionState"}});
    }
    if (!body->device) violations.push_back({kMessage, {"getCustomerProducts", "request", "device"}});
    return violations;
}

ConstraintViolationError::ConstraintViolationError(std::vector<ConstraintViolation> violations)
    : framework::Error(describe(violations)), violations_(std::move(violations)) {}

}  // namespace marrowgate::domain::model
