#include "fennelport/application/usecase/customer_product_use_case.hpp"

#include "common/exception/exceptions.hpp"
#include "common/helpers/finished_line.hpp"
#include "common/helpers/logger_helper.hpp"
#include "fennelport/application/error_form.hpp"

namespace fennelport::application::usecase {
namespace {

namespace LoggerHelper = common::helpers::LoggerHelper;

}  // namespace

CustomerProductUseCase::CustomerProductUseCase(
    const infrastructure::adapter::output::rest::CustomerProductAdapter& adapter,
    const common::config::StatusDescriptionResolver& resolver)
    : adapter_(adapter), resolver_(resolver), log_(framework::log::get("application.usecase.CustomerProductUseCase")) {}

domain::model::ExecutionResult CustomerProductUseCase::getCustomerProduct(
    const domain::model::CustomerRequest& request, const std::string& traceId, const std::optional<std::string>& appId,
    const std::optional<std::string>& customerReferenceFintechId,
    const std::optional<std::string>& customerReferenceUser, const std::string* shownRequest) const {
    framework::log::debug(log_, [&] {
        return LoggerHelper::buildInfoPrivateRequest(traceId, "Iniciando caso de uso: CustomerProductUseCase");
    });
    const common::helpers::FinishedLine finished(log_, traceId, "CustomerProductUseCase");
    try {
        return adapter_.getCustomerProduct(request, traceId, appId, customerReferenceFintechId, customerReferenceUser,
                                           shownRequest);
    } catch (const common::exception::GatewayServiceException& e) {
        log_->error("{}", LoggerHelper::buildError(application::errorForm, traceId,
                                                   std::string("Fallo la comunicacion con el servicio: ") + e.what()));
        return {.errorCode = resolver_.getCode("503-URL")};
    }
}

}  // namespace fennelport::application::usecase
