#include "marrowgate/application/usecase/get_app_config_use_case.hpp"

#include "framework/http/errors.hpp"

namespace marrowgate::application::usecase {

domain::model::AppConfiguration GetAppConfigUseCase::execute(const std::string& appName) {
    auto configuration = repository_.findConfigByAppName(appName);
    if (!configuration) {
        throw framework::http::NotFoundError("Configuracion no encontrada para la app: " + appName);
    }
    return std::move(*configuration);
}

}  // namespace marrowgate::application::usecase
