// fennelport: the front service.
#include "common/config/app_config.hpp"
#include "common/config/status_description_resolver.hpp"
#include "common/healthcheck/application_checks.hpp"
#include "common/interceptor/logging_filter.hpp"
#include "fennelport/application/usecase/customer_product_use_case.hpp"
#include "fennelport/infrastructure/adapter/input/rest/customer_resource.hpp"
#include "fennelport/infrastructure/adapter/input/rest/routes.hpp"
#include "fennelport/infrastructure/adapter/output/rest/customer_product_adapter.hpp"
#include "fennelport/infrastructure/client/customer_account_client.hpp"
#include "fennelport/infrastructure/exception/exception_handlers.hpp"

#include "framework/app/application.hpp"
#include "framework/threads/threads.hpp"

#include <optional>
#include <string>

namespace {

namespace hc = common::healthcheck;
namespace handlers = fennelport::infrastructure::exception;
namespace rest = fennelport::infrastructure::adapter::input::rest;
using fennelport::application::usecase::CustomerProductUseCase;
using fennelport::infrastructure::adapter::output::rest::CustomerProductAdapter;
using fennelport::infrastructure::client::CustomerAccountClient;

// Used for the lookup and for both problem reports, so a reported problem names exactly the key
// that was read.
inline constexpr const char* kMarrowgateUrlKey = "quarkus.rest-client.customer-accounts.url";

// The process's components, one value: members in dependency order, each
// holding references to members above it, torn down in reverse by the
// language. Nothing here talks to the network: the error table is read at its
// first use and the client connects at its first call.
struct Fennelport {
    Fennelport(const std::string& marrowgateUrl, const framework::config::Config& config)
        : appConfig({.responseJson = config.get("app.response-json"),
                     .printResponse = config.get_flag("app.print-response", false)}),
          resolver(appConfig),
          // The framework's time limits (15 s connect, 30 s answer): a hung
          // marrowgate never holds a worker for good.
          client(marrowgateUrl,
                 framework::client::ClientSettings{.hooks = {common::interceptor::LoggingFilter{}.hook()}}),
          adapter(client, resolver), useCase(adapter, resolver), resource(useCase), globalHandler(resolver),
          validationHandler(resolver), exceptionHandlers(globalHandler, validationHandler) {}

    Fennelport(const Fennelport&) = delete;
    Fennelport& operator=(const Fennelport&) = delete;

    common::config::AppConfig appConfig;
    common::config::StatusDescriptionResolver resolver;
    CustomerAccountClient client;
    CustomerProductAdapter adapter;
    CustomerProductUseCase useCase;
    rest::CustomerResource resource;
    handlers::GlobalExceptionHandler globalHandler;
    handlers::ConstraintViolationExceptionHandler validationHandler;
    handlers::ExceptionHandlers exceptionHandlers;
};

}  // namespace

int main(int argc, char** argv) {
    // "main" in log lines; the process keeps its own name for ps and pgrep.
    framework::threads::Named mainThread("main");

    std::string marrowgateUrl;
    std::optional<Fennelport> components;  // from the routes step to the orderly stop
    return framework::app::run(
        argc, argv,
        {
            .name = "fennelport",
            .settings =
                [&](framework::app::Settings& s) {
                    if (auto url = s.config.get(kMarrowgateUrlKey)) {
                        marrowgateUrl = *url;
                    } else if (s.config.defined_empty(kMarrowgateUrlKey)) {
                        s.problems.empty(kMarrowgateUrlKey);
                    } else {
                        s.problems.missing(kMarrowgateUrlKey);
                    }
                },
            // No readiness check: /actuator/health/ready is always UP.
            .health = [](framework::app::Startup& s) { hc::addApplicationChecks(s.health, s.config); },
            .routes =
                [&](framework::app::Startup& s) {
                    components.emplace(marrowgateUrl, s.config);
                    // After the last request has left its worker (and on a failed start).
                    s.on_shutdown([&components] { components.reset(); });
                    rest::addRoutes(s.router, components->resource, components->exceptionHandlers);
                },
        });
}
