#pragma once
// IOtpPort over the one-time-password service (brambleton). One shared
// instance; keeps no per-call state, so worker threads share it freely. No
// line or failure text of it shows the password in clear.
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/client/otp/api/otp_client.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

namespace marrowgate::infrastructure::client::otp::adapter {

class OtpAdapter : public application::port::output::IOtpPort {
public:
    explicit OtpAdapter(const framework::config::Config& config);

    // The answer below 400 as received; 403 is InvalidTokenException "Token inválido".
    application::port::output::OtpAnswer validateOtp(const domain::command::ValidateOtpCommand& command,
                                                     const std::string& requestId) override;

private:
    api::OtpClient client_;
    rest::Downstream service_;
};

}  // namespace marrowgate::infrastructure::client::otp::adapter
