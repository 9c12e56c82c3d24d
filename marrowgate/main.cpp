// marrowgate: the business service.
#include "common/config/app_config.hpp"
#include "common/config/status_description_resolver.hpp"
#include "common/helpers/logger_helper.hpp"
#include "framework/app/application.hpp"
#include "framework/failures.hpp"
#include "framework/log/log.hpp"
#include "framework/pg/pg.hpp"
#include "framework/redis/redis.hpp"
#include "framework/threads/threads.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/infrastructure/adapter/input/rest/routes.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"
#include "marrowgate/infrastructure/exception/exception_handlers.hpp"
#include "marrowgate/infrastructure/healthcheck/application_checks.hpp"
#include "marrowgate/infrastructure/helper/response_helper.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cfg = marrowgate::infrastructure::config;
namespace hc = marrowgate::infrastructure::healthcheck;
namespace ports = marrowgate::application::port::input;
namespace rest = marrowgate::infrastructure::adapter::input::rest;
namespace handlers = marrowgate::infrastructure::exception;
namespace dm = marrowgate::domain::model;
namespace dc = marrowgate::domain::command;

namespace {

// PLACEHOLDER until the use cases are merged: every input port fails the
// request (answered 500 by the global handler). Replace in buildComponents.
class NotWired final : public ports::ICustomerProduct,
                       public ports::IAppConfig,
                       public ports::IServiceStatus,
                       public ports::IUserLogin,
                       public ports::IEncodeValue,
                       public ports::IValidateOtp,
                       public ports::IValidateProfile,
                       public ports::IRegisterSecurity {
public:
    std::vector<dm::BankingProduct> execute(const dc::CustomerAccountCommand&, const dm::AccountClientContext&,
                                            const dm::AppConfiguration&, const std::optional<std::string>&, bool,
                                            const std::string&) override {
        fail("ICustomerProduct");
    }
    dm::AppConfiguration execute(const std::string&) override { fail("IAppConfig"); }
    bool execute(const dc::ServiceStatusCommand&, const std::string&) override { fail("IServiceStatus"); }
    std::optional<dm::UserLogin> execute(const dc::UserLoginCommand&, const std::string&) override { fail("IUserLogin"); }
    std::optional<std::string> execute(const dc::EncodeValueCommand&, const std::string&) override { fail("IEncodeValue"); }
    bool isValidOtp(const dc::ValidateOtpCommand&, const std::string&) override { fail("IValidateOtp"); }
    bool execute(const dc::ValidateProfileCommand&, const std::string&) override { fail("IValidateProfile"); }
    void execute(const dc::RegisterSecurityCommand&, const std::string&) override { fail("IRegisterSecurity"); }

private:
    [[noreturn]] static void fail(const char* port) {
        throw framework::GeneralError(std::string("Puerto no conectado: ") + port);
    }
};

// The service edge: error table, answers, exception handlers and resources.
struct Edge {
    std::unique_ptr<common::config::AppConfig> appConfig;
    std::unique_ptr<common::config::StatusDescriptionResolver> resolver;
    std::unique_ptr<marrowgate::infrastructure::helper::ResponseHelper> responseHelper;
    std::unique_ptr<handlers::GlobalExceptionHandler> globalHandler;
    std::unique_ptr<handlers::ConstraintViolationExceptionHandler> validationHandler;
    std::unique_ptr<handlers::ExceptionHandlers> exceptionHandlers;
    std::unique_ptr<rest::CustomerResource> customerResource;
    std::unique_ptr<rest::AppConfigResource> appConfigResource;
};

// The shared components of the process, created during start-up.
struct Components {
    std::optional<framework::pg::PgOptions> databaseOptions;
    std::optional<framework::redis::RedisOptions> redisOptions;
    std::unique_ptr<framework::pg::PgPool> database;
    std::unique_ptr<framework::redis::RedisPool> redis;
    std::optional<hc::ApplicationLivenessCheck> liveness;
    std::optional<hc::ApplicationStartupCheck> startup;
    std::optional<cfg::AccountAvailabilityConfig> accountAvailability;
    std::optional<cfg::AvailabilityKvoConfig> availabilityKvo;
    std::optional<cfg::DomainConfig> domain;
    std::optional<cfg::OtpConfig> otp;
    std::optional<cfg::RegisterSecurityConfig> registerSecurity;
    std::int64_t redisExpiration = 0;
    std::unique_ptr<NotWired> notWired;  // PLACEHOLDER: goes when the use cases are wired
    Edge edge;
};

// ==== Components: ports -> use cases -> resources ==========================
// Runs once, in the routes step (after pools and groups). Nothing here does
// work at start: the error table is read at its first use.
// TO WIRE after the merge: build the output adapters (clients, repositories)
// on c.database / c.redis, the use cases and services on them, and pass them
// below in place of the NotWired stand-in and the marked lambdas.
void buildComponents(Components& c, const framework::config::Config& config) {
    c.notWired = std::make_unique<NotWired>();  // PLACEHOLDER
    NotWired& useCases = *c.notWired;            // PLACEHOLDER: one object per input port

    auto& e = c.edge;
    e.appConfig = std::make_unique<common::config::AppConfig>(common::config::AppConfigSettings{
        .responseJson = config.get("app.response-json"), .printResponse = config.get_flag("app.print-response", false)});
    e.resolver = std::make_unique<common::config::StatusDescriptionResolver>(*e.appConfig);
    e.responseHelper = std::make_unique<marrowgate::infrastructure::helper::ResponseHelper>(*e.resolver);
    e.globalHandler = std::make_unique<handlers::GlobalExceptionHandler>(*e.resolver);
    e.validationHandler = std::make_unique<handlers::ConstraintViolationExceptionHandler>(*e.resolver);
    e.exceptionHandlers = std::make_unique<handlers::ExceptionHandlers>(*e.globalHandler, *e.validationHandler);
    e.customerResource = std::make_unique<rest::CustomerResource>(rest::CustomerResourceParts{
        .responseHelper = *e.responseHelper,
        .resolver = *e.resolver,
        .appConfig = useCases,
        .customerProduct = useCases,
        .serviceStatus = useCases,
        .userLogin = useCases,
        .encodeValue = useCases,
        .validateProfile = useCases,
        .registerSecurity = useCases,
        // PLACEHOLDER: OtpValidationService.isOtpValid
        .isOtpValid = [&useCases](const std::string& otp, const std::optional<std::string>& fintechId,
                                  const std::string& username, const std::optional<std::string>& deviceIp,
                                  const std::string& requestId) {
            return useCases.isValidOtp(
                dc::ValidateOtpCommand{.otpToken = otp, .appOrigen = fintechId, .login = username, .ipAddress = deviceIp},
                requestId);
        },
        // PLACEHOLDER: PostgresConfigService.findByName (a miss)
        .findCachedConfig = [](const std::optional<std::string>&, const std::string&) -> std::optional<dm::AppConfiguration> {
            return std::nullopt;
        },
        // PLACEHOLDER: PostgresConfigService.savePostgresConfig
        .saveCachedConfig = [](const std::optional<std::string>&, const dm::AppConfiguration&, std::int64_t,
                               const std::string&) {},
        // PLACEHOLDER: SecurityTraceFactory.createCommandFromContext (no trace)
        .createTraceCommand = [](const dm::AccountClientContext&, const dm::StatusResponse&)
            -> std::optional<dc::RegisterSecurityCommand> { return std::nullopt; },
        .availability = *c.availabilityKvo,
        .redisExpiration = c.redisExpiration,
    });
    e.appConfigResource = std::make_unique<rest::AppConfigResource>(useCases, *e.responseHelper);
}

}  // namespace

