#pragma once
// The service's typed setting groups: one text per key, all required, checked at start.
#include <boost/describe.hpp>

#include <string>
#include <string_view>

namespace marrowgate::infrastructure::config {

// Maintenance window of the service-status check.
struct AccountAvailabilityConfig {
    static constexpr std::string_view prefix = "app.account-client.availability.schedule";
    std::string begin;
    std::string finish;
    bool operator==(const AccountAvailabilityConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(AccountAvailabilityConfig, (), (begin, finish))

// Bank, event and service codes of the service-status request.
struct AvailabilityKvoConfig {
    static constexpr std::string_view prefix = "app.account-client.availability.schedule.param";
    std::string codBan;
    std::string codEve;
    std::string codServ;
    bool operator==(const AvailabilityKvoConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(AvailabilityKvoConfig, (), (codBan, codEve, codServ))

// Domain of the one-time-password check.
struct DomainConfig {
    static constexpr std::string_view prefix = "app.domain.api.public";
    std::string payment;
    bool operator==(const DomainConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(DomainConfig, (), (payment))

// Channel and service of the one-time-password check.
struct OtpConfig {
    static constexpr std::string_view prefix = "app.otp";
    std::string channel;
    std::string servicio;
    bool operator==(const OtpConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(OtpConfig, (), (channel, servicio))

// Request builders of the security-trace call and of the user-login call.
struct RegisterSecurityConfig {
    static constexpr std::string_view prefix = "app.register-security";
    std::string eventCod;
    std::string bankCod;
    std::string curCod;
    std::string sp;
    bool operator==(const RegisterSecurityConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(RegisterSecurityConfig, (), (eventCod, bankCod, curCod, sp))

}  // namespace marrowgate::infrastructure::config
