#pragma once
// GET /customer/config/{appName}: the stored configuration exactly as the
// database holds it; never touches the configuration cache. One shared
// instance without state, called on the request's worker thread.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/infrastructure/helper/response_helper.hpp"

#include "framework/http/request.hpp"
#include "framework/http/response.hpp"
#include "framework/log/log.hpp"

#include <string>

namespace marrowgate::infrastructure::adapter::input::rest {

class AppConfigResource {
public:
    AppConfigResource(application::port::input::IAppConfig& appConfig, const helper::ResponseHelper& responseHelper);

    framework::http::Response handle(framework::http::Request& request) const;
    framework::http::Response getConfig(const std::string& traceId, const std::string& appName) const;

private:
    application::port::input::IAppConfig& appConfig_;
    const helper::ResponseHelper& responseHelper_;
    framework::log::Logger log_;
};

}  // namespace marrowgate::infrastructure::adapter::input::rest
