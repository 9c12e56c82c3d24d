#pragma once
// The six path values of the one-time-password call. Never sent as a body;
// its JSON only goes into the call's log line.
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::infrastructure::client::otp::dto::request {

struct ValidateOtpRequest {
    std::optional<framework::Secret> otpToken;
    std::optional<std::string> appOrigen;
    std::optional<std::string> login;
    std::optional<std::string> ipAddress;
    std::optional<std::string> canal;
    std::optional<std::string> servicio;

    bool operator==(const ValidateOtpRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(ValidateOtpRequest, (), (otpToken, appOrigen, login, ipAddress, canal, servicio))

}  // namespace marrowgate::infrastructure::client::otp::dto::request