int main(int argc, char** argv) {
    // "main" in log lines; the process keeps its own name for ps and pgrep.
    framework::threads::Named mainThread("main");
    framework::log::get("Main")->info("{}", "Running marrowgate...");

    Components c;
    return framework::app::run(argc, argv, {
        .name = "marrowgate",
        // Every setting is read and checked before any pool opens a connection.
        .settings =
            [&c](framework::app::Settings& s) {
                c.databaseOptions = framework::pg::pg_options(s.config, s.problems);
                c.redisOptions = framework::redis::redis_options(s.config, s.problems);
                c.accountAvailability = s.config.group<cfg::AccountAvailabilityConfig>(s.problems);
                c.availabilityKvo = s.config.group<cfg::AvailabilityKvoConfig>(s.problems);
                c.domain = s.config.group<cfg::DomainConfig>(s.problems);
                c.otp = s.config.group<cfg::OtpConfig>(s.problems);
                c.registerSecurity = s.config.group<cfg::RegisterSecurityConfig>(s.problems);
                c.redisExpiration = s.config.get_int64("app.redis.expiration", s.problems).value_or(0);
            },
        .pools =
            [&c](framework::app::Startup& s) {
                c.database = std::make_unique<framework::pg::PgPool>(std::move(*c.databaseOptions));
                c.redis = std::make_unique<framework::redis::RedisPool>(std::move(*c.redisOptions));
                s.health.add(c.database->readiness_check());
                s.health.add(c.redis->readiness_check());
                s.on_shutdown([&c] {
                    c.redis.reset();
                    c.database.reset();
                });
            },
        .health =
            [&c](framework::app::Startup& s) {
                c.liveness.emplace(s.config);
                c.startup.emplace(s.config);
                s.health.add({.kind = framework::health::Kind::Liveness,
                              .call = [&c] { return c.liveness->call(); },
                              .name = "API"});
                s.health.add({.kind = framework::health::Kind::Startup,
                              .call = [&c] { return c.startup->call(); },
                              .name = "Application Startup"});
            },
        .groups = [](framework::app::Startup&) {},  // read with the settings, before the pools
        .routes =
            [&c](framework::app::Startup& s) {
                buildComponents(c, s.config);
                rest::addRoutes(s.router, *c.edge.customerResource, *c.edge.appConfigResource, *c.edge.exceptionHandlers);
            },
        .started = [](framework::app::Startup&) {},
    });
}
