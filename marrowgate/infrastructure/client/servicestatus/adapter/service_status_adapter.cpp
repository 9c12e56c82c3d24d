#include "marrowgate/infrastructure/client/servicestatus/adapter/service_status_adapter.hpp"

#include "marrowgate/infrastructure/client/servicestatus/mapper/service_status_mapper.hpp"

namespace marrowgate::infrastructure::client::servicestatus::adapter {

namespace {
// An answer without `status` is as empty as no answer.
struct StatusRequired : rest::Usual {
    template <class Answer>
    static bool empty(const Answer& answer) {
        return !answer || !answer->status;
    }
};

constexpr rest::Texts texts{
    .mapping = "Adaptador: Mapeando Command a DTO para Service Status",
    .call = "Llamando al servicio de service status",
    .answer = "Respuesta del servicio de service status",
    .emptyWarning = "Respuesta invalida o nula del servicio de service status.",
    .emptyText = "Respuesta invalida del servicio externo de estado.",
    .htmlLine = "Error HTTP %s del servicio de service status. %s",
    .httpLine = "Error HTTP no manejado del servicio de service status. Status: %s. Body: %s",
    .serviceError = "Error en el servicio de service status: ",
    .failureLine = "Error de comunicacion con el servicio de estado: %s",
    .failureArgument = rest::FailureArgument::Message,
    .failureText = "No se pudo comunicar con el servicio externo de service status",
    .failureWithCause = true,
};
}  // namespace

ServiceStatusAdapter::ServiceStatusAdapter(const framework::config::Config& config)
    : client_(config), service_("infrastructure.client.servicestatus.adapter.ServiceStatusAdapter", texts) {}

domain::model::ServiceStatus ServiceStatusAdapter::getServiceStatus(
    const domain::command::ServiceStatusCommand& command, const std::string& requestId) {
    client_.ensureCreated();
    return rest::call(
        service_, requestId, [&] { return mapper::ServiceStatusMapper::toRequestDto(command); },
        [&](const auto& request) { return client_.getServiceStatus(requestId, request); },
        [](const auto& response) { return mapper::ServiceStatusMapper::toEntity(*response); }, StatusRequired{});
}

}  // namespace marrowgate::infrastructure::client::servicestatus::adapter
