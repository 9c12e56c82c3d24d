#pragma once
// REST client of the one-time-password service (brambleton), key `otp`: GET
// of the configured URL followed by the six values, each as one path segment,
// with `requestId` and `appId`. Shared by all worker threads; each call blocks.
//
// The password travels in clear as the first segment; the outbound log line
// and every failure text of its results show it as asterisks instead.
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

#include "framework/json/secret.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::otp::api {

class OtpClient {
public:
    explicit OtpClient(const framework::config::Config& config);

    void ensureCreated() { client_.get(); }

    // The answers below 400, without their body.
    struct Reading {
        using Answer = application::port::output::OtpAnswer;
        static Answer read(framework::client::BodyAnswer&& answer) {
            return {.status = answer.status, .headers = std::move(answer.headers)};
        }
        static Answer read(framework::client::EmptyAnswer&& answer) { return std::move(answer); }
    };

    // An absent value, or one that is "." or ".." (it would remove or stay a
    // segment), is a rest::PathValueError before anything is sent.
    rest::Sent<Reading> validateOtp(const std::string& requestId, const std::optional<framework::Secret>& otpToken,
                                    const std::optional<std::string>& appOrigen,
                                    const std::optional<std::string>& login,
                                    const std::optional<std::string>& ipAddress,
                                    const std::optional<std::string>& canal,
                                    const std::optional<std::string>& servicio);

private:
    const framework::config::Config& config_;
    // Set with the client: the path segment of the password.
    std::optional<common::interceptor::LoggingFilter> filter_;
    rest::LazyClient client_;
};

}  // namespace marrowgate::infrastructure::client::otp::api
