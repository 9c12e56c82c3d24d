#pragma once
// Completes the request's one-time-password values with the configured
// channel, service and domain, and asks the one-time-password use case.
// Shared by all worker threads; holds only a reference to the use case (which
// outlives it) and two setting groups.
#include "framework/json/secret.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"

#include <optional>
#include <string>

namespace marrowgate::application::service {

class OtpValidationService {
public:
    OtpValidationService(port::input::IValidateOtp& validateOtp, infrastructure::config::OtpConfig otpConfig,
                         infrastructure::config::DomainConfig domainConfig);

    bool isOtpValid(const std::optional<framework::Secret>& otp, const std::optional<std::string>& fintechId,
                    const std::optional<std::string>& username, const std::optional<std::string>& deviceIp,
                    const std::string& requestId) const;

    bool validateOtpFromApiService(const std::optional<framework::Secret>& otp,
                                   const std::optional<std::string>& fintechId,
                                   const std::optional<std::string>& username,
                                   const std::optional<std::string>& deviceIp, const std::string& requestId) const;

private:
    port::input::IValidateOtp& validateOtp_;
    infrastructure::config::OtpConfig otpConfig_;
    infrastructure::config::DomainConfig domainConfig_;
};

}  // namespace marrowgate::application::service
