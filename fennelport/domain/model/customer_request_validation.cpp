/*
 * Checks an evaluation request and returns its broken rules in the order they are tested here. A
 * missing block is reported once, by its own path, and its members are then skipped because there
 * is nothing to read. The position block and the device block are checked independently. An empty
 * result means that no rule was broken.
 */
#include "fennelport/domain/model/customer_request_validation.hpp"

#include "common/helpers/text_helper.hpp"

#include <optional>
#include <string>

namespace fennelport::domain::model {
namespace {

using Text = std::optional<std::string>;

// Writes through a reference into the caller's list, which is why its methods can be const and
// still add violations. Each path is a copy of base followed by the member names.
struct Checker {
    std::vector<ConstraintViolation>& out;
    std::vector<std::string> base;

    void add(std::string_view message, std::initializer_list<std::string_view> members) const {
        std::vector<std::string> path = base;
        for (auto member : members) path.emplace_back(member);
        out.push_back({std::string(message), std::move(path)});
    }
    void notBlank(const Text& value, std::initializer_list<std::string_view> members) const {
        if (!value || common::helpers::TextHelper::isBlank(*value)) add(kMissingValue, members);
    }
    // An absent value passes a pattern.
    void pattern(const Text& value, bool (*matches)(std::string_view),
                 std::initializer_list<std::string_view> members) const {
        if (value && !matches(*value)) add(kInvalidValue, members);
    }
};

}  // namespace

bool isCustomerIdType(std::string_view text) {
    // The size test comes first because front() needs a non-empty text. Case counts: "V" passes,
    // "v" and "VE" do not.
    return text.size() == 1 && std::string_view("VEPGJ").find(text.front()) != std::string_view::npos;
}

bool isCustomerId(std::string_view text) {
    // Empty text passes because notBlank already reports it; otherwise an empty id would bring
    // both codes.
    if (text.empty()) return true;
    // "123" and "1234567890" fail here, "1234" and "123456789" go on to the digit test.
    if (text.size() < 4 || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::vector<ConstraintViolation> validateEvaluatePosition(const CustomerRequest* body) {
    std::vector<ConstraintViolation> violations;
    const Checker check{violations, {"evaluatePosition", "request"}};
    if (body == nullptr) {
        // No member names, so the path stays "evaluatePosition.request". The return is needed
        // because body is dereferenced below.
        check.add(kMissingValue, {});
        return violations;
    }
    if (!body->customerPositionState) {
        check.add(kMissingValue, {"customerPositionState"});
    } else if (!body->customerPositionState->customerReference) {
        check.add(kMissingValue, {"customerPositionState", "customerReference"});
    } else {
        const auto& reference = *body->customerPositionState->customerReference;
        // Both rules run on the same value, so a blank type breaks both and is reported as VDE01
        // and then VDE02, while an absent one gives VDE01 alone.
        check.notBlank(reference.customerIdType, {"customerPositionState", "customerReference", "customerIdType"});
        check.pattern(reference.customerIdType, isCustomerIdType,
                      {"customerPositionState", "customerReference", "customerIdType"});
        check.notBlank(reference.customerId, {"customerPositionState", "customerReference", "customerId"});
        check.pattern(reference.customerId, isCustomerId, {"customerPositionState", "customerReference", "customerId"});
    }
    // Runs whatever the position block gave: a body without both blocks yields two violations.
    if (!body->device) {
        check.add(kMissingValue, {"device"});
    } else {
        const auto& device = *body->device;
        check.notBlank(device.deviceType, {"device", "deviceType"});
        check.notBlank(device.deviceDescription, {"device", "deviceDescription"});
        check.notBlank(device.deviceIp, {"device", "deviceIp"});
        check.notBlank(device.deviceSessionReference, {"device", "deviceSessionReference"});
    }
    return violations;
}

}  // namespace fennelport::domain::model
