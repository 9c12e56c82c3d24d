#pragma once
// One product of the evaluation answer; immutable value.
#include "framework/json/json.hpp"

#include <optional>
#include <string>

namespace marrowgate::domain::model {

struct BankingProduct {
    std::optional<std::string> productNumber;
    std::optional<std::string> productType;
    std::optional<framework::Decimal> balance;
    std::optional<std::string> currency;  // as received, trailing blanks included

    bool operator==(const BankingProduct&) const = default;
};
BOOST_DESCRIBE_STRUCT(BankingProduct, (), (productNumber, productType, balance, currency))

}  // namespace marrowgate::domain::model
