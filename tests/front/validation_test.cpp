// The body rules of the evaluation endpoint: every rule, its message and its
// path, all broken rules reported together.
#include "fennelport/domain/model/customer_request_validation.hpp"

#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace model = fennelport::domain::model;

namespace {

// The baseline the tests start from: a body that breaks no rule, as the "valid" case below
// confirms. It holds customerPositionState, customerReference and device, which the cases
// dereference unchecked, so removing one of them here would break the changes rather than the
// rules. Each call parses the text again, so one case's edits never reach another.
model::CustomerRequest validRequest() {
    return framework::json::read<model::CustomerRequest>(R"({
        "customerPositionState": {"customerReference": {"customerIdType": "J", "customerId": "123456789"}},
        "device": {"deviceType": "Mobile", "deviceDescription": "Pixel 8", "deviceIp": "127.0.0.1",
                   "deviceSessionReference": "prueba"}})");
}

using Found = std::set<std::pair<std::string, std::string>>;  // (path, message)

// Takes a pointer because null stands for a body that was not sent. Collecting into a set makes
// comparisons independent of the order in which rules run, but it also folds two violations with
// the same path and message into one, so a test that cares about the number must count the
// validator's own result.
Found violationsOf(const model::CustomerRequest* request) {
    Found found;
    for (const auto& v : model::validateEvaluatePosition(request)) found.insert({v.propertyPath(), v.message});
    return found;
}

// Both prefixes end in a dot, so a case appends just the field name: kRef + "customerId" is the
// full path of that field.
const std::string kRef = "evaluatePosition.request.customerPositionState.customerReference.";
const std::string kDevice = "evaluatePosition.request.device.";

// One row of the table: an edit applied to a fresh valid request, and the complete set of
// violations it must cause. An empty set means the edited request must still pass.
struct Case {
    std::string name;
    std::function<void(model::CustomerRequest&)> change;
    Found expected;
};

}  // namespace

TEST(RequestValidation, EachRuleWithItsMessageAndPath) {
    // The explicit reference return lets an assignment through ref(r) change the request itself
    // instead of a copy. It dereferences both levels unchecked, so the cases that remove
    // customerPositionState or customerReference reset them directly.
    const auto ref = [](model::CustomerRequest & r) -> auto& { return *r.customerPositionState->customerReference; };
    // VDE01 stands for a missing or blank value and VDE02 for a wrong form, and one field can
    // break both. An empty customerIdType gives both messages, an empty customerId only VDE01, and
    // a customerId of four spaces both again. The length limits are pinned from either side: 3
    // digits fail, 4 and 9 pass, 10 fail. The non-ASCII case is four two-byte digits, eight bytes
    // in all, so a byte count alone would let it through and only a check for ASCII digits rejects
    // it.
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, {}},
        {"no customerPositionState",
         [](auto& r) { r.customerPositionState.reset(); },
         {{"evaluatePosition.request.customerPositionState", "VDE01"}}},
        {"no customerReference",
         [](auto& r) { r.customerPositionState->customerReference.reset(); },
         {{"evaluatePosition.request.customerPositionState.customerReference", "VDE01"}}},
        {"no device", [](auto& r) { r.device.reset(); }, {{"evaluatePosition.request.device", "VDE01"}}},
        {"customerIdType absent",
         [&](auto& r) { ref(r).customerIdType.reset(); },
         {{kRef + "customerIdType", "VDE01"}}},
        {"customerIdType lower case",
         [&](auto& r) { ref(r).customerIdType = "v"; },
         {{kRef + "customerIdType", "VDE02"}}},
        {"customerIdType empty",
         [&](auto& r) { ref(r).customerIdType = ""; },
         {{kRef + "customerIdType", "VDE01"}, {kRef + "customerIdType", "VDE02"}}},
        {"customerIdType two letters",
         [&](auto& r) { ref(r).customerIdType = "VE"; },
         {{kRef + "customerIdType", "VDE02"}}},
        {"customerIdType with line feed",
         [&](auto& r) { ref(r).customerIdType = "V\n"; },
         {{kRef + "customerIdType", "VDE02"}}},
        {"customerIdType E", [&](auto& r) { ref(r).customerIdType = "E"; }, {}},
        {"customerIdType P", [&](auto& r) { ref(r).customerIdType = "P"; }, {}},
        {"customerIdType G", [&](auto& r) { ref(r).customerIdType = "G"; }, {}},
        {"customerIdType V", [&](auto& r) { ref(r).customerIdType = "V"; }, {}},
        {"customerIdType with a space",
         [&](auto& r) { ref(r).customerIdType = " V"; },
         {{kRef + "customerIdType", "VDE02"}}},
        {"customerIdType other letter",
         [&](auto& r) { ref(r).customerIdType = "X"; },
         {{kRef + "customerIdType", "VDE02"}}},
        {"customerId absent", [&](auto& r) { ref(r).customerId.reset(); }, {{kRef + "customerId", "VDE01"}}},
        {"customerId empty passes the pattern",
         [&](auto& r) { ref(r).customerId = ""; },
         {{kRef + "customerId", "VDE01"}}},
        {"customerId of spaces",
         [&](auto& r) { ref(r).customerId = "    "; },
         {{kRef + "customerId", "VDE01"}, {kRef + "customerId", "VDE02"}}},
        {"customerId too short", [&](auto& r) { ref(r).customerId = "123"; }, {{kRef + "customerId", "VDE02"}}},
        {"customerId four digits", [&](auto& r) { ref(r).customerId = "1234"; }, {}},
        {"customerId nine digits", [&](auto& r) { ref(r).customerId = "123456789"; }, {}},
        {"customerId ten digits", [&](auto& r) { ref(r).customerId = "1234567890"; }, {{kRef + "customerId", "VDE02"}}},
        {"customerId eleven digits",
         [&](auto& r) { ref(r).customerId = "12345678901"; },
         {{kRef + "customerId", "VDE02"}}},
        {"customerId non-ASCII digits",
         [&](auto& r) { ref(r).customerId = "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4"; },
         {{kRef + "customerId", "VDE02"}}},
        {"customerId with a letter", [&](auto& r) { ref(r).customerId = "1234a"; }, {{kRef + "customerId", "VDE02"}}},
        {"deviceType absent", [](auto& r) { r.device->deviceType.reset(); }, {{kDevice + "deviceType", "VDE01"}}},
        {"deviceDescription empty",
         [](auto& r) { r.device->deviceDescription = ""; },
         {{kDevice + "deviceDescription", "VDE01"}}},
        {"deviceIp of spaces and tabs",
         [](auto& r) { r.device->deviceIp = " \t "; },
         {{kDevice + "deviceIp", "VDE01"}}},
        {"deviceSessionReference absent",
         [](auto& r) { r.device->deviceSessionReference.reset(); },
         {{kDevice + "deviceSessionReference", "VDE01"}}},
        {"token of letters is not checked",
         [](auto& r) { r.tokenAssignmentInstance = model::CustomerRequest::TokenAssignmentInstance{"abc"}; },
         {}},
        {"any productReferenceSearch", [](auto& r) { r.productReferenceSearch = "   "; }, {}},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure message, since every row fails at the same line of the
        // loop.
        SCOPED_TRACE(c.name);
        // Built anew in each round, because the change edits the request in place.
        auto request = validRequest();
        c.change(request);
        // Equality works both ways: a missing violation fails the case, and so does an extra one.
        EXPECT_EQ(violationsOf(&request), c.expected);
    }
}

