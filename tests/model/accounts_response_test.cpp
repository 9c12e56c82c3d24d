/*
 * Checks the JSON form of the customer accounts answer in both directions. The reading tests parse
 * literal bodies and look at single members whose values are present, empty, null, absent or of
 * the wrong kind. The writing test starts from a built object, checks pieces of the JSON text,
 * then reads that text back and compares the result with the object it came from.
 */
#include "marrowgate/infrastructure/client/accounts/dto/respone/customer_account_response.hpp"

#include "framework/json/json.hpp"

#include <gtest/gtest.h>

namespace {

using framework::json::read;
using framework::json::write;
using marrowgate::infrastructure::client::accounts::dto::respone::CustomerAccountResponse;

TEST(CustomerAccountResponse, ReadsDecimalsFromNumbersAndStrings) {
    const auto answer = read<CustomerAccountResponse>(
        R"({"data":[{"cuenta":"0102","moneda":"BS ","saldoDisponible":"1500.50","maximumPerDay":1500.5,)"
        R"("maximumPerMonth":"","minimumPerTransaction":null,"operator":"op","codeError":"E1","unknown":{"a":[1]}},)"
        R"({"cuenta":"0103"},{"cuenta":"0104"}],"record":3})");
    ASSERT_TRUE(answer.data);
    ASSERT_EQ(answer.data->size(), 3u);
    const auto& first = (*answer.data)[0];
    EXPECT_EQ(first.saldoDisponible, framework::Decimal::parse("1500.50"));
    // Equality of decimals includes the scale, so 1500.50 and 1500.5 differ although the amount is
    // the same; the trailing zero must survive reading.
    EXPECT_NE(first.saldoDisponible, framework::Decimal::parse("1500.5"));
    EXPECT_EQ(first.maximumPerDay, framework::Decimal::parse("1500.5"));
    // An empty string counts as no value for a decimal, just as null does, while text such as abc
    // is a read failure.
    EXPECT_EQ(first.maximumPerMonth, std::nullopt);
    EXPECT_EQ(first.minimumPerTransaction, std::nullopt);
    EXPECT_EQ(first.operator_, "op");
    EXPECT_EQ(first.codeError, "E1");
    EXPECT_EQ((*answer.data)[2].cuenta, "0104");
    EXPECT_EQ(answer.record, 3);
}

TEST(CustomerAccountResponse, AbsentDataAndWrongKinds) {
    // A missing list stays absent, which differs from the empty list that [] gives.
    EXPECT_FALSE(read<CustomerAccountResponse>(R"({"record":0})").data);
    EXPECT_EQ(read<CustomerAccountResponse>(R"({})").record, 0);
    EXPECT_TRUE(read<CustomerAccountResponse>(R"({"data":[]})").data->empty());
    EXPECT_THROW(read<CustomerAccountResponse>(R"({"data":[{"cuenta":["x"]}]})"), framework::json::ReadError);
    EXPECT_THROW(read<CustomerAccountResponse>(R"({"record":"three"})"), framework::json::ReadError);
    EXPECT_THROW(read<CustomerAccountResponse>(R"({"data":[{"saldoDisponible":"abc"}]})"), framework::json::ReadError);
}

TEST(CustomerAccountResponse, WritesMembersInOrderUnderTheirWireNames) {
    CustomerAccountResponse answer{
        .data = std::vector<CustomerAccountResponse::CustomerAccount>{{.cuenta = "1", .operator_ = "o"}}};
    const std::string json = write(answer);
    // With position 0, rfind can match only at the start, so this is a prefix check.
    EXPECT_EQ(json.rfind(R"({"data":[{"banco":null,"cuenta":"1","producto":null,)", 0), 0u) << json;
    EXPECT_NE(json.find(R"("minimumPerTransaction":null,"operator":"o","phone":null,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("codeError":null,"descError":null}],"record":0})"), std::string::npos) << json;
    EXPECT_EQ(read<CustomerAccountResponse>(json), answer);
    const std::string text = framework::to_text((*answer.data)[0]);
    EXPECT_EQ(text.rfind("CustomerAccountResponse.CustomerAccount(banco=null, cuenta=1, ", 0), 0u) << text;
}

}  // namespace
