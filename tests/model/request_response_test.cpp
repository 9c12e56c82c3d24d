/*
 * Checks the request and answer models through their JSON form, text form, equality and hash. Most
 * request cases start from one shared full body, read it, and compare what is written or printed
 * with exact texts, with the password masked unless clear output is asked for. The answer cases go
 * the other way: they build values in code, write them, and read some back to show that nothing is
 * lost. Decimal scale and the difference between absent, null and empty run through both halves.
 */
#include "marrowgate/domain/model/customer_request.hpp"
#include "marrowgate/domain/model/customer_response.hpp"

#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

namespace {

using namespace marrowgate::domain::model;
using framework::json::read;
using framework::json::write;

framework::Decimal decimal(std::string_view text) { return framework::Decimal::parse(text); }

constexpr const char* kFullBody =
    R"({"customerPositionState":{"customerReference":{"customerIdType":"V","customerId":"123"}},)"
    R"("device":{"deviceType":"MOBILE","deviceDescription":"Android \u00f1","deviceIp":"10.0.0.1","deviceSessionReference":" s1 "},)"
    R"("tokenAssignmentInstance":{"tokenIdentificationCode":"123456"}})";

TEST(CustomerRequest, ReadsAndWritesInDeclaredOrder) {
    const auto request = read<CustomerRequest>(kFullBody);
    ASSERT_TRUE(request.customerPositionState && request.customerPositionState->customerReference);
    EXPECT_EQ(request.customerPositionState->customerReference->customerId, "123");
    // U+00F1 becomes the two UTF-8 bytes C3 B1, and the writer puts out those bytes instead of the
    // escape it was read from.
    EXPECT_EQ(request.device->deviceDescription, "Android \xC3\xB1");
    EXPECT_EQ(request.device->deviceSessionReference, " s1 ");  // kept as received
    // The password is a secret: written in clear only when asked for.
    const framework::json::WriteOptions clear{.secrets = framework::json::SecretForm::Clear};
    // Everything before the token is the same in both written forms, so the clear and masked
    // outputs share this prefix.
    const std::string head =
        R"({"customerPositionState":{"customerReference":{"customerIdType":"V","customerId":"123"}},)"
        R"("device":{"deviceType":"MOBILE","deviceDescription":"Android )"
        "\xC3\xB1"
        R"(","deviceIp":"10.0.0.1","deviceSessionReference":" s1 "},)";
    EXPECT_EQ(write(request, clear), head + R"("tokenAssignmentInstance":{"tokenIdentificationCode":"123456"}})");
    // Only the clear form can make the round trip: the masked one would read back with asterisks
    // as the password.
    EXPECT_EQ(read<CustomerRequest>(write(request, clear)), request);
    EXPECT_EQ(write(request), head + R"("tokenAssignmentInstance":{"tokenIdentificationCode":"******"}})");
}

TEST(CustomerRequest, IgnoresUnknownAndMiscasedMembersAndReadsScalarsAsText) {
    const auto request = read<CustomerRequest>(
        R"({"productReferenceSearch":{"any":[1,2]},"CustomerPositionState":{"customerReference":{}},)"
        R"("device":{"deviceType":null,"deviceIp":17,"deviceDescription":true,"x":{"y":[]}},)"
        R"("tokenAssignmentInstance":{"tokenIdentificationCode":""}})");
    // Member names match by exact case, so "CustomerPositionState" is skipped as unknown and the
    // real member stays absent.
    EXPECT_FALSE(request.customerPositionState.has_value());
    ASSERT_TRUE(request.device.has_value());
    EXPECT_EQ(request.device->deviceType, std::nullopt);
    // A number or a boolean given for a text member is kept as its JSON spelling: 17 gives "17"
    // and true gives "true".
    EXPECT_EQ(request.device->deviceIp, "17");
    EXPECT_EQ(request.device->deviceDescription, "true");
    // An empty text stays a present, empty value here, unlike null, which clears the member.
    EXPECT_EQ(request.tokenAssignmentInstance->tokenIdentificationCode, "");
    const auto nullId = read<CustomerRequest>(
        R"({"customerPositionState":{"customerReference":{"customerIdType":"V","customerId":null}}})");
    EXPECT_EQ(nullId.customerPositionState->customerReference->customerId, std::nullopt);
    // Absent request blocks are written as null, not left out; the answer model below omits its
    // absent blocks.
    EXPECT_EQ(write(read<CustomerRequest>("{}")),
              R"({"customerPositionState":null,"device":null,"tokenAssignmentInstance":null})");
}

