#include "marrowgate/application/usecase/user_login_use_case.hpp"

#include "marrowgate/application/error_form.hpp"
#include "marrowgate/application/exception/exceptions.hpp"

#include "framework/log/log.hpp"

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    // Fetched once, on the first call; C++ makes this initialisation run once even when several
    // threads arrive together.
    static const auto log = framework::log::get("application.usecase.UserLoginUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;

}  // namespace

std::optional<domain::model::UserLogin> UserLoginUseCase::execute(const domain::command::UserLoginCommand& command,
                                                                  const std::string& requestId) {
    const auto& log = logger();
    framework::log::debug(log,
                          [&] { return lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: User Login"); });
    std::optional<domain::model::UserLogin> user;
    try {
        user = port_.execute(command, requestId);
    } catch (const exception::GatewayServiceException&) {
        framework::log::error(log, [&] {
            return lh::buildError(errorForm, requestId, "Fallo la comunicacion con el servicio de User Login");
        });
        throw;
    }
    if (!user) {
        // The leading blank is part of the line other tools search for.
        framework::log::error(log, [&] {
            return lh::buildError(errorForm, requestId, " El login no fue exitoso segun la respuesta del servicio");
        });
        return std::nullopt;
    }
    framework::log::debug(
        log, [&] { return lh::buildInfoPrivateResponse(requestId, "Finalizado caso de uso: User Login"); });
    return user;
}

}  // namespace marrowgate::application::usecase
