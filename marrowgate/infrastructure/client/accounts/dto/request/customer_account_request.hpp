#pragma once
// Body of the customer-accounts query (thistlebay): the customer's full id and
// the selected settings item's filters. Immutable once built; every member is
// written, an absent one as null.
#include "common/helpers/text_form.hpp"
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::infrastructure::client::accounts::dto::request {

struct CustomerAccountRequest {
    std::optional<std::string> rif;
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

    static constexpr std::string_view json_name(std::string_view member) {
        return common::helpers::operatorAsWritten(member);
    }
    static constexpr std::string_view text_member_name(std::string_view member) {
        return common::helpers::operatorAsWritten(member);
    }
    std::string to_text() const { return common::helpers::textForm(*this); }
    bool operator==(const CustomerAccountRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(CustomerAccountRequest, (),
                      (rif, bankCode, currencyCode, status, statusMe, productCv, product, channel, service, operator_,
                       phone, affiliationStatus, counterpartyAccount, holder))

}  // namespace marrowgate::infrastructure::client::accounts::dto::request
