#include "marrowgate/infrastructure/client/encodevalue/adapter/encode_value_adapter.hpp"

#include "marrowgate/infrastructure/client/encodevalue/mapper/encode_value_mapper.hpp"

namespace marrowgate::infrastructure::client::encodevalue::adapter {

namespace {
// Unlike the accounts texts, these select the failure's text form for failureLine and set
// failureWithCause.
constexpr rest::Texts texts{
    .mapping = "Adaptador: Mapeando Command a DTO para Encode Value",
    .call = "Llamando al servicio de encode value",
    .answer = "Respuesta del servicio de encode value",
    .emptyWarning = "Respuesta invalida o nula del servicio de encode value",
    .emptyText = "Respuesta invalida del servicio externo de encode value",
    .htmlLine = "Error HTTP %s del servicio de encode value. %s",
    .httpLine = "Error HTTP no manejado del servicio de encode value. Status: %s. Body: %s",
    .serviceError = "Error en el servicio de encode value: ",
    .failureLine = "Error de comunicacion con el servicio de encode value: %s",
    .failureArgument = rest::FailureArgument::TextForm,
    .failureText = "No se pudo comunicar con el servicio externo de encode value",
    .failureWithCause = true,
};
}  // namespace

EncodeValueAdapter::EncodeValueAdapter(const framework::config::Config& config)
    : client_(config), service_("infrastructure.client.encodevalue.adapter.EncodeValueAdapter", texts) {}

std::optional<std::string> EncodeValueAdapter::execute(const domain::command::EncodeValueCommand& command,
                                                       const std::string& requestId) {
    client_.ensureCreated();
    return rest::call(
        service_, requestId, [&] { return mapper::EncodeValueMapper::toRequestDto(command); },
        [&](const auto& request) { return client_.encodeValue(requestId, request); },
        [](const auto& response) { return mapper::EncodeValueMapper::toResponseDto(*response); });
}

}  // namespace marrowgate::infrastructure::client::encodevalue::adapter
