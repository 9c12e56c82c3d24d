#include "marrowgate/infrastructure/client/accounts/adapter/customer_product_adapter.hpp"

#include "marrowgate/infrastructure/client/accounts/mapper/customer_account_mapper.hpp"

namespace marrowgate::infrastructure::client::accounts::adapter {

namespace {
// The %s marks are slots filled at run time, so a rewording must keep their number and order: two
// in htmlLine and httpLine, one in failureLine.
constexpr rest::Texts texts{
    .mapping = "Adaptador: Mapeando Command a DTO para thistlebay",
    .call = "Llamando al servicio de thistlebay",
    .answer = "Respuesta del servicio de thistlebay",
    .emptyWarning = "Respuesta invalida o nula del servicio de thistlebay",
    .emptyText = "Respuesta invalida del servicio externo de thistlebay",
    .htmlLine = "Error HTTP %s del servicio de thistlebay %s",
    .httpLine = "Error HTTP no manejado del servicio de thistlebay Status: %s. Body: %s",
    .serviceError = "Error en el servicio de thistlebay: ",
    .failureLine = "Error de comunicacion con el servicio de thistlebay: %s",
    .failureArgument = rest::FailureArgument::Message,
    .failureText = "No se pudo comunicar con el servicio externo de thistlebay",
    .failureWithCause = false,
};
}  // namespace

CustomerProductAdapter::CustomerProductAdapter(const framework::config::Config& config)
    : client_(config), service_("infrastructure.client.accounts.adapter.CustomerProductAdapter", texts) {}

std::vector<domain::model::CustomerAccount> CustomerProductAdapter::execute(
    const domain::command::CustomerAccountCommand& command, const std::string& requestId) {
    client_.ensureCreated();
    return rest::call(
        service_, requestId, [&] { return mapper::CustomerAccountMapper::toRequestDto(command); },
        [&](const auto& request) { return client_.readCustomerProducts(requestId, request); },
        [](const auto& response) { return mapper::CustomerAccountMapper::toEntityList(response); });
}

}  // namespace marrowgate::infrastructure::client::accounts::adapter
