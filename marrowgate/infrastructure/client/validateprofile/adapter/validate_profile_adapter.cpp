#include "marrowgate/infrastructure/client/validateprofile/adapter/validate_profile_adapter.hpp"

#include "marrowgate/infrastructure/client/validateprofile/mapper/validate_profile_mapper.hpp"

namespace marrowgate::infrastructure::client::validateprofile::adapter {

namespace {
// The texts with %s are format strings: two places in htmlLine and httpLine, one in failureLine.
// Keep their number and order when rewording. failureWithCause is off, unlike in the service
// status and user login adapters.
constexpr rest::Texts texts{
    .mapping = "Adaptador: Mapeando Command a DTO para Validate Profile",
    .call = "Llamando al servicio de estado de validate profile",
    .answer = "Respuesta del servicio de estado de validate profile",
    .emptyWarning = "Respuesta invalida o nula del servicio de validate profile.",
    .emptyText = "Respuesta invalida del servicio externo de validate profile.",
    .htmlLine = "Error HTTP %s del servicio validate profile. %s",
    .httpLine = "Error HTTP no manejado del servicio de validate profile. Status: %s. Body: %s",
    .serviceError = "Error en el servicio de validate profile: ",
    .failureLine = "Error de comunicacion con el servicio de validate profile: %s",
    .failureArgument = rest::FailureArgument::Message,
    .failureText = "No se pudo comunicar con el servicio externo de validate profile.",
    .failureWithCause = false,
};
}  // namespace

ValidateProfileAdapter::ValidateProfileAdapter(const framework::config::Config& config)
    : client_(config), service_("infrastructure.client.validateprofile.adapter.ValidateProfileAdapter", texts) {}

domain::model::ClientProfile ValidateProfileAdapter::execute(const domain::command::ValidateProfileCommand& command,
                                                             const std::string& requestId) {
    client_.ensureCreated();
    return rest::call(
        service_, requestId, [&] { return mapper::ValidateProfileMapper::toRequestDto(command); },
        [&](const auto& request) { return client_.validateProfile(requestId, request); },
        [](const auto& response) { return mapper::ValidateProfileMapper::toEntity(*response); });
}

}  // namespace marrowgate::infrastructure::client::validateprofile::adapter
