#pragma once
// Judges a one-time password by the HTTP status of the one-time-password
// service alone: only 200 is valid; a rejected token (403) is "not valid".
// Shared by all worker threads; holds only a reference to its port, which
// outlives it. Never logs the password.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

namespace marrowgate::application::usecase {

class ValidateOtpUseCase final : public port::input::IValidateOtp {
public:
    explicit ValidateOtpUseCase(port::output::IOtpPort& port) : port_(port) {}

    bool isValidOtp(const domain::command::ValidateOtpCommand& command, const std::string& requestId) override;

private:
    port::output::IOtpPort& port_;
};

}  // namespace marrowgate::application::usecase
