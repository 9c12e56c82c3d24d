#pragma once
// Judges a one-time password by the HTTP status of the one-time-password
// service alone: only 200 is valid; a rejected token (403) is "not valid".
// Shared by all worker threads; holds only its port. Never logs the password.
#include "common/helpers/logger_helper.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <memory>

namespace marrowgate::application::usecase {

class ValidateOtpUseCase final : public port::input::IValidateOtp {
public:
    ValidateOtpUseCase(std::shared_ptr<port::output::IOtpPort> port, common::helpers::ErrorForm errorForm);

    bool isValidOtp(const domain::command::ValidateOtpCommand& command, const std::string& requestId) override;

private:
    std::shared_ptr<port::output::IOtpPort> port_;
    common::helpers::ErrorForm errorForm_;
};

}  // namespace marrowgate::application::usecase