TEST(CustomerRequest, WrongKindsAndBadTextFail) {
    EXPECT_THROW(read<CustomerRequest>(R"({"device":{"deviceIp":{"a":1}}})"), framework::json::ReadError);
    EXPECT_THROW(read<CustomerRequest>(R"({"device":{"deviceIp":["a"]}})"), framework::json::ReadError);
    EXPECT_THROW(read<CustomerRequest>(R"({"device":"text"})"), framework::json::ReadError);
    // A bare null is refused for a plain object but accepted where the target is optional, as the
    // next check shows.
    EXPECT_THROW(read<CustomerRequest>("null"), framework::json::ReadError);
    EXPECT_FALSE(read<std::optional<CustomerRequest>>("null").has_value());
    EXPECT_THROW(read<CustomerRequest>(R"({"device":{)"), framework::json::SyntaxError);
    // C3 opens a two-byte UTF-8 sequence, but the closing quote follows it, so the text itself is
    // malformed and the failure is a SyntaxError, not a ReadError.
    EXPECT_THROW(read<CustomerRequest>("{\"device\":{\"deviceIp\":\"\xC3\"}}"), framework::json::SyntaxError);
}

TEST(CustomerRequest, TextFormMasksThePassword) {
    auto request = read<CustomerRequest>(kFullBody);
    EXPECT_EQ(framework::to_text(request),
              "CustomerRequest(customerPositionState=CustomerRequest.CustomerPositionState(customerReference="
              "CustomerRequest.CustomerPositionState.CustomerReference(customerIdType=V, customerId=123)), "
              "device=CustomerRequest.Device(deviceType=MOBILE, deviceDescription=Android \xC3\xB1, deviceIp=10.0.0.1, "
              "deviceSessionReference= s1 ), tokenAssignmentInstance=CustomerRequest.TokenAssignmentInstance("
              "tokenIdentificationCode=******))");
    // The literal is split because a hex escape takes all hex digits that follow: joined, the 1
    // would become part of \xB1. The value is three bytes but two characters, and the mask counts
    // characters, giving two asterisks.
    request.tokenAssignmentInstance->tokenIdentificationCode = "\xC3\xB1"
                                                               "1";
    EXPECT_EQ(framework::to_text(*request.tokenAssignmentInstance),
              "CustomerRequest.TokenAssignmentInstance(tokenIdentificationCode=**)");
    // An absent password prints as null instead of a mask, so the text form still tells absent
    // from present.
    request.tokenAssignmentInstance->tokenIdentificationCode.reset();
    EXPECT_EQ(framework::to_text(*request.tokenAssignmentInstance),
              "CustomerRequest.TokenAssignmentInstance(tokenIdentificationCode=null)");
    EXPECT_EQ(framework::to_text(CustomerRequest{}),
              "CustomerRequest(customerPositionState=null, device=null, tokenAssignmentInstance=null)");
}

TEST(CustomerRequest, EqualityGoesIntoNestedValues) {
    const auto a = read<CustomerRequest>(kFullBody);
    // The copy must be deep: changing the nested id type in b below must leave a as it was for the
    // two to differ.
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(boost::hash<CustomerRequest>()(a), boost::hash<CustomerRequest>()(b));
    b.customerPositionState->customerReference->customerIdType = "v";
    EXPECT_NE(a, b);
    // A device that is present with all its members unset is not equal to no device at all.
    EXPECT_NE(CustomerRequest{}, (CustomerRequest{.device = CustomerRequest::Device{}}));
}

TEST(CustomerResponse, ErrorAnswerHasOnlyTheStatusBlock) {
    const CustomerResponse error{.statusResponse =
                                     StatusResponse{.status = "error", .statusCode = "VRN04", .message = "m"}};
    // The two levels treat absence differently: the missing position block is omitted, while the
    // missing traceId inside the status block is written as null.
    EXPECT_EQ(write(error),
              R"({"statusResponse":{"status":"error","statusCode":"VRN04","message":"m","traceId":null}})");
    EXPECT_EQ(write(CustomerResponse{}), "{}");
}

