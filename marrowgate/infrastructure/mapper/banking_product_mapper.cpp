/*
 * Projects customer accounts onto answer products, deciding for each account how much of its
 * number is revealed.
 */
#include "marrowgate/infrastructure/mapper/banking_product_mapper.hpp"

#include "common/helpers/account_helper.hpp"

namespace marrowgate::infrastructure::mapper {
namespace {

std::optional<std::string> productNumber(const domain::model::CustomerAccount& account, bool mask) {
    namespace AccountHelper = common::helpers::AccountHelper;
    if (!mask) return account.cuenta;
    // A view into the account's own text avoids a copy. An absent number stays absent, which
    // leaves the helper to fail on it.
    const auto number = account.cuenta ? std::optional<std::string_view>(*account.cuenta) : std::nullopt;
    // An absent currency compares unequal to "USD", as does "usd", so both take the partial mask.
    if (account.moneda == "USD") return AccountHelper::getTotalMaskedAccountId(number);
    return AccountHelper::getMaskedAccountId(number);
}

}  // namespace

std::vector<domain::model::BankingProduct> BankingProductMapper::fromCustomerAccountList(
    const std::vector<domain::model::CustomerAccount>& accounts, bool mask) {
    std::vector<domain::model::BankingProduct> products;
    products.reserve(accounts.size());
    for (const auto& account : accounts) {
        products.push_back({
            .productNumber = productNumber(account, mask),
            .productType = account.tipoCta,
            .balance = account.saldoDisponible,
            .currency = account.moneda,
        });
    }
    return products;
}

}  // namespace marrowgate::infrastructure::mapper
