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

#include <memory>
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

// The shared components of the process, created during start-up and kept
// until `run` returns; each is one instance for every request thread.
struct Components {
    // Filled by the settings step, long before the client is built from it. Members are destroyed
    // in reverse order of declaration, so keep each component below those it is built from:
    // `exceptionHandlers`, for example, goes before the two handlers it refers to.
    std::string marrowgateUrl;
    // Both checks are constructed from the configuration, which `run` loads only after this struct
    // exists, so they stay empty until the health step.
    std::optional<hc::ApplicationLivenessCheck> liveness;
    std::optional<hc::ApplicationStartupCheck> startup;
    std::unique_ptr<common::config::AppConfig> appConfig;
    std::unique_ptr<common::config::StatusDescriptionResolver> resolver;
    std::unique_ptr<CustomerAccountClient> client;
    std::unique_ptr<CustomerProductAdapter> adapter;
    std::unique_ptr<CustomerProductUseCase> useCase;
    std::unique_ptr<rest::CustomerResource> resource;
    std::unique_ptr<handlers::GlobalExceptionHandler> globalHandler;
    std::unique_ptr<handlers::ConstraintViolationExceptionHandler> validationHandler;
    std::unique_ptr<handlers::ExceptionHandlers> exceptionHandlers;
};

// Nothing here talks to the network: the error table is read at its first
// use and the client connects at its first call.
void buildComponents(Components& c, const framework::config::Config& config) {
    // The order below is fixed: each constructor dereferences pointers filled by earlier lines,
    // and moving one up would dereference a null pointer.
    c.appConfig = std::make_unique<common::config::AppConfig>(
        common::config::AppConfigSettings{.responseJson = config.get("app.response-json"),
                                          .printResponse = config.get_flag("app.print-response", false)});
    // This one resolver is handed to the adapter, the use case and both exception handlers.
    c.resolver = std::make_unique<common::config::StatusDescriptionResolver>(*c.appConfig);
    // The framework's time limits (15 s connect, 30 s answer): a hung marrowgate
    // never holds a worker for good.
    c.client = std::make_unique<CustomerAccountClient>(
        c.marrowgateUrl, framework::client::ClientSettings{.hooks = {common::interceptor::LoggingFilter{}.hook()}});
    c.adapter = std::make_unique<CustomerProductAdapter>(*c.client, *c.resolver);
    c.useCase = std::make_unique<CustomerProductUseCase>(*c.adapter, *c.resolver);
    c.resource = std::make_unique<rest::CustomerResource>(*c.useCase);
    c.globalHandler = std::make_unique<handlers::GlobalExceptionHandler>(*c.resolver);
    c.validationHandler = std::make_unique<handlers::ConstraintViolationExceptionHandler>(*c.resolver);
    // Keeps references to the two handlers, not copies, so neither pointer may be reset or
    // replaced while requests are served.
    c.exceptionHandlers = std::make_unique<handlers::ExceptionHandlers>(*c.globalHandler, *c.validationHandler);
}

}  // namespace

int main(int argc, char** argv) {
    // Names the thread while `c` is constructed; `run` later sets the same name itself.
    framework::threads::Named mainThread("main");
    // Lives outside `run` because the callbacks capture it by reference and request threads use
    // its components until `run` has stopped the workers.
    Components c;
    return framework::app::run(argc, argv,
                               {
                                   .name = "fennelport",
                                   .settings =
                                       [&c](framework::app::Settings& s) {
                                           // Recording a problem does not end the start by itself.
                                           // `run` throws after this step, with the listener's
                                           // problems in the same report, so `buildComponents` is
                                           // never reached with the URL unset.
                                           if (auto url = s.config.get(kMarrowgateUrlKey)) {
                                               c.marrowgateUrl = *url;
                                           } else if (s.config.defined_empty(kMarrowgateUrlKey)) {
                                               // Reached only when the lookup gave no value, which
                                               // lets a key defined as empty be reported
                                               // differently from one that is absent.
                                               s.problems.empty(kMarrowgateUrlKey);
                                           } else {
                                               s.problems.missing(kMarrowgateUrlKey);
                                           }
                                       },
                                   .pools = [](framework::app::Startup&) {},
                                   // No readiness check: /actuator/health/ready is always UP.
                                   .health =
                                       [&c](framework::app::Startup& s) {
                                           // Both checks must be filled before the listener opens,
                                           // because the registered lambdas dereference the
                                           // optionals at each call without testing them.
                                           c.liveness.emplace(s.config);
                                           c.startup.emplace(s.config);
                                           // Captures `c` rather than the `Startup` parameter,
                                           // since the check is called long after this callback
                                           // has returned.
                                           s.health.add({.kind = framework::health::Kind::Liveness,
                                                         .call = [&c] { return c.liveness->call(); },
                                                         .name = "API"});
                                           s.health.add({.kind = framework::health::Kind::Startup,
                                                         .call = [&c] { return c.startup->call(); },
                                                         .name = "Application Startup"});
                                       },
                                   .groups = [](framework::app::Startup&) {},
                                   .routes =
                                       [&c](framework::app::Startup& s) {
                                           // Must precede `addRoutes`, whose arguments dereference
                                           // pointers that are null until now. An exception thrown
                                           // here makes `run` log the failure and return 1 before
                                           // the listener opens.
                                           buildComponents(c, s.config);
                                           rest::addRoutes(s.router, *c.resource, *c.exceptionHandlers);
                                       },
                                   .started = [](framework::app::Startup&) {},
                               });
}
