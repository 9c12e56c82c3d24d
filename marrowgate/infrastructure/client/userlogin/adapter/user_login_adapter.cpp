#include "marrowgate/infrastructure/client/userlogin/adapter/user_login_adapter.hpp"

namespace marrowgate::infrastructure::client::userlogin::adapter {

namespace {
constexpr rest::Texts texts{
    .mapping = "Adaptador: Mapeando Command a DTO para la API privada de user login",
    .call = "Llamando al servicio de user login",
    .answer = "Respuesta del servicio de user login",
    .emptyWarning = "Respuesta invalida o nula del servicio de user login.",
    .emptyText = "La respuesta del servicio de user login fue nula.",
    .htmlLine = "Error HTTP %s del servicio de user login. %s",
    .httpLine = "Error HTTP no manejado del servicio de user login. Status: %s. Body: %s",
    .serviceError = "Error en el servicio de user login: ",
    .failureLine = "Error de comunicacion con el servicio de user login %s",
    .failureArgument = rest::FailureArgument::TextForm,
    .failureText = "No se pudo comunicar con el servicio externo de user login",
    .failureWithCause = true,
};
}  // namespace

UserLoginAdapter::UserLoginAdapter(const framework::config::Config& config,
                                   const config::RegisterSecurityConfig& settings)
    : client_(config), mapper_{settings}, service_("infrastructure.client.userlogin.adapter.UserLoginAdapter", texts) {}

std::optional<domain::model::UserLogin> UserLoginAdapter::execute(const domain::command::UserLoginCommand& command,
                                                                  const std::string& requestId) {
    client_.ensureCreated();
    return rest::call(
        service_, requestId, [&] { return mapper_.toRequestDto(command, requestId); },
        [&](const auto& request) { return client_.getUserLogin(requestId, request); },
        [](const auto& response) { return mapper::UserLoginMapper::toEntity(response); });
}

}  // namespace marrowgate::infrastructure::client::userlogin::adapter
