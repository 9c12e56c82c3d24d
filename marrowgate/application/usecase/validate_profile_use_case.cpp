/*
 * Decides whether a customer's profile is accepted by combining the error flag of the port's
 * answer with a status code buried in its generic JSON document. The lookup returns an empty value
 * for a document of the wrong shape, and the use case reads that as not accepted. Exceptions from
 * the port are passed on after the closing log line.
 */
#include "marrowgate/application/usecase/validate_profile_use_case.hpp"

#include "marrowgate/application/exception/exceptions.hpp"

#include "framework/log/log.hpp"

#include <array>
#include <string_view>

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.ValidateProfileUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;

}  // namespace

std::optional<std::int32_t> extractStatusFromData(const domain::model::ClientProfile& profile) {
    // "stausu" is the service's own spelling.
    static constexpr std::array<std::string_view, 4> path = {"ostrevo", "respuesta", "respuesta", "stausu"};
    // Points into the profile's own document and moves down one level per name, so nothing is
    // copied and the profile must outlive the walk.
    const framework::json::Value* current = &profile.data;
    for (const auto name : path) {
        // Checked before each lookup, so a text or null halfway down ends the walk. The value
        // reached after the fourth name is not checked here, as it need not be an object.
        if (!current->is_object()) return std::nullopt;
        current = current->find(name);
        if (current == nullptr) return std::nullopt;
    }
    // A status sent as the text "0" is empty here, not 0.
    if (!current->is_int32()) return std::nullopt;
    return current->as_int32();
}

ValidateProfileUseCase::ValidateProfileUseCase(std::shared_ptr<port::output::IValidateProfilePort> port,
                                               common::helpers::ErrorForm errorForm)
    : port_(std::move(port)), errorForm_(errorForm) {}

bool ValidateProfileUseCase::execute(const domain::command::ValidateProfileCommand& command,
                                     const std::string& requestId) {
    const auto& log = logger();
    log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Validate Profile"));
    const auto finished = [&] {
        log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Finalizado caso de uso: Validate Profile"));
    };
    try {
        const auto profile = port_->execute(command, requestId);
        // A missing error flag counts as no error, but a missing status does not count as 0,
        // because an empty optional never equals a number. No flag with status 0 gives true;
        // status 1 or no status gives false; a set flag gives false without reading the document.
        const bool valid = !profile.hasError.value_or(false) && extractStatusFromData(profile) == 0;
        log->info("{} - Validacion de perfil completada ¿Es valido?: {}", requestId, valid);
        finished();
        return valid;
    } catch (const exception::GatewayServiceException&) {
        log->error("{}",
                   lh::buildError(errorForm_, requestId, "Fallo la comunicacion con el servicio de Validate Profile"));
        finished();
        throw;
    } catch (...) {
        finished();
        throw;
    }
}

}  // namespace marrowgate::application::usecase
