/*
 * Turns a request's context and its final status into the command that records a security trace.
 * createCommandFromContext takes one clock reading, parses the customer id and the status code
 * with parseInt32, and yields a command only when both are numbers. Otherwise it logs one error
 * line and returns empty, so the caller must be ready to go without a trace.
 */
#include "marrowgate/application/service/security_trace_factory.hpp"

#include "marrowgate/application/error_form.hpp"

#include "common/helpers/logger_helper.hpp"
#include "framework/log/log.hpp"

#include <charconv>
#include <string>

namespace marrowgate::application::service {

namespace {

// The category other tools filter on, kept as the service has always written it.
const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.factory.SecurityTraceFactory");
    return log;
}

// Separates an absent value from one that is present but not a number: "V12" gives: For input
// string: "V12".
std::string notANumber(const std::optional<std::string>& text) {
    if (!text) return "Cannot parse null string: null";
    return "For input string: \"" + *text + "\"";
}

}  // namespace

// Accepts one optional sign followed by decimal digits and nothing else: "+7" gives 7 and "-0012"
// gives -12, while "", "-", " 7" and "7a" give empty.
std::optional<std::int32_t> parseInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        // Checking after each digit keeps the 64-bit value from overflowing on long input. The
        // bound is one above the int32 maximum because "-2147483648" is valid; the same digits
        // without the minus pass here and are refused after the sign is applied.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<domain::command::RegisterSecurityCommand> SecurityTraceFactory::createCommandFromContext(
    const domain::model::AccountClientContext& context, const domain::model::StatusResponse& status) const {
    // The context must carry a request with a customerPositionState, as both are dereferenced
    // unchecked; the customer reference and the device may be absent.
    const auto& body = *context.request;
    const auto& reference = body.customerPositionState->customerReference;
    const auto& device = body.device;

    const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
    // `startExecution` has to be epoch milliseconds as well: start 1000 and now 1250 give an
    // elapsed time of 250. A difference of 2^32 + 5 would be kept as 5.
    const std::int64_t nowMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The low 32 bits, as the trace record's field holds them.
    const auto elapsed = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(nowMillis - context.startExecution)));

    // A missing reference counts as a missing customer id, which stops the trace below.
    const std::optional<std::string> customerId = reference ? reference->customerId : std::nullopt;
    const auto cedRifCli = customerId ? parseInt32(*customerId) : std::nullopt;
    const auto tipoRespuesta = status.statusCode ? parseInt32(*status.statusCode) : std::nullopt;
    if (!cedRifCli || !tipoRespuesta) {
        // When both values fail, only the customer id is reported.
        const auto& failed = !cedRifCli ? customerId : status.statusCode;
        framework::log::error(logger(), [&] {
            return common::helpers::LoggerHelper::buildError(
                errorForm, context.requestId,
                "Error al preparar la llamada para registrar la traza de seguridad: " + notANumber(failed));
        });
        return std::nullopt;
    }
    // The time stamp is the same reading the elapsed time was computed from. Without a device its
    // three fields stay empty and the trace is still made.
    return domain::command::RegisterSecurityCommand{
        .login = context.username,
        .fecHor = now,
        .nacCli = reference ? reference->customerIdType : std::nullopt,
        .cedRifCli = cedRifCli,
        .tipoRespuesta = tipoRespuesta,
        .msgRespuesta = status.message,
        .tiempoRespuesta = elapsed,
        .codFintech = context.fintechId,
        .tipoDispositivo = device ? device->deviceType : std::nullopt,
        .desDispositivo = device ? device->deviceDescription : std::nullopt,
        .ipCli = device ? device->deviceIp : std::nullopt,
    };
}

}  // namespace marrowgate::application::service
