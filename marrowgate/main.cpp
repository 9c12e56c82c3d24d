// marrowgate: the business service.
#include "common/config/app_config.hpp"
#include "common/config/status_description_resolver.hpp"
#include "common/helpers/logger_helper.hpp"
#include "common/repository/postgres_redis_repository.hpp"
#include "common/repository/user_account_redis_repository.hpp"
#include "framework/app/application.hpp"
#include "framework/log/log.hpp"
#include "framework/pg/pg.hpp"
#include "framework/redis/redis.hpp"
#include "framework/threads/threads.hpp"
#include "marrowgate/application/service/account_service.hpp"
#include "marrowgate/application/service/maintenance_check_adapter.hpp"
#include "marrowgate/application/service/otp_validation_service.hpp"
#include "marrowgate/application/service/postgres_config_service.hpp"
#include "marrowgate/application/service/security_trace_factory.hpp"
#include "marrowgate/application/usecase/customer_product_use_case.hpp"
#include "marrowgate/application/usecase/encode_value_use_case.hpp"
#include "marrowgate/application/usecase/get_app_config_use_case.hpp"
#include "marrowgate/application/usecase/register_security_use_case.hpp"
#include "marrowgate/application/usecase/service_status_use_case.hpp"
#include "marrowgate/application/usecase/user_login_use_case.hpp"
#include "marrowgate/application/usecase/validate_otp_use_case.hpp"
#include "marrowgate/application/usecase/validate_profile_use_case.hpp"
#include "marrowgate/infrastructure/adapter/input/rest/routes.hpp"
#include "marrowgate/infrastructure/client/accounts/adapter/customer_product_adapter.hpp"
#include "marrowgate/infrastructure/client/encodevalue/adapter/encode_value_adapter.hpp"
#include "marrowgate/infrastructure/client/otp/adapter/otp_adapter.hpp"
#include "marrowgate/infrastructure/client/registersecurity/adapter/register_security_adapter.hpp"
#include "marrowgate/infrastructure/client/servicestatus/adapter/service_status_adapter.hpp"
#include "marrowgate/infrastructure/client/userlogin/adapter/user_login_adapter.hpp"
#include "marrowgate/infrastructure/client/validateprofile/adapter/validate_profile_adapter.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"
#include "marrowgate/infrastructure/exception/exception_handlers.hpp"
#include "marrowgate/infrastructure/healthcheck/application_checks.hpp"
#include "marrowgate/infrastructure/helper/response_helper.hpp"
#include "marrowgate/infrastructure/repository/app_config_repository_adapter.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cfg = marrowgate::infrastructure::config;
namespace hc = marrowgate::infrastructure::healthcheck;
namespace rest = marrowgate::infrastructure::adapter::input::rest;
namespace handlers = marrowgate::infrastructure::exception;
namespace client = marrowgate::infrastructure::client;
namespace usecase = marrowgate::application::usecase;
namespace service = marrowgate::application::service;
namespace dm = marrowgate::domain::model;
namespace dc = marrowgate::domain::command;
using common::helpers::ErrorForm;

