#include "marrowgate/application/usecase/encode_value_use_case.hpp"

#include "marrowgate/application/error_form.hpp"
#include "marrowgate/application/exception/exceptions.hpp"

#include "common/helpers/finished_line.hpp"
#include "framework/log/log.hpp"

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.EncodeValueUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;
using common::helpers::FinishedLine;

}  // namespace

std::optional<std::string> EncodeValueUseCase::execute(const domain::command::EncodeValueCommand& command,
                                                       const std::string& requestId) {
    const auto& log = logger();
    framework::log::debug(
        log, [&] { return lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Encode Value"); });
    const FinishedLine finished(log, requestId, "Encode Value");
    try {
        return port_.execute(command, requestId);
    } catch (const exception::GatewayServiceException& e) {
        framework::log::error(log, [&] {
            return lh::buildError(errorForm, requestId,
                                  std::string("Fallo la comunicacion con el servicio de Encode Value: ") + e.what());
        });
        throw;
    }
}

}  // namespace marrowgate::application::usecase
