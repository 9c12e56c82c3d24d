#pragma once
// Builds the security trace of an evaluation request from its context and the
// answer's status block; no command when the customer id or the status code
// is not a 32-bit decimal integer.
// Shared by all worker threads; holds only the clock. Virtual so the
// endpoint's tests can put a stand-in in its place.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/account_client_context.hpp"
#include "marrowgate/domain/model/customer_response.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace marrowgate::application::service {

// An optional sign and one or more decimal digits, nothing else, within the
// 32-bit range; empty otherwise.
std::optional<std::int32_t> parseInt32(std::string_view text);

class SecurityTraceFactory {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // An empty clock reads the system clock.
    explicit SecurityTraceFactory(Clock clock = {}) : clock_(std::move(clock)) {}
    virtual ~SecurityTraceFactory() = default;
    SecurityTraceFactory(const SecurityTraceFactory&) = delete;
    SecurityTraceFactory& operator=(const SecurityTraceFactory&) = delete;

    virtual std::optional<domain::command::RegisterSecurityCommand> createCommandFromContext(
        const domain::model::AccountClientContext& context, const domain::model::StatusResponse& status) const;

private:
    Clock clock_;
};

}  // namespace marrowgate::application::service
