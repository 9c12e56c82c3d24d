#pragma once
// Commands: the values of one downstream call, handed unchanged from the step
// that makes them to the port that sends them. Immutable; any member may be
// absent. They never go to JSON, a cache or a log line.
//
// Plain values (text form "Name[...]"): EncodeValueCommand, ServiceStatusCommand,
// UserLoginCommand, ValidateOtpCommand, ValidateProfileCommand.
// Builder-made values (text form "Name(...)"): CustomerAccountCommand, RegisterSecurityCommand.
#include "marrowgate/domain/model/check_results.hpp"

#include "common/helpers/text_form.hpp"
#include "framework/json/json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::domain::command {

// The accounts query: the customer's full id and the chosen settings item's filters.
struct CustomerAccountCommand {
    std::optional<std::string> rif;
    std::optional<std::string> bankCode;
    std::optional<std::string> currencyCode;
    std::optional<std::string> status;
    std::optional<std::string> statusMe;
    std::optional<std::string> productCv;
    std::optional<std::string> product;
    std::optional<std::string> channel;
    std::optional<std::string> service;
    std::optional<std::string> operator_;  // "operator" in the text form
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
    bool operator==(const CustomerAccountCommand&) const = default;
};
BOOST_DESCRIBE_STRUCT(CustomerAccountCommand, (),
                      (rif, bankCode, currencyCode, status, statusMe, productCv, product, channel, service, operator_,
                       phone, affiliationStatus, counterpartyAccount, holder))

// The security trace of one evaluation request.
struct RegisterSecurityCommand {
    std::optional<std::string> login;
    std::optional<std::chrono::system_clock::time_point> fecHor;
    std::optional<std::string> nacCli;
    std::optional<std::int32_t> cedRifCli;
    std::optional<std::string> tipoProductoCli;
    std::optional<std::string> tipoProductoBen;
    std::optional<std::string> productoCli;
    std::optional<std::string> codEmpresa;
    std::optional<std::string> nacBen;
    std::optional<std::int32_t> cedBen;
    std::optional<std::string> nombreBen;
    std::optional<std::string> productoBen;
    std::optional<double> monto;
    std::optional<std::string> referencia;
    std::optional<std::string> nroDePago;
    std::optional<std::string> desPago;
    std::optional<std::string> objeto;
    std::optional<std::int32_t> tipoRespuesta;
    std::optional<std::string> msgRespuesta;
    std::optional<std::int32_t> tiempoRespuesta;
    std::optional<std::string> codFintech;
    std::optional<std::string> cedRifFintech;
    std::optional<std::string> tipoDispositivo;
    std::optional<std::string> desDispositivo;
    std::optional<std::string> ipCli;
    std::optional<std::string> sp;  // carried, never sent: the client uses its own setting

    bool operator==(const RegisterSecurityCommand&) const = default;
};
BOOST_DESCRIBE_STRUCT(RegisterSecurityCommand, (),
                      (login, fecHor, nacCli, cedRifCli, tipoProductoCli, tipoProductoBen, productoCli, codEmpresa,
                       nacBen, cedBen, nombreBen, productoBen, monto, referencia, nroDePago, desPago, objeto,
                       tipoRespuesta, msgRespuesta, tiempoRespuesta, codFintech, cedRifFintech, tipoDispositivo,
                       desDispositivo, ipCli, sp))

// The value to encode: the request's user name.
struct EncodeValueCommand {
    std::optional<std::string> sApp;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    bool operator==(const EncodeValueCommand&) const = default;
};
BOOST_DESCRIBE_STRUCT(EncodeValueCommand, (), (sApp))

struct ServiceStatusCommand {
    std::optional<std::string> applicationId;
    std::optional<std::string> transactionId;
    std::optional<model::BankService> bankService;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    bool operator==(const ServiceStatusCommand&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServiceStatusCommand, (), (applicationId, transactionId, bankService))

struct UserLoginCommand {
    std::optional<std::string> customerId;
    std::optional<std::string> customerIdType;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    bool operator==(const UserLoginCommand&) const = default;
};
BOOST_DESCRIBE_STRUCT(UserLoginCommand, (), (customerId, customerIdType))

// Members 1 to 6 are the path segments of the one-time-password call; `domain` is never sent.
struct ValidateOtpCommand {
    std::optional<framework::Secret> otpToken;
    std::optional<std::string> appOrigen;
    std::optional<std::string> login;
    std::optional<std::string> ipAddress;
    std::optional<std::string> canal;
    std::optional<std::string> servicio;
    std::optional<std::string> domain;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    bool operator==(const ValidateOtpCommand&) const = default;
};
BOOST_DESCRIBE_STRUCT(ValidateOtpCommand, (), (otpToken, appOrigen, login, ipAddress, canal, servicio, domain))

struct ValidateProfileCommand {
    std::optional<std::string> customerId;
    std::optional<std::string> ipAddress;
    std::optional<std::string> hash;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    bool operator==(const ValidateProfileCommand&) const = default;
};
BOOST_DESCRIBE_STRUCT(ValidateProfileCommand, (), (customerId, ipAddress, hash))

}  // namespace marrowgate::domain::command
