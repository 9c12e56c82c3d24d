// Records of the account-list cache built from the customer's accounts.
#include "marrowgate/infrastructure/mapper/cache_mapper.hpp"
#include "framework/failures.hpp"
#include "framework/json/json.hpp"

#include <gtest/gtest.h>

namespace {

using marrowgate::domain::model::CustomerAccount;
namespace CacheMapper = marrowgate::infrastructure::mapper::CacheMapper;

CustomerAccount account(std::optional<std::string> cuenta, std::optional<std::string> moneda,
                        std::optional<std::string> tipoCta = "CTE") {
    CustomerAccount a;
    a.banco = "0102";
    a.cuenta = std::move(cuenta);
    a.moneda = std::move(moneda);
    a.tipoCta = std::move(tipoCta);
    a.saldoDisponible = framework::Decimal::parse("10.50");
    return a;
}

TEST(CacheMapper, EveryRecordCarriesTheSameSidCustomerAndPassword) {
    const std::vector<CustomerAccount> accounts = {
        account("01020000000000000001", "BS "),
        account("01020000000000000002", "USD", "AHO"),
        account("010203", " EUR "),
    };
    const auto records = CacheMapper::toUserAccountRedisList(accounts, "S", "C", std::nullopt);
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].sid, "S");
        EXPECT_EQ(records[i].customerId, "C");
        EXPECT_EQ(records[i].username, "C");
        EXPECT_FALSE(records[i].otp);
        EXPECT_EQ(records[i].clearAccount, accounts[i].cuenta);
    }
    // Always the partial mask, whatever the currency (USD included).
    EXPECT_EQ(records[0].maskedAccount, "0102************0001");
    EXPECT_EQ(records[1].maskedAccount, "0102************0002");
    EXPECT_EQ(records[2].maskedAccount, "0102************0203");  // six characters: the ends overlap
    EXPECT_EQ(records[1].accountType, "AHO");
    EXPECT_EQ(records[2].currency, "EUR");

    // The stored JSON: all eight members in their order, absent ones as null.
    EXPECT_EQ(framework::json::write(records[0]),
              R"({"sid":"S","customerId":"C","clearAccount":"01020000000000000001",)"
              R"("maskedAccount":"0102************0001","currency":"BS","accountType":"CTE","otp":null,)"
              R"("username":"C"})");

    const auto withOtp = CacheMapper::toUserAccountRedisList(accounts, "S", "C", "987654");
    for (const auto& record : withOtp) EXPECT_EQ(record.otp, "987654");
}

TEST(CacheMapper, CurrencyLosesEveryCharacterUpToBlankAtBothEnds) {
    struct Case {
        std::string moneda;
        std::string stored;
    };
    const Case cases[] = {
        {"BS ", "BS"},
        {" \t\r\nUSD\x01\x1f ", "USD"},
        {"B S", "B S"},  // inner blanks stay
        {"   ", ""},
        {"", ""},
        {"\xC2\xA0"
         "BS",
         "\xC2\xA0"
         "BS"},  // a no-break space is above U+0020
        {" €\n", "€"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            CacheMapper::toUserAccountRedis(account("01020000000000000001", c.moneda), "S", "C", std::nullopt).currency,
            c.stored)
            << c.moneda;
    }
}

TEST(CacheMapper, MissingOrShortValuesFail) {
    EXPECT_THROW(CacheMapper::toUserAccountRedis(account(std::nullopt, "BS"), "S", "C", std::nullopt),
                 framework::MissingValueError);
    EXPECT_THROW(CacheMapper::toUserAccountRedis(account("01020000000000000001", std::nullopt), "S", "C", std::nullopt),
                 framework::MissingValueError);
    EXPECT_THROW(CacheMapper::toUserAccountRedis(account("123", "BS"), "S", "C", std::nullopt),
                 framework::IndexRangeError);
    // One bad account fails the whole list.
    EXPECT_THROW(CacheMapper::toUserAccountRedisList({account("01020000000000000001", "BS"), account("12", "BS")}, "S",
                                                     "C", std::nullopt),
                 framework::IndexRangeError);
}

TEST(CacheMapper, EmptyListGivesEmptyList) {
    EXPECT_TRUE(CacheMapper::toUserAccountRedisList({}, "S", "C", "1").empty());
}

}  // namespace
