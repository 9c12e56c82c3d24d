#pragma once
// Builds the security trace of an evaluation request from its context and the
// answer's status block; no command when the customer id or the status code
// is not a 32-bit decimal integer.
// Shared by all worker threads; holds only the error-line form and the clock.
#include "common/helpers/logger_helper.hpp"
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/account_client_context.hpp"
#include "marrowgate/domain/model/customer_response.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace marrowgate::application::service {

// An optional sign and one or more decimal digits, nothing else, within the
// 32-bit range; empty otherwise.
std::optional<std::int32_t> parseInt32(std::string_view text);

class SecurityTraceFactory {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // An empty clock reads the system clock.
    explicit SecurityTraceFactory(common::helpers::ErrorForm errorForm, Clock clock = {});

    std::optional<domain::command::RegisterSecurityCommand> createCommandFromContext(
        const domain::model::AccountClientContext& context, const domain::model::StatusResponse& status) const;

private:
    common::helpers::ErrorForm errorForm_;
    Clock clock_;
};

}  // namespace marrowgate::application::service