namespace {

// marrowgate's error lines read "[ERROR: id] text".
constexpr ErrorForm kErrorForm = ErrorForm::WithColon;

// Downstream adapters, use cases and the service edge. Built in the routes
// step; none does work before its first use.
struct Services {
    std::shared_ptr<usecase::ServiceStatusUseCase> serviceStatus;
    std::shared_ptr<usecase::UserLoginUseCase> userLogin;
    std::shared_ptr<usecase::EncodeValueUseCase> encodeValue;
    std::shared_ptr<usecase::ValidateOtpUseCase> validateOtp;
    std::shared_ptr<usecase::ValidateProfileUseCase> validateProfile;
    std::shared_ptr<usecase::CustomerProductUseCase> customerProduct;
    std::shared_ptr<usecase::RegisterSecurityUseCase> registerSecurity;
    std::shared_ptr<usecase::GetAppConfigUseCase> appConfigUseCase;
    std::shared_ptr<service::OtpValidationService> otpValidation;
    std::shared_ptr<service::PostgresConfigService> configCache;
    std::shared_ptr<service::SecurityTraceFactory> traceFactory;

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
    std::shared_ptr<framework::pg::PgPool> database;
    std::shared_ptr<framework::redis::RedisPool> redis;
    std::optional<hc::ApplicationLivenessCheck> liveness;
    std::optional<hc::ApplicationStartupCheck> startup;
    std::optional<cfg::AccountAvailabilityConfig> accountAvailability;
    std::optional<cfg::AvailabilityKvoConfig> availabilityKvo;
    std::optional<cfg::DomainConfig> domain;
    std::optional<cfg::OtpConfig> otp;
    std::optional<cfg::RegisterSecurityConfig> registerSecurity;
    std::int64_t redisExpiration = 0;
    std::unique_ptr<Services> services;
};

// Ports -> use cases -> resources.
std::unique_ptr<Services> buildServices(Components& c, const framework::config::Config& config,
                                        framework::net::EventLoops& loops) {
    auto s = std::make_unique<Services>();

    auto statusPort = std::make_shared<client::servicestatus::adapter::ServiceStatusAdapter>(config);
    auto loginPort = std::make_shared<client::userlogin::adapter::UserLoginAdapter>(config, *c.registerSecurity);
    auto encodePort = std::make_shared<client::encodevalue::adapter::EncodeValueAdapter>(config);
    auto otpPort = std::make_shared<client::otp::adapter::OtpAdapter>(config);
    auto profilePort = std::make_shared<client::validateprofile::adapter::ValidateProfileAdapter>(config);
    auto accountsPort = std::make_shared<client::accounts::adapter::CustomerProductAdapter>(config);
    auto tracePort = std::make_shared<client::registersecurity::adapter::RegisterSecurityAdapter>(config, loops,
                                                                                                  *c.registerSecurity);
    auto maintenance = std::make_shared<service::MaintenanceCheckAdapter>(*c.accountAvailability);
    auto configRepository =
        std::make_shared<marrowgate::infrastructure::repository::AppConfigRepositoryAdapter>(c.database);
    auto configCacheRepository = std::make_shared<const common::repository::PostgresRedisRepository>(c.redis);
    auto accountCacheRepository = std::make_shared<const common::repository::UserAccountRedisRepository>(c.redis);

    s->serviceStatus = std::make_shared<usecase::ServiceStatusUseCase>(statusPort, maintenance, kErrorForm);
    s->userLogin = std::make_shared<usecase::UserLoginUseCase>(loginPort, kErrorForm);
    s->encodeValue = std::make_shared<usecase::EncodeValueUseCase>(encodePort, kErrorForm);
    s->validateOtp = std::make_shared<usecase::ValidateOtpUseCase>(otpPort, kErrorForm);
    s->validateProfile = std::make_shared<usecase::ValidateProfileUseCase>(profilePort, kErrorForm);
    auto accountService = std::make_shared<const service::AccountService>(accountCacheRepository, kErrorForm);
    s->customerProduct =
        std::make_shared<usecase::CustomerProductUseCase>(accountsPort, accountService, c.redisExpiration, kErrorForm);
    s->registerSecurity = std::make_shared<usecase::RegisterSecurityUseCase>(tracePort, kErrorForm);
    s->appConfigUseCase = std::make_shared<usecase::GetAppConfigUseCase>(configRepository);
    s->otpValidation = std::make_shared<service::OtpValidationService>(s->validateOtp, *c.otp, *c.domain);
    s->configCache = std::make_shared<service::PostgresConfigService>(configCacheRepository, kErrorForm);
    s->traceFactory = std::make_shared<service::SecurityTraceFactory>(kErrorForm);

    s->appConfig = std::make_unique<common::config::AppConfig>(
        common::config::AppConfigSettings{.responseJson = config.get("app.response-json"),
                                          .printResponse = config.get_flag("app.print-response", false)});
    s->resolver = std::make_unique<common::config::StatusDescriptionResolver>(*s->appConfig);
    s->responseHelper = std::make_unique<marrowgate::infrastructure::helper::ResponseHelper>(*s->resolver);
    s->globalHandler = std::make_unique<handlers::GlobalExceptionHandler>(*s->resolver);
    s->validationHandler = std::make_unique<handlers::ConstraintViolationExceptionHandler>(*s->resolver);
    s->exceptionHandlers = std::make_unique<handlers::ExceptionHandlers>(*s->globalHandler, *s->validationHandler);

    auto* otpValidation = s->otpValidation.get();
    auto* configCache = s->configCache.get();
    auto* traceFactory = s->traceFactory.get();
    s->customerResource = std::make_unique<rest::CustomerResource>(rest::CustomerResourceParts{
        .responseHelper = *s->responseHelper,
        .resolver = *s->resolver,
        .appConfig = *s->appConfigUseCase,
        .customerProduct = *s->customerProduct,
        .serviceStatus = *s->serviceStatus,
        .userLogin = *s->userLogin,
        .encodeValue = *s->encodeValue,
        .validateProfile = *s->validateProfile,
        .registerSecurity = *s->registerSecurity,
        .isOtpValid =
            [otpValidation](const std::string& otp, const std::optional<std::string>& fintechId,
                            const std::string& username, const std::optional<std::string>& deviceIp,
                            const std::string& requestId) {
                return otpValidation->isOtpValid(otp, fintechId, username, deviceIp, requestId);
            },
        .findCachedConfig = [configCache](
                                const std::optional<std::string>& name,
                                const std::string& requestId) { return configCache->findByName(name, requestId); },
        .saveCachedConfig =
            [configCache](const std::optional<std::string>& name, const dm::AppConfiguration& configuration,
                          std::int64_t ttl, const std::string& requestId) {
                configCache->savePostgresConfig(name, configuration, ttl, requestId);
            },
        .createTraceCommand =
            [traceFactory](const dm::AccountClientContext& context, const dm::StatusResponse& status) {
                return traceFactory->createCommandFromContext(context, status);
            },
        .availability = *c.availabilityKvo,
        .redisExpiration = c.redisExpiration,
    });
    s->appConfigResource = std::make_unique<rest::AppConfigResource>(*s->appConfigUseCase, *s->responseHelper);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // "main" in log lines; the process keeps its own name for ps and pgrep.
    framework::threads::Named mainThread("main");
    framework::log::get("Main")->info("{}", "Running marrowgate...");

    Components c;
    return framework::app::run(
        argc, argv,
        {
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
                    c.database = std::make_shared<framework::pg::PgPool>(std::move(*c.databaseOptions));
                    c.redis = std::make_shared<framework::redis::RedisPool>(std::move(*c.redisOptions));
                    s.health.add(c.database->readiness_check());
                    s.health.add(c.redis->readiness_check());
                    // After the last request: the services first, then the pools they use.
                    s.on_shutdown([&c] {
                        c.services.reset();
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
                    c.services = buildServices(c, s.config, s.loops);
                    rest::addRoutes(s.router, *c.services->customerResource, *c.services->appConfigResource,
                                    *c.services->exceptionHandlers);
                },
            .started = [](framework::app::Startup&) {},
        });
}
