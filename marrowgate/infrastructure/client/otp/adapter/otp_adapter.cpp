#include "marrowgate/infrastructure/client/otp/adapter/otp_adapter.hpp"

#include "marrowgate/infrastructure/client/otp/mapper/otp_mapper.hpp"

namespace marrowgate::infrastructure::client::otp::adapter {

namespace {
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

std::string masked(const std::optional<framework::Secret>& token) { return framework::to_text(token); }
}  // namespace

OtpAdapter::OtpAdapter(const framework::config::Config& config, common::helpers::ErrorForm form)
    : client_(config), template_("infrastructure.client.otp.adapter.OtpAdapter", form, texts) {}

application::port::output::OtpAnswer OtpAdapter::validateOtp(const domain::command::ValidateOtpCommand& command,
                                                             const std::string& requestId) {
    client_.ensureCreated();
    const auto on403 = [&](const rest::HttpErrorFailure& failure) {
        if (failure.status() != 403) return;
        template_.log()->error("{}", common::helpers::LoggerHelper::buildError(
                                         template_.form(), rest::Template::shownId(requestId),
                                         rest::fill("token %s invalido, respuesta HTTP API privada de otp: %s",
                                                    {masked(command.otpToken), std::to_string(failure.status())})));
        throw application::exception::InvalidTokenException("Token inválido");
    };
    // The client masks its own failure texts; a mapping failure could still
    // quote the password.
    const auto hide = [&](std::string text) {
        return command.otpToken ? command.otpToken->hiddenIn(std::move(text)) : text;
    };
    return template_.run(
        requestId,
        [&] {
            template_.logMapping(requestId);
            auto request = mapper::OtpMapper::toRequestDto(command);
            template_.logCall(requestId, request);
            auto answer = client_.validateOtp(requestId, request.otpToken, request.appOrigen, request.login,
                                              request.ipAddress, request.canal, request.servicio);
            template_.logAnswer(requestId, answer.status);
            return answer;
        },
        on403, hide);
}

}  // namespace marrowgate::infrastructure::client::otp::adapter
