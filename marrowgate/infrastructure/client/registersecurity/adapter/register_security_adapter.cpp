/*
 * Hands a security trace to its client without waiting and turns whatever comes back into one log
 * line. Mapping and the start of the send run in writeTrace, while handleResult works on the
 * finished exchange through the completion. The two halves share no adapter state: the completion
 * carries its own copies, so it never touches the adapter object. Failures end as log lines in
 * both halves, except that writeTrace lets running out of memory through.
 */
#include "marrowgate/infrastructure/client/registersecurity/adapter/register_security_adapter.hpp"

#include <type_traits>

namespace marrowgate::infrastructure::client::registersecurity::adapter {

namespace fc = framework::client;
namespace LoggerHelper = common::helpers::LoggerHelper;
using application::errorForm;

namespace {
// Every slot, as the other adapters list theirs; nothing is raised, so the
// answer, empty-answer and raising slots stay empty.
constexpr rest::Texts texts{
    .mapping = "Adaptador: Mapeando Command a DTO para register security",
    .call = "Llamando al servicio de register security (asincrono)",
    .answer = "",
    .emptyWarning = "",
    .emptyText = "",
    .htmlLine = "Error HTTP %s del servicio de register security. %s",
    .httpLine = "Error HTTP no manejado del servicio de register security. Status: %s. Body: %s",
    .serviceError = "",
    .failureLine = "Error de comunicacion con el servicio de register security: %s",
    .failureArgument = rest::FailureArgument::Message,
    .failureText = "",
    .failureWithCause = false,
};
constexpr std::string_view successLine = "Traza de seguridad registrada. Status: %s";
// For failures raised before the exchange is under way, such as a mapping that throws. A failed
// exchange uses texts.failureLine instead, so the two cases can be told apart in the log.
constexpr std::string_view preparationLine = "Error al preparar la llamada para registrar la traza de seguridad: %s";
}  // namespace

RegisterSecurityAdapter::RegisterSecurityAdapter(const framework::config::Config& config,
                                                 framework::net::EventLoops& loops,
                                                 const config::RegisterSecurityConfig& settings)
    : client_(config, loops), mapper_{settings},
      service_("infrastructure.client.registersecurity.adapter.RegisterSecurityAdapter", texts) {}

void RegisterSecurityAdapter::writeTrace(const domain::command::RegisterSecurityCommand& command,
                                         const std::string& requestId) {
    try {
        service_.logMapping(requestId);
        auto request = mapper_.toRequestDto(command);
        service_.logCall(requestId, request);
        // The completion keeps its own copy of the texts and logger.
        client_.registerSecurity(requestId, request, [service = service_, requestId](fc::Result result) {
            handleResult(service, requestId, result);
        });
    } catch (const std::bad_alloc&) {
        // This handler has to come first: std::bad_alloc derives from std::exception, and the next
        // handler would swallow it.
        throw;
    } catch (const std::exception& e) {
        // The trace is dropped; the caller's answer does not depend on it.
        try {
            // Building this line can itself throw, and an exception raised inside a handler would
            // leave writeTrace. The inner catch therefore drops everything, even std::bad_alloc.
            framework::log::error(service_.log(),
                                  LoggerHelper::buildError(errorForm, rest::Downstream::shownId(requestId),
                                                           rest::fill(preparationLine, {rest::messageOf(e)})),
                                  e);
        } catch (...) {
        }
    }
}

void RegisterSecurityAdapter::handleResult(const rest::Downstream& service, const std::string& requestId,
                                           const fc::Result& result) noexcept {
    try {
        const auto id = rest::Downstream::shownId(requestId);
        std::visit(
            [&](const auto& got) {
                using Got = std::decay_t<decltype(got)>;
                // The branch is picked at compile time for each alternative of the result.
                // Alternatives without a branch of their own reach the last one, which reads
                // `status`, so a new alternative needs that member or its own branch.
                if constexpr (std::is_same_v<Got, fc::ErrorAnswer>) {
                    // The returned detail is ignored, since no exception is built from it here.
                    service.logErrorAnswer(requestId, got);
                } else if constexpr (std::is_same_v<Got, fc::ExchangeFailure>) {
                    // Built only to give messageOf and the logger a std::exception; it is never
                    // thrown. An empty message shows as "null".
                    const rest::ExchangeError failure(got.kind, got.message);
                    framework::log::error(service.log(),
                                          LoggerHelper::buildError(
                                              errorForm, id, rest::fill(texts.failureLine, {rest::messageOf(failure)})),
                                          failure);
                } else {
                    // Only the status is shown, not the answer's body: a 201 gives "Traza de
                    // seguridad registrada. Status: 201".
                    framework::log::info(service.log(), [&] {
                        return LoggerHelper::buildInfoPrivateResponse(
                            id, rest::fill(successLine, {std::to_string(got.status)}));
                    });
                }
            },
            result);
    } catch (...) {
        // Runs on an event loop: nothing may escape.
    }
}

}  // namespace marrowgate::infrastructure::client::registersecurity::adapter
