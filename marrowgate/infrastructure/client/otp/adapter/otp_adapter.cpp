#include "marrowgate/infrastructure/client/otp/adapter/otp_adapter.hpp"

#include "marrowgate/infrastructure/client/otp/mapper/otp_mapper.hpp"

namespace marrowgate::infrastructure::client::otp::adapter {

namespace {
std::string masked(const std::optional<framework::Secret>& token) { return framework::to_text(token); }

// The steps of this call: the password masked in failure texts (its own
// forms are masked already), the status alone as the answer, and 403 as the
// invalid token.
struct OneTimePassword : rest::Usual {
    const rest::Downstream& service;
    const domain::command::ValidateOtpCommand& command;
    const std::string& requestId;

    static int shownAnswer(const application::port::output::OtpAnswer& answer) { return answer.status; }
    static bool empty(const application::port::output::OtpAnswer&) { return false; }

    void onErrorAnswer(const framework::client::ErrorAnswer& answer) const {
        if (answer.status != 403) return;
        framework::log::error(service.log(), [&] {
            return common::helpers::LoggerHelper::buildError(
                application::errorForm, rest::Downstream::shownId(requestId),
                rest::fill("token %s invalido, respuesta HTTP API privada de otp: %s",
                           {masked(command.otpToken), std::to_string(answer.status)}));
        });
        throw application::exception::InvalidTokenException("Token inválido");
    }

    // The client masks its own failure texts; a mapping failure could still
    // quote the password.
    std::string hide(std::string text) const {
        return command.otpToken ? command.otpToken->hiddenIn(std::move(text)) : text;
    }
};

constexpr rest::Texts texts{
    .mapping = "Adaptador: Mapeando Command a DTO para la API privada de validate otp",
    .call = "Llamando al servicio de validate otp",
    .answer = "Respuesta del servicio de otp",
    .emptyWarning = "",
    .emptyText = "",
    .htmlLine = "Error HTTP %s del servicio de otp. %s",
    .httpLine = "Error HTTP no manejado del servicio de otp. Status: %s. Body: %s",
    .serviceError = "Error en el servicio de otp: ",
    .failureLine = "Error de comunicacion con el servicio de otp %s",
    .failureArgument = rest::FailureArgument::TextForm,
    .failureText = "No se pudo comunicar con el servicio externo de otp.",
    .failureWithCause = false,
};
}  // namespace

OtpAdapter::OtpAdapter(const framework::config::Config& config)
    : client_(config), service_("infrastructure.client.otp.adapter.OtpAdapter", texts) {}

application::port::output::OtpAnswer OtpAdapter::validateOtp(const domain::command::ValidateOtpCommand& command,
                                                             const std::string& requestId) {
    client_.ensureCreated();
    return rest::call(
        service_, requestId, [&] { return mapper::OtpMapper::toRequestDto(command); },
        [&](const auto& request) {
            return client_.validateOtp(requestId, request.otpToken, request.appOrigen, request.login, request.ipAddress,
                                       request.canal, request.servicio);
        },
        [](const auto& answer) { return answer; }, OneTimePassword{{}, service_, command, requestId});
}

}  // namespace marrowgate::infrastructure::client::otp::adapter
