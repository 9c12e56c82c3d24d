#include "marrowgate/infrastructure/adapter/input/rest/app_config_resource.hpp"

#include "common/filter/trace_id_context.hpp"
#include "common/helpers/logger_helper.hpp"
#include "marrowgate/application/error_form.hpp"

#include "framework/http/errors.hpp"
#include "framework/json/json.hpp"

namespace marrowgate::infrastructure::adapter::input::rest {

namespace LoggerHelper = common::helpers::LoggerHelper;

AppConfigResource::AppConfigResource(application::port::input::IAppConfig& appConfig,
                                     const helper::ResponseHelper& responseHelper)
    : appConfig_(appConfig), responseHelper_(responseHelper),
      log_(framework::log::get("infrastructure.adapter.input.rest.AppConfigResource")) {}

// A missing trace id or path parameter becomes an empty string, so the lookup still runs and
// decides the outcome.
framework::http::Response AppConfigResource::handle(framework::http::Request& request) const {
    return getConfig(common::filter::traceIdOf(request).value_or(""),
                     std::string(request.param("appName").value_or("")));
}

framework::http::Response AppConfigResource::getConfig(const std::string& traceId, const std::string& appName) const {
    try {
        const auto configuration = appConfig_.execute(appName);
        framework::log::info(log_, [&] {
            return LoggerHelper::buildInfoPrivateRequest(traceId, "Configuracion encontrada para appName: " + appName);
        });
        framework::log::info(log_, [&] {
            return LoggerHelper::buildInfoPrivateRequest(traceId, "Configuracion: " + configuration.to_text());
        });
        return framework::http::Response::json(200, framework::json::write(configuration));
    } catch (const framework::http::NotFoundError&) {
        framework::log::warn(log_, [&] {
            return LoggerHelper::buildError(
                application::errorForm, traceId,
                "Configuracion no encontrada (VRN_CONFIG_NOT_FOUND) para appName: " + appName);
        });
        return responseHelper_.buildErrorResponse("VRN_CONFIG_NOT_FOUND", traceId).toHttp();
    }
}

}  // namespace marrowgate::infrastructure::adapter::input::rest
