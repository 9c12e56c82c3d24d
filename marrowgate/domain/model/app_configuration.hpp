#pragma once
// One channel application's stored configuration. Mutable records without
// value equality; maps keep the order in which they were read.
#include "common/helpers/text_form.hpp"
#include "framework/json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::domain::model {

// One account-query settings item.
struct ConfigItem {
    bool cacheable = false;  // JSON null or missing reads as false
    std::optional<std::string> bankCode;
    std::optional<std::string> currencyCode;
    std::optional<std::string> status;
    std::optional<std::string> statusMe;
    std::optional<std::string> productCv;
    std::optional<std::string> product;
    std::optional<std::string> channel;
    std::optional<std::string> service;
    std::optional<std::string> operator_;  // "operator" on the wire and in the text form
    std::optional<std::string> phone;
    std::optional<std::string> affiliationStatus;
    std::optional<std::string> counterpartyAccount;
    std::optional<std::string> holder;
    std::optional<std::string> codProduct;
    std::optional<std::string> statusOperation;
    std::optional<std::string> statusRestriction;
    std::optional<std::string> statusOperationRestriction;

    static constexpr std::string_view json_name(std::string_view member) {
        return common::helpers::operatorAsWritten(member);
    }
    static constexpr std::string_view text_member_name(std::string_view member) {
        return common::helpers::operatorAsWritten(member);
    }
    std::string to_text() const { return common::helpers::textForm(*this); }
};
BOOST_DESCRIBE_STRUCT(ConfigItem, (),
                      (cacheable, bankCode, currencyCode, status, statusMe, productCv, product, channel, service,
                       operator_, phone, affiliationStatus, counterpartyAccount, holder, codProduct, statusOperation,
                       statusRestriction, statusOperationRestriction))

// The settings block. A null value in `validationRules` is kept: null means the step runs.
struct Configuration {
    std::optional<framework::LinkedMap<std::string, std::optional<bool>>> validationRules;
    std::optional<framework::LinkedMap<std::string, std::optional<std::string>>> aliases;
    std::optional<framework::LinkedMap<std::string, std::optional<ConfigItem>>> configuration;
};
BOOST_DESCRIBE_STRUCT(Configuration, (), (validationRules, aliases, configuration))

struct AppConfiguration {
    // Row id of the stored configuration: in the text form, never in JSON.
    std::optional<std::int64_t> appId;
    std::optional<std::string> appName;
    std::optional<std::string> apiName;
    std::optional<std::string> type;
    std::optional<std::string> event;
    bool encryptionData = false;
    std::optional<Configuration> configuration;

    std::string to_text() const;
};
// appId is left out on purpose: it is neither written nor read as JSON.
BOOST_DESCRIBE_STRUCT(AppConfiguration, (), (appName, apiName, type, event, encryptionData, configuration))

}  // namespace marrowgate::domain::model
