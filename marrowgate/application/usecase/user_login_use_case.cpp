/*
 * Asks the login port for the customer's user and maps each outcome: a user is handed back, an
 * empty answer is logged as an error and returned empty, and a gateway failure is logged and
 * thrown again. The object's port and error form are set in the constructor and only read
 * afterwards.
 */
#include "marrowgate/application/usecase/user_login_use_case.hpp"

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

UserLoginUseCase::UserLoginUseCase(std::shared_ptr<port::output::IUserLoginPort> port,
                                   common::helpers::ErrorForm errorForm)
    : port_(std::move(port)), errorForm_(errorForm) {}

std::optional<domain::model::UserLogin> UserLoginUseCase::execute(const domain::command::UserLoginCommand& command,
                                                                  const std::string& requestId) {
    const auto& log = logger();
    log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: User Login"));
    std::optional<domain::model::UserLogin> user;
    try {
        user = port_->execute(command, requestId);
    } catch (const exception::GatewayServiceException&) {
        log->error("{}", lh::buildError(errorForm_, requestId, "Fallo la comunicacion con el servicio de User Login"));
        // Passes on the same exception object, so callers can still tell its exact type. Other
        // exception types leave without an error line from here.
        throw;
    }
    if (!user) {
        // The leading blank is part of the line other tools search for.
        log->error("{}",
                   lh::buildError(errorForm_, requestId, " El login no fue exitoso segun la respuesta del servicio"));
        return std::nullopt;
    }
    // Written only when a user was found; both failure paths leave earlier.
    log->debug("{}", lh::buildInfoPrivateResponse(requestId, "Finalizado caso de uso: User Login"));
    return user;
}

}  // namespace marrowgate::application::usecase