TEST(RequestValidation, AbsentBodyBreaksTheRuleOnTheParameter) {
    // With no body the path stops at the parameter itself, and nothing beneath it is reported.
    EXPECT_EQ(violationsOf(nullptr), (Found{{"evaluatePosition.request", "VDE01"}}));
}

// Breaks two members in each of two blocks, so a validator that stopped at the first violation, or
// at the first faulty block, would fail here.
TEST(RequestValidation, SeveralBrokenMembersAreAllReportedAtOnce) {
    auto request = validRequest();
    request.customerPositionState->customerReference->customerIdType = "v";
    // Two digits, below the minimum of four, so the pattern fails while the value is not blank:
    // VDE02 alone.
    request.customerPositionState->customerReference->customerId = "12";
    // A blank deviceIp and an absent deviceType reach the same message, VDE01, by different
    // routes.
    request.device->deviceIp = " ";
    request.device->deviceType.reset();
    const auto violations = model::validateEvaluatePosition(&request);
    // Counted on the validator's own result, because the set used in the next check would hide a
    // violation reported twice.
    EXPECT_EQ(violations.size(), 4u);
    EXPECT_EQ(violationsOf(&request), (Found{{kRef + "customerIdType", "VDE02"},
                                             {kRef + "customerId", "VDE02"},
                                             {kDevice + "deviceIp", "VDE01"},
                                             {kDevice + "deviceType", "VDE01"}}));
    // Each violation names its own field as the last node.
    for (const auto& v : violations) EXPECT_EQ(v.propertyPath().substr(v.propertyPath().rfind('.') + 1), v.field());
}

TEST(RequestValidation, EmptyBodyObjectMissesBothBlocks) {
    // Nothing is filled in, so both top-level blocks are absent. The expected set has two entries
    // and none for customerReference or the device fields: rules inside a missing block stay
    // silent.
    model::CustomerRequest empty;
    EXPECT_EQ(violationsOf(&empty), (Found{{"evaluatePosition.request.customerPositionState", "VDE01"},
                                           {"evaluatePosition.request.device", "VDE01"}}));
}
