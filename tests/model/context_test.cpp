/*
 * Checks what is derived when an AccountClientContext is built from a request body and headers,
 * and what validation reports for incomplete bodies. The constructor works out finalCustomerId,
 * redisKey and username, and throws if a customer reference value is missing. Validation asks for
 * less: it wants the two main blocks but does not look inside them, so a body can pass it and
 * still fail construction. The remaining tests cover equality, hashing and the text form, which
 * must hide the token code.
 */
#include "marrowgate/domain/model/account_client_context.hpp"
#include "marrowgate/domain/model/customer_request_validation.hpp"

#include "framework/failures.hpp"

#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

#include <ostream>

#include <memory>

namespace {

using namespace marrowgate::domain::model;
using Reference = CustomerRequest::CustomerPositionState::CustomerReference;

// Wraps the three values that matter for the keys in a full body. Both blocks are present whatever
// is passed, so an absent argument tests a missing value and not a missing block.
std::shared_ptr<const CustomerRequest> body(std::optional<std::string> idType, std::optional<std::string> id,
                                            std::optional<std::string> session) {
    return std::make_shared<const CustomerRequest>(CustomerRequest{
        .customerPositionState = CustomerRequest::CustomerPositionState{.customerReference = Reference{idType, id}},
        .device = CustomerRequest::Device{.deviceSessionReference = session},
    });
}

// The first line holds the inputs and the second the expected results. The absent and the empty
// string are different inputs here, above all for user.
struct KeyCase {
    std::optional<std::string> idType, id, session, user;
    std::string finalCustomerId, redisKey, username;
};

// Prints the length of redisKey and not its text, because some cases hold control or non-ASCII
// characters.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key " << c.finalCustomerId << "|" << c.redisKey.size(); }

class ContextKeys : public ::testing::TestWithParam<KeyCase> {};

// Building the context does all the work; the test then reads its members. finalError has to start
// out empty, since it is filled in later.
TEST_P(ContextKeys, DerivesTheKeys) {
    const auto& c = GetParam();
    const AccountClientContext context(1, "rid", body(c.idType, c.id, c.session), "app", "fin", c.user);
    EXPECT_EQ(context.finalCustomerId, c.finalCustomerId);
    EXPECT_EQ(context.redisKey, c.redisKey);
    EXPECT_EQ(context.username, c.username);
    EXPECT_FALSE(context.finalError.has_value());
}

// finalCustomerId is the id type followed by the id, with no trimming or change of case: " v" and
// "12 " give " v12 ". redisKey adds the session as sent, so " s1 " gives "V123 s1 ", unless the
// session is absent or blank; blank reaches beyond ASCII white space. username is the user header
// if there is one, else finalCustomerId.
INSTANTIATE_TEST_SUITE_P(
    Table, ContextKeys,
    ::testing::Values(KeyCase{"V", "123", std::nullopt, std::nullopt, "V123", "V123", "V123"},
                      KeyCase{"V", "123", "s1", std::nullopt, "V123", "V123s1", "V123"},
                      KeyCase{"V", "123", "", std::nullopt, "V123", "V123", "V123"},
                      KeyCase{"V", "123", "   ", std::nullopt, "V123", "V123", "V123"},
                      KeyCase{"V", "123", "\t\xE2\x80\xA8", std::nullopt, "V123", "V123", "V123"},
                      // A no-break space is not blank.
                      KeyCase{"V", "123", "\xC2\xA0", std::nullopt, "V123", "V123\xC2\xA0", "V123"},
                      KeyCase{"V", "123", " s1 ", std::nullopt, "V123", "V123 s1 ", "V123"},
                      // The user header is kept even when empty or blank.
                      KeyCase{"V", "123", std::nullopt, "", "V123", "V123", ""},
                      KeyCase{"V", "123", std::nullopt, "  ", "V123", "V123", "  "},
                      KeyCase{"V", "123", std::nullopt, "juan", "V123", "V123", "juan"},
                      KeyCase{"", "", std::nullopt, std::nullopt, "", "", ""},
                      KeyCase{" v", "12 ", std::nullopt, std::nullopt, " v12 ", " v12 ", " v12 "}));

// An empty type or id is accepted, as the table shows, but an absent one is not.
TEST(AccountClientContext, MissingReferenceValuesFailConstruction) {
    EXPECT_THROW(AccountClientContext(1, "r", body("V", std::nullopt, "s"), {}, {}, {}), framework::MissingValueError);
    EXPECT_THROW(AccountClientContext(1, "r", body(std::nullopt, "1", "s"), {}, {}, {}), framework::MissingValueError);
    // The reference can be missing at any depth: no reference in the block, no blocks in the body,
    // or no body at all. Each must end in the same error and not in a null access.
    auto noReference = std::make_shared<const CustomerRequest>(CustomerRequest{
        .customerPositionState = CustomerRequest::CustomerPositionState{}, .device = CustomerRequest::Device{}});
    EXPECT_THROW(AccountClientContext(1, "r", noReference, {}, {}, {}), framework::MissingValueError);
    EXPECT_THROW(AccountClientContext(1, "r", std::make_shared<const CustomerRequest>(), {}, {}, {}),
                 framework::MissingValueError);
    EXPECT_THROW(AccountClientContext(1, "r", nullptr, {}, {}, {}), framework::MissingValueError);
}

TEST(AccountClientContext, KeepsHeadersAsSentAndComparesBodiesByValue) {
    const AccountClientContext a(42, "rid", body("V", "1", "s"), std::nullopt, "", std::nullopt);
    EXPECT_EQ(a.appId, std::nullopt);
    // An empty header stays an empty string and is not turned into an absent one.
    EXPECT_EQ(a.fintechId, "");
    const AccountClientContext b(42, "rid", body("V", "1", "s"), std::nullopt, "", std::nullopt);
    EXPECT_EQ(a, b);  // distinct but equal bodies
    // Equal contexts must hash alike, so the hash has to go through the shared pointer to the
    // body's value; hashing the address would break this.
    EXPECT_EQ(boost::hash<AccountClientContext>()(a), boost::hash<AccountClientContext>()(b));
    AccountClientContext c = b;
    // finalError and username take part in equality, although one is set after construction and
    // the other is normally derived.
    c.finalError = ErrorCode{.backendCode = "VRN04"};
    EXPECT_NE(a, c);
    AccountClientContext d = b;
    d.username = "other";
    EXPECT_NE(a, d);
    EXPECT_NE(a, AccountClientContext(43, "rid", body("V", "1", "s"), std::nullopt, "", std::nullopt));
}

TEST(AccountClientContext, TextFormMasksThePasswordAndShowsTheOptionalEntry) {
    // body() returns a pointer to const, so the request is copied into a mutable one before the
    // token is added. The context then takes it as const again.
    auto request = std::make_shared<CustomerRequest>(*body("V", "1", std::nullopt));
    request->tokenAssignmentInstance = CustomerRequest::TokenAssignmentInstance{"9876"};
    AccountClientContext context(1700000000000, "rid", request, "app", std::nullopt, std::nullopt);
    // The four characters of 9876 show as four stars. finalError is the one member shown as an
    // Optional; other absent values are a plain null.
    EXPECT_EQ(context.to_text(),
              "AccountClientContext(startExecution=1700000000000, requestId=rid, request=CustomerRequest("
              "customerPositionState=CustomerRequest.CustomerPositionState(customerReference="
              "CustomerRequest.CustomerPositionState.CustomerReference(customerIdType=V, customerId=1)), "
              "device=CustomerRequest.Device(deviceType=null, deviceDescription=null, deviceIp=null, "
              "deviceSessionReference=null), tokenAssignmentInstance=CustomerRequest.TokenAssignmentInstance("
              "tokenIdentificationCode=****)), appId=app, fintechId=null, finalCustomerId=V1, redisKey=V1, "
              "username=V1, finalError=Optional.empty)");
    context.finalError = ErrorCode{.backendCode = "VRN04", .httpCode = "401"};
    const std::string text = context.to_text();
    EXPECT_NE(text.find("finalError=Optional[ErrorCode[backendCode=VRN04, httpCode=401, statusCode=null, "
                        "description=null, status=null]])"),
              std::string::npos)
        << text;
}

TEST(CustomerRequestValidation, ChecksOnlyTheBodyAndItsTwoRequiredBlocks) {
    // Returns the paths in sorted order, so the expectations do not depend on the order in which
    // violations are found. It also checks that each violation carries the same message code.
    const auto paths = [](const CustomerRequest* request) {
        std::vector<std::string> out;
        for (const auto& v : validateGetCustomerProducts(request)) {
            EXPECT_EQ(v.message, "VDE01");
            out.push_back(v.propertyPath());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    using V = std::vector<std::string>;
    // A missing body gives one violation for the request itself, not one for each block inside it.
    EXPECT_EQ(paths(nullptr), (V{"getCustomerProducts.request"}));
    const CustomerRequest empty;
    EXPECT_EQ(paths(&empty),
              (V{"getCustomerProducts.request.customerPositionState", "getCustomerProducts.request.device"}));
    // Two empty blocks are enough to pass, although a context built from this body would throw for
    // want of a customer reference.
    const CustomerRequest blocks{.customerPositionState = CustomerRequest::CustomerPositionState{},
                                 .device = CustomerRequest::Device{}};
    EXPECT_EQ(paths(&blocks), V{});
    // The empty token is not reported, which leaves the missing device as the single violation.
    const CustomerRequest noDevice{.customerPositionState = CustomerRequest::CustomerPositionState{},
                                   .tokenAssignmentInstance = CustomerRequest::TokenAssignmentInstance{""}};
    const auto violations = validateGetCustomerProducts(&noDevice);
    ASSERT_EQ(violations.size(), 1u);
    // field() is the last part of the path, while propertyPath() gives the whole of it.
    EXPECT_EQ(violations[0].field(), "device");

    const ConstraintViolationError error(violations);
    EXPECT_EQ(error.violations(), violations);
    // The error text joins path and message with a colon, here for a single violation.
    EXPECT_STREQ(error.what(), "getCustomerProducts.request.device: VDE01");
}

}  // namespace
