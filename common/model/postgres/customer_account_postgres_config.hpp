#pragma once
// Cached form of a channel application's configuration, as the configuration
// cache stores it in Redis ("PostgreConfig:" + name). Mutable records; never
// printed or compared. Every member is written, absent ones as null; maps keep
// their order.
#include "framework/json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common::model::postgres {

// One account-query settings item.
struct CustomerAccountJsonConfig {
    bool cacheable = false;
    std::optional<std::string> bankCode;
    std::optional<std::string> currencyCode;
    std::optional<std::string> status;
    std::optional<std::string> statusMe;
    std::optional<std::string> productCv;
    std::optional<std::string> product;
    std::optional<std::string> channel;
    std::optional<std::string> service;
    std::optional<std::string> operator_;  // "operator" in the entry
    std::optional<std::string> phone;
    std::optional<std::string> affiliationStatus;
    std::optional<std::string> counterpartyAccount;
    std::optional<std::string> holder;
    std::optional<std::string> codProduct;
    std::optional<std::string> statusOperation;
    std::optional<std::string> statusRestriction;
    std::optional<std::string> statusOperationRestriction;

    static constexpr std::string_view json_name(std::string_view member) {
        return member == "operator_" ? std::string_view("operator") : member;
    }
};
BOOST_DESCRIBE_STRUCT(CustomerAccountJsonConfig, (),
                      (cacheable, bankCode, currencyCode, status, statusMe, productCv, product, channel, service,
                       operator_, phone, affiliationStatus, counterpartyAccount, holder, codProduct, statusOperation,
                       statusRestriction, statusOperationRestriction))

// The settings block. Null values inside the maps are kept as they were read.
struct CustomerAccountConfiguration {
    std::optional<framework::LinkedMap<std::string, std::optional<bool>>> validationRules;
    std::optional<framework::LinkedMap<std::string, std::optional<std::string>>> aliases;
    std::optional<framework::LinkedMap<std::string, std::optional<CustomerAccountJsonConfig>>> configuration;
};
BOOST_DESCRIBE_STRUCT(CustomerAccountConfiguration, (), (validationRules, aliases, configuration))

// Unlike the data model's configuration, the cached form carries appId.
struct CustomerAccountPostgresConfig {
    std::optional<std::int64_t> appId;
    std::optional<std::string> appName;
    std::optional<std::string> apiName;
    std::optional<std::string> type;
    std::optional<std::string> event;
    bool encryptionData = false;
    std::optional<CustomerAccountConfiguration> configuration;
};
BOOST_DESCRIBE_STRUCT(CustomerAccountPostgresConfig, (),
                      (appId, appName, apiName, type, event, encryptionData, configuration))

}  // namespace common::model::postgres
