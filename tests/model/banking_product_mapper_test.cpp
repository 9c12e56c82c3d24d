/*
 * Runs account lists through fromCustomerAccountList and checks the products that come out, one
 * for each account and in the same order. A table covers how the mask flag and the currency
 * together decide the form of the product number, and the plain tests cover copied members and
 * failures. account() builds most of the input, so a case states just the number and currency it
 * is about. When a number cannot be masked the mapper throws instead of returning a partial list.
 */
#include "marrowgate/infrastructure/mapper/banking_product_mapper.hpp"

#include "framework/failures.hpp"
#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using marrowgate::domain::model::BankingProduct;
using marrowgate::domain::model::CustomerAccount;
namespace BankingProductMapper = marrowgate::infrastructure::mapper::BankingProductMapper;

framework::Decimal decimal(std::string_view text) { return framework::Decimal::parse(text); }

// Fills banco and titular as well, although a product has no place for them, so the mapping is
// tried on an account with more than it needs.
CustomerAccount account(std::optional<std::string> cuenta, std::optional<std::string> moneda) {
    return CustomerAccount{.banco = "01",
                           .cuenta = std::move(cuenta),
                           .tipoCta = "DDA",
                           .moneda = std::move(moneda),
                           .saldoDisponible = decimal("0.84"),
                           .titular = "ignored"};
}

struct MaskCase {
    std::optional<std::string> cuenta;
    std::optional<std::string> moneda;
    bool mask;
    std::optional<std::string> productNumber;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. The
// currency stands in brackets so that its spaces are visible, and the number is given by length
// only.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << "[" << c.moneda.value_or("<absent>") << "] mask=" << c.mask << " length=" << c.cuenta.value_or("").size();
}

class ProductNumberTable : public ::testing::TestWithParam<MaskCase> {};

// Each case maps a list of one account. The currency must come out exactly as it went in, even
// where its spaces decide the kind of mask.
TEST_P(ProductNumberTable, MasksByFlagAndExactCurrency) {
    const auto& c = GetParam();
    const auto products = BankingProductMapper::fromCustomerAccountList({account(c.cuenta, c.moneda)}, c.mask);
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products[0].productNumber, c.productNumber);
    EXPECT_EQ(products[0].currency, c.moneda);  // never trimmed
}

// Twenty digits, so four shown, twelve stars and four shown give a mask as long as the number
// itself.
const std::string k20 = "01020304050607080910";

// With the flag set, exactly USD turns every character into a star, so 12 becomes **. Other
// currencies, including usd, a padded USD and none, keep the first and last four characters around
// twelve fixed stars. Those two parts may overlap: 123456 gives 1234 and 3456. Without the flag
// the number passes as it is, absent or not.
INSTANTIATE_TEST_SUITE_P(Table, ProductNumberTable,
                         ::testing::Values(MaskCase{k20, "USD", true, std::string(20, '*')},
                                           MaskCase{k20, "usd", true, "0102************0910"},
                                           MaskCase{k20, "USD ", true, "0102************0910"},
                                           MaskCase{k20, " USD", true, "0102************0910"},
                                           MaskCase{k20, "BS ", true, "0102************0910"},
                                           MaskCase{k20, std::nullopt, true, "0102************0910"},
                                           MaskCase{"123456", "BS", true, "1234************3456"},
                                           MaskCase{"12", "USD", true, "**"}, MaskCase{k20, "USD", false, k20},
                                           MaskCase{k20, "BS ", false, k20}, MaskCase{"12", "BS", false, "12"},
                                           MaskCase{std::nullopt, "BS", false, std::nullopt}));

TEST(BankingProductMapper, CopiesTypeBalanceAndCurrencyInOrder) {
    std::vector<CustomerAccount> accounts{account("11112222", " BS "), account("33334444", "USD"),
                                          CustomerAccount{.cuenta = "55556666"}};
    // A zero with two decimals shows that the scale is kept: the JSON below has 0.00 and not 0.
    accounts[1].saldoDisponible = decimal("0.00");
    const auto products = BankingProductMapper::fromCustomerAccountList(accounts, false);
    const std::vector<BankingProduct> expected{
        {"11112222", "DDA", decimal("0.84"), " BS "},
        {"33334444", "DDA", decimal("0.00"), "USD"},
        {"55556666", std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(products, expected);
    EXPECT_EQ(framework::json::write(products[1]),
              R"({"productNumber":"33334444","productType":"DDA","balance":0.00,"currency":"USD"})");
    EXPECT_TRUE(BankingProductMapper::fromCustomerAccountList({}, true).empty());
}

TEST(BankingProductMapper, MaskingFailuresPassUnchanged) {
    // Three characters are too few to take four from either end. The full mask has no such lower
    // limit, as the two-character USD case in the table shows.
    EXPECT_THROW(BankingProductMapper::fromCustomerAccountList({account("123", "BS")}, true),
                 framework::IndexRangeError);
    // An absent number is an error for both kinds of mask, but passes through as absent when
    // masking is off.
    EXPECT_THROW(BankingProductMapper::fromCustomerAccountList({account(std::nullopt, "BS")}, true),
                 framework::MissingValueError);
    EXPECT_THROW(BankingProductMapper::fromCustomerAccountList({account(std::nullopt, "USD")}, true),
                 framework::MissingValueError);
}

}  // namespace
