/*
 * Collects one violation for each required part of the evaluation body that is absent, giving all
 * of them the same message and telling them apart by path.
 */
#include "marrowgate/domain/model/customer_request_validation.hpp"

namespace marrowgate::domain::model {
namespace {

constexpr const char* kMessage = "VDE01";

}  // namespace

std::vector<ConstraintViolation> validateGetCustomerProducts(const CustomerRequest* body) {
    std::vector<ConstraintViolation> violations;
    if (body == nullptr) {
        // This return also keeps the member checks below from dereferencing a null body.
        violations.push_back({kMessage, {"getCustomerProducts", "request"}});
        return violations;
    }
    if (!body->customerPositionState) {
        violations.push_back({kMessage, {"getCustomerProducts", "request", "customerPositionState"}});
    }
    if (!body->device) violations.push_back({kMessage, {"getCustomerProducts", "request", "device"}});
    return violations;
}

}  // namespace marrowgate::domain::model
