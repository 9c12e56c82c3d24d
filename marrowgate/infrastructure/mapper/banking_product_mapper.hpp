#pragma once
// Products of the evaluation answer from the customer's accounts.
#include "marrowgate/domain/model/banking_product.hpp"
#include "marrowgate/domain/model/customer_account.hpp"

#include <vector>

namespace marrowgate::infrastructure::mapper {

namespace BankingProductMapper {
// One product per account, in order. With `mask`, an account whose currency
// is exactly "USD" shows its number totally masked, every other one
// partially; the masking failures (absent or too short number) pass unchanged.
std::vector<domain::model::BankingProduct> fromCustomerAccountList(
    const std::vector<domain::model::CustomerAccount>& accounts, bool mask);
}  // namespace BankingProductMapper

}  // namespace marrowgate::infrastructure::mapper
