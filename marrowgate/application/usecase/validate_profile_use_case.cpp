#include "marrowgate/application/usecase/validate_profile_use_case.hpp"

#include "marrowgate/application/error_form.hpp"
#include "marrowgate/application/exception/exceptions.hpp"

#include "common/helpers/finished_line.hpp"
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
using common::helpers::FinishedLine;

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

bool ValidateProfileUseCase::execute(const domain::command::ValidateProfileCommand& command,
                                     const std::string& requestId) {
    const auto& log = logger();
    framework::log::debug(
        log, [&] { return lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Validate Profile"); });
    const FinishedLine finished(log, requestId, "Validate Profile");
    try {
        const auto profile = port_.execute(command, requestId);
        const bool valid = !profile.hasError.value_or(false) && extractStatusFromData(profile) == 0;
        log->info("{} - Validacion de perfil completada ¿Es valido?: {}", requestId, valid);
        return valid;
    } catch (const exception::GatewayServiceException&) {
        framework::log::error(log, [&] {
            return lh::buildError(errorForm, requestId, "Fallo la comunicacion con el servicio de Validate Profile");
        });
        throw;
    }
}

}  // namespace marrowgate::application::usecase
