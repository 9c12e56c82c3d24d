/*
 * Feeds JSON texts to the reader of CustomerAccountResponse and checks which values arrive, which
 * read as absent and which throw ReadError. A filled object then goes through the writer, back
 * through the reader and into its text form, so names, member order and equality are checked
 * together. The cases are independent and share no state.
 */
#include "marrowgate/infrastructure/client/accounts/dto/respone/customer_account_response.hpp"

#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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
    // Only the first account has its decimals filled in, once as quoted text and once as a bare
    // number, to show that both kinds reach the same type.
    const auto& first = (*answer.data)[0];
    EXPECT_EQ(first.saldoDisponible, framework::Decimal::parse("1500.50"));
    // Decimal equality counts the scale: 1500.50 has two decimals and 1500.5 has one, so they
    // differ though their amounts are equal.
    EXPECT_NE(first.saldoDisponible, framework::Decimal::parse("1500.5"));
    EXPECT_EQ(first.maximumPerDay, framework::Decimal::parse("1500.5"));
    // For a decimal member an empty text reads as absent, just like null; other text that is no
    // number, such as "abc" in the next test, throws.
    EXPECT_EQ(first.maximumPerMonth, std::nullopt);
    EXPECT_EQ(first.minimumPerTransaction, std::nullopt);
    EXPECT_EQ(first.operator_, "op");
    EXPECT_EQ(first.codeError, "E1");
    EXPECT_EQ((*answer.data)[2].cuenta, "0104");
    EXPECT_EQ(answer.record, 3);
}

TEST(CustomerAccountResponse, AbsentDataAndWrongKinds) {
    EXPECT_FALSE(read<CustomerAccountResponse>(R"({"record":0})").data);
    EXPECT_EQ(read<CustomerAccountResponse>(R"({})").record, 0);
    // An empty array is present and empty, whereas a missing data member leaves the optional
    // unset.
    EXPECT_TRUE(read<CustomerAccountResponse>(R"({"data":[]})").data->empty());
    EXPECT_THROW(read<CustomerAccountResponse>(R"({"data":[{"cuenta":["x"]}]})"), framework::json::ReadError);
    EXPECT_THROW(read<CustomerAccountResponse>(R"({"record":"three"})"), framework::json::ReadError);
    EXPECT_THROW(read<CustomerAccountResponse>(R"({"data":[{"saldoDisponible":"abc"}]})"), framework::json::ReadError);
}

// `record` is read and never used: a quoted integer reads as that integer, a
// text that is not one is still the wrong kind.
TEST(CustomerAccountResponse, RecordReadsFromIntegersAndIntegerTexts) {
    struct Case {
        // Raw JSON spliced in unquoted, so a text case must carry its own escaped quotes.
        const char* record;
        std::optional<std::int32_t> read;  // nothing: a reading failure
    };
    // 2147483647 is the largest 32-bit signed value; one more must fail instead of wrapping.
    // Leading zeros pass, so "007" gives 7, but a plus sign, blank, fraction or exponent does not.
    const Case cases[] = {
        {"1", 1},          {"\"1\"", 1},     {"\"-42\"", -42},  {"\"007\"", 7},
        {"\"2147483647\"", 2147483647},    {"\"2147483648\"", std::nullopt},
        {"\"three\"", std::nullopt},       {"\"\"", std::nullopt}, {"\" 1\"", std::nullopt},
        {"\"1.5\"", std::nullopt},         {"\"1e3\"", std::nullopt}, {"\"-\"", std::nullopt},
        {"\"+1\"", std::nullopt},          {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string json = std::string(R"({"data":[{"cuenta":"0102"}],"record":)") + c.record + "}";
        if (c.read) {
            EXPECT_EQ(read<CustomerAccountResponse>(json).record, *c.read) << json;
        } else {
            EXPECT_THROW(read<CustomerAccountResponse>(json), framework::json::ReadError) << json;
        }
    }
    // EXPECT_THROW checks only the exception type, so the message needs a catch; ADD_FAILURE
    // reports the case where nothing is thrown.
    try {
        read<CustomerAccountResponse>(R"({"record":"three"})");
        ADD_FAILURE();
    } catch (const framework::json::ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("expected an integer, found text"), std::string::npos) << e.what();
    }
}

TEST(CustomerAccountResponse, WritesMembersInOrderUnderTheirWireNames) {
    CustomerAccountResponse answer{
        .data = std::vector<CustomerAccountResponse::CustomerAccount>{{.cuenta = "1", .operator_ = "o"}}};
    const std::string json = write(answer);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(json.rfind(R"({"data":[{"banco":null,"cuenta":"1","producto":null,)", 0), 0u) << json;
    EXPECT_NE(json.find(R"("minimumPerTransaction":null,"operator":"o","phone":null,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("codeError":null,"descError":null}],"record":0})"), std::string::npos) << json;
    EXPECT_EQ(read<CustomerAccountResponse>(json), answer);
    const std::string text = framework::to_text((*answer.data)[0]);
    EXPECT_EQ(text.rfind("CustomerAccountResponse.CustomerAccount(banco=null, cuenta=1, ", 0), 0u) << text;
}

}  // namespace
