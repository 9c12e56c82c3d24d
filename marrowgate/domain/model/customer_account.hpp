#pragma once
// One account as the customer-accounts service reports it; immutable value.
// It has no JSON form of its own: the accounts client copies its own record into it.
#include "common/helpers/text_form.hpp"
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::domain::model {

struct CustomerAccount {
    std::optional<std::string> banco;
    std::optional<std::string> cuenta;
    std::optional<std::string> producto;
    std::optional<std::string> descProd;
    std::optional<std::string> claseCta;
    std::optional<std::string> tipoCta;
    std::optional<std::string> moneda;  // as sent, trailing blanks included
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
    std::optional<std::string> codeError;
    std::optional<std::string> descError;

    static constexpr std::string_view json_name(std::string_view member) {
        return common::helpers::operatorAsWritten(member);
    }
    static constexpr std::string_view text_member_name(std::string_view member) {
        return common::helpers::operatorAsWritten(member);
    }
    std::string to_text() const { return common::helpers::textForm(*this); }
    bool operator==(const CustomerAccount&) const = default;
};
BOOST_DESCRIBE_STRUCT(CustomerAccount, (),
                      (banco, cuenta, producto, descProd, claseCta, tipoCta, moneda, saldoDisponible, estatus, statusMe,
                       titular, maximumPerDay, maximumPerTransaction, maximumPerMonth, maximumMonthlyFee,
                       minimumPerTransaction, operator_, phone, channel, service, affiliationStatus, codeError,
                       descError))

}  // namespace marrowgate::domain::model