TEST(CustomerResponse, SuccessAnswerKeepsProductsAndDecimals) {
    // The status and the products are initialized by position, so reordering those members would
    // put values in the wrong fields, often without a compile error.
    const CustomerResponse ok{
        .statusResponse = StatusResponse{"ok", "200", "Exito", "T1"},
        .customerPositionState = CustomerPositionStateResponse{
            .record = 3,
            .bankingProducts = std::vector<BankingProduct>{{"0102************0910", "DDA", decimal("0.84"), "BS "},
                                                           {"x", "CTE", decimal("1500.50"), std::nullopt},
                                                           {std::nullopt, std::nullopt, std::nullopt, "USD"}}}};
    const std::string json = write(ok);
    // Balances go out as bare numbers with their scale intact, so 1500.50 keeps its final zero,
    // and the blank after BS survives.
    EXPECT_EQ(json, R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Exito","traceId":"T1"},)"
                    R"("customerPositionState":{"record":3,"bankingProducts":[)"
                    R"({"productNumber":"0102************0910","productType":"DDA","balance":0.84,"currency":"BS "},)"
                    R"({"productNumber":"x","productType":"CTE","balance":1500.50,"currency":null},)"
                    R"({"productNumber":null,"productType":null,"balance":null,"currency":"USD"}]}})");
    const auto back = read<CustomerResponse>(json);
    EXPECT_EQ(back.statusResponse, ok.statusResponse);
    EXPECT_EQ(back.customerPositionState, ok.customerPositionState);
    // Writing the reread value must give the same bytes, which also catches a change of scale or
    // member order.
    EXPECT_EQ(write(back), json);

    EXPECT_EQ(write(CustomerPositionStateResponse{}), R"({"record":0,"bankingProducts":null})");
    // An empty list is written as [] and an absent one as null, so a reader can tell the two
    // apart.
    EXPECT_EQ(write(CustomerPositionStateResponse{.bankingProducts = std::vector<BankingProduct>{}}),
              R"({"record":0,"bankingProducts":[]})");
}

TEST(BankingProduct, DecimalsKeepTheirScale) {
    // Each text is placed unquoted in the JSON and must come out as given: 1E+3 is not expanded to
    // 1000, and the last case has 23 digits, more than a double could carry.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"0.84", "0.84"},     {"0.00", "0.00"},         {"1500.50", "1500.50"},
        {"1.5", "1.5"},       {"-0.5", "-0.5"},         {"1E+3", "1E+3"},
        {"1.5E-7", "1.5E-7"}, {"0.000001", "0.000001"}, {"12345678901234567890.123", "12345678901234567890.123"}};
    for (const auto& c : cases) {
        const auto product = read<BankingProduct>(std::string(R"({"balance":)") + c.in + "}");
        EXPECT_EQ(write(product), std::string(R"({"productNumber":null,"productType":null,"balance":)") + c.out +
                                      R"(,"currency":null})");
    }
    const BankingProduct a{"1", "DDA", decimal("1.5"), "BS"};
    BankingProduct b = a;
    // Only the scale changes, from one decimal to two, and that alone makes the products unequal.
    b.balance = decimal("1.50");
    EXPECT_NE(a, b);
    b.balance = decimal("1.5");
    EXPECT_EQ(a, b);
}

TEST(AnswerBlocks, TextForms) {
    EXPECT_EQ(framework::to_text(StatusResponse{.status = "ok", .traceId = "T"}),
              "StatusResponse(status=ok, statusCode=null, message=null, traceId=T)");
    EXPECT_EQ(framework::to_text(CustomerPositionStateResponse{}),
              "CustomerPositionStateResponse(record=0, bankingProducts=null)");
    // The second product is empty, so the expected text shows both how list items are joined and
    // how a product with nothing set prints.
    const CustomerPositionStateResponse block{
        .record = 2, .bankingProducts = std::vector<BankingProduct>{{"1", "DDA", decimal("0.00"), "BS "}, {}}};
    EXPECT_EQ(framework::to_text(block),
              "CustomerPositionStateResponse(record=2, bankingProducts=[BankingProduct(productNumber=1, "
              "productType=DDA, balance=0.00, currency=BS ), BankingProduct(productNumber=null, productType=null, "
              "balance=null, currency=null)])");
    const StatusResponse a{"error", "AUTH01", "No autorizado", "T"};
    EXPECT_EQ(a, (StatusResponse{"error", "AUTH01", "No autorizado", "T"}));
    // Equal values must give equal hashes, or lookups in hashed containers would miss them.
    EXPECT_EQ(boost::hash<StatusResponse>()(a),
              boost::hash<StatusResponse>()(StatusResponse{"error", "AUTH01", "No autorizado", "T"}));
    EXPECT_NE(a, (StatusResponse{"error", "AUTH01", "No autorizado", std::nullopt}));
}

}  // namespace
