/*
 * Holds the decoded answer as plain values that own their contents. The client first reads a
 * variant whose items may be null, rejects such items, and moves the accounts in here; the mapper
 * then copies them into domain accounts. The describe lists at the end expose the members to
 * reflection, and the two name hooks adjust how a member is spelled.
 */
#pragma once
// Answer of the customer-accounts service (thistlebay), as read from its JSON.
#include "common/helpers/text_form.hpp"
#include "framework/json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::infrastructure::client::accounts::dto::respone {

struct CustomerAccountResponse {
    struct CustomerAccount {
        std::optional<std::string> banco;
        std::optional<std::string> cuenta;
        std::optional<std::string> producto;
        std::optional<std::string> descProd;
        std::optional<std::string> claseCta;
        std::optional<std::string> tipoCta;
        std::optional<std::string> moneda;
        // Optional, so an amount that was not sent stays distinct from an amount of zero.
        std::optional<framework::Decimal> saldoDisponible;
        std::optional<std::string> estatus;
        std::optional<std::string> statusMe;
        std::optional<std::string> titular;
        std::optional<framework::Decimal> maximumPerDay;
        std::optional<framework::Decimal> maximumPerTransaction;
        std::optional<framework::Decimal> maximumPerMonth;
        std::optional<framework::Decimal> maximumMonthlyFee;
        std::optional<framework::Decimal> minimumPerTransaction;
        std::optional<std::string> operator_;  // "operator" on the wire and in the text form
        std::optional<std::string> phone;
        std::optional<std::string> channel;
        std::optional<std::string> service;
        std::optional<std::string> affiliationStatus;
        // This and descError stop at this type: the mapper leaves both empty in the domain
        // account.
        std::optional<std::string> codeError;
        std::optional<std::string> descError;

        static constexpr std::string_view text_name = "CustomerAccountResponse.CustomerAccount";
        // `operator` is a reserved word in C++, so the member is called operator_ and this hook
        // gives the JSON name: "operator_" becomes "operator". The text form has its own hook
        // below, and both must agree.
        static constexpr std::string_view json_name(std::string_view member) {
            return common::helpers::operatorAsWritten(member);
        }
        static constexpr std::string_view text_member_name(std::string_view member) {
            return common::helpers::operatorAsWritten(member);
        }
        std::string to_text() const { return common::helpers::textForm(*this); }
        bool operator==(const CustomerAccount&) const = default;
    };

    // Absent and empty are different values here, though the mapper turns both into an empty list.
    std::optional<std::vector<CustomerAccount>> data;
    std::int32_t record = 0;  // read and never used

    // Compares record too, so two answers with equal accounts but different record values are
    // unequal.
    bool operator==(const CustomerAccountResponse&) const = default;
};

// A new member must be added to this list as well. Left out, it still compiles and takes part in
// ==, but code working through the description does not see it.
BOOST_DESCRIBE_STRUCT(CustomerAccountResponse::CustomerAccount, (),
                      (banco, cuenta, producto, descProd, claseCta, tipoCta, moneda, saldoDisponible, estatus, statusMe,
                       titular, maximumPerDay, maximumPerTransaction, maximumPerMonth, maximumMonthlyFee,
                       minimumPerTransaction, operator_, phone, channel, service, affiliationStatus, codeError,
                       descError))
BOOST_DESCRIBE_STRUCT(CustomerAccountResponse, (), (data, record))

}  // namespace marrowgate::infrastructure::client::accounts::dto::respone
