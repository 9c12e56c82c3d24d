/*
 * Turns a command into a trace record, starts its POST and leaves the outcome to a callback that
 * writes one log line. Failures fall into two groups: those raised while the call is prepared are
 * caught and logged on the calling thread, and those of the exchange arrive as a result value in
 * the callback. The callback owns copies of all it needs, because the method that started it has
 * usually returned by then.
 */
#include "marrowgate/infrastructure/client/registersecurity/adapter/register_security_adapter.hpp"

namespace marrowgate::infrastructure::client::registersecurity::adapter {

namespace fc = framework::client;
namespace LoggerHelper = common::helpers::LoggerHelper;

namespace {
// The texts left out stay empty; that is fine because this adapter never uses Template::run,
// emptyAnswer or logAnswer, which read them.
constexpr rest::Texts texts{
    .mapping = "Adaptador: Mapeando Command a DTO para register security",
    .call = "Llamando al servicio de register security (asincrono)",
    .htmlLine = "Error HTTP %s del servicio de register security. %s",
    .httpLine = "Error HTTP no manejado del servicio de register security. Status: %s. Body: %s",
    .failureLine = "Error de comunicacion con el servicio de register security: %s",
};
constexpr std::string_view successLine = "Traza de seguridad registrada. Status: %s";
// For failures before the exchange is under way, such as an unset URL when the client is first
// created.
constexpr std::string_view preparationLine = "Error al preparar la llamada para registrar la traza de seguridad: %s";
}  // namespace

RegisterSecurityAdapter::RegisterSecurityAdapter(const framework::config::Config& config,
                                                 framework::net::EventLoops& loops,
                                                 const config::RegisterSecurityConfig& settings,
                                                 common::helpers::ErrorForm form)
    : client_(config, loops), mapper_{settings},
      template_("infrastructure.client.registersecurity.adapter.RegisterSecurityAdapter", form, texts) {}

void RegisterSecurityAdapter::writeTrace(const domain::command::RegisterSecurityCommand& command,
                                         const std::string& requestId) {
    try {
        template_.logMapping(requestId);
        auto request = mapper_.toRequestDto(command);
        template_.logCall(requestId, request);
        // Logger, form and id are captured by value: requestId refers to the caller's string,
        // which may be gone when the callback runs. The local request may end with this method,
        // since its JSON is written before registerSecurity returns.
        client_.registerSecurity(requestId, request,
                                 [log = template_.log(), form = template_.form(), requestId](fc::Result result) {
                                     handleResult(log, form, requestId, result);
                                 });
    } catch (const std::bad_alloc&) {
        // This handler must stand before the std::exception one, which would otherwise swallow
        // std::bad_alloc as well.
        throw;
    } catch (const std::exception& e) {
        // The trace is dropped; the caller's answer does not depend on it.
        try {
            // Building or writing the error line can throw too, so it has its own try block and a
            // second failure is dropped silently.
            framework::log::error(template_.log(),
                                  LoggerHelper::buildError(template_.form(), rest::Template::shownId(requestId),
                                                           rest::fill(preparationLine, {rest::messageOf(e)})),
                                  e);
        } catch (...) {
        }
    }
}

// Static, so that the callback needs no adapter object; the line texts come from the file's
// constants instead of a Template.
void RegisterSecurityAdapter::handleResult(const framework::log::Logger& log, common::helpers::ErrorForm form,
                                           const std::string& requestId, const fc::Result& result) noexcept {
    // The method is noexcept, so an exception leaving it would end the process.
    try {
        const auto id = rest::Template::shownId(requestId);
        if (const auto* error = std::get_if<fc::ErrorAnswer>(&result)) {
            const std::string status = std::to_string(error->status);
            // A search within the value, so "text/html; charset=utf-8" counts too. An HTML page is
            // replaced by a fixed sentence; other bodies are logged, cut to length. Status 500
            // with body "x" ends in "Status: 500. Body: x".
            if (error->content_type && error->content_type->find("text/html") != std::string::npos)
                log->error("{}",
                           LoggerHelper::buildError(form, id, rest::fill(texts.htmlLine, {status, rest::htmlDetail})));
            else
                log->error("{}", LoggerHelper::buildError(
                                     form, id, rest::fill(texts.httpLine, {status, rest::cutBody(error->body)})));
        } else if (const auto* failure = std::get_if<fc::ExchangeFailure>(&result)) {
            // The result holds plain data, so an exception object is built, never thrown, to give
            // messageOf and the logger what they take. An empty message is shown as "null".
            const rest::ExchangeError e(failure->kind, failure->message);
            framework::log::error(
                log, LoggerHelper::buildError(form, id, rest::fill(texts.failureLine, {rest::messageOf(e)})), e);
        } else {
            const int status = std::visit(
                [](const auto& answer) {
                    // The visitor must compile for every alternative of the result; one without a
                    // status member is logged as 0.
                    if constexpr (requires { answer.status; })
                        return answer.status;
                    else
                        return 0;
                },
                result);
            log->info("{}",
                      LoggerHelper::buildInfoPrivateResponse(id, rest::fill(successLine, {std::to_string(status)})));
        }
    } catch (...) {
        // Runs on an event loop: nothing may escape.
    }
}

}  // namespace marrowgate::infrastructure::client::registersecurity::adapter
