/*
 * Calls the encoding port between a start and an end debug line and returns what it gives. A
 * gateway failure is logged with its message and then rethrown; another exception is rethrown
 * without an error line. The caller therefore sees the port's own result or exception.
 */
#include "marrowgate/application/usecase/encode_value_use_case.hpp"

#include "marrowgate/application/exception/exceptions.hpp"

#include "framework/log/log.hpp"

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.EncodeValueUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;

}  // namespace

EncodeValueUseCase::EncodeValueUseCase(std::shared_ptr<port::output::IEncodeValuePort> port,
                                       common::helpers::ErrorForm errorForm)
    : port_(std::move(port)), errorForm_(errorForm) {}

std::optional<std::string> EncodeValueUseCase::execute(const domain::command::EncodeValueCommand& command,
                                                       const std::string& requestId) {
    const auto& log = logger();
    log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Encode Value"));
    const auto finished = [&] {
        log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Finalizado caso de uso: Encode Value"));
    };
    try {
        auto encoded = port_->execute(command, requestId);
        finished();
        return encoded;
    } catch (const exception::GatewayServiceException& e) {
        // The explicit std::string is needed because two character pointers cannot be added. The
        // text of what() goes into the log, so the port's message is visible there.
        log->error("{}",
                   lh::buildError(errorForm_, requestId,
                                  std::string("Fallo la comunicacion con el servicio de Encode Value: ") + e.what()));
        finished();
        throw;
    } catch (...) {
        finished();
        throw;
    }
}

}  // namespace marrowgate::application::usecase
