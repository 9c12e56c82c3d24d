// marrowgate: the business service.
#include "common/config/app_config.hpp"
#include "common/config/status_description_resolver.hpp"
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
#include <optional>

namespace {

namespace cfg = marrowgate::infrastructure::config;
namespace hc = marrowgate::infrastructure::healthcheck;
namespace rest = marrowgate::infrastructure::adapter::input::rest;
namespace handlers = marrowgate::infrastructure::exception;
namespace client = marrowgate::infrastructure::client;
namespace usecase = marrowgate::application::usecase;
namespace service = marrowgate::application::service;

// Every setting the components read, read and checked in the settings step,
// before any pool opens a connection.
struct Settings {
    framework::pg::PgOptions database;
    framework::redis::RedisOptions redis;
    cfg::AccountAvailabilityConfig accountAvailability;
    cfg::AvailabilityKvoConfig availabilityKvo;
    cfg::DomainConfig domain;
    cfg::OtpConfig otp;
    cfg::RegisterSecurityConfig registerSecurity;
    std::int64_t redisExpiration = 0;  // app.redis.expiration, seconds
};

// Problems are recorded in the order of the members.
Settings readSettings(const framework::config::Config& config, framework::config::Problems& problems) {
    return {
        .database = framework::pg::pg_options(config, problems),
        .redis = framework::redis::redis_options(config, problems),
        .accountAvailability = config.group<cfg::AccountAvailabilityConfig>(problems),
        .availabilityKvo = config.group<cfg::AvailabilityKvoConfig>(problems),
        .domain = config.group<cfg::DomainConfig>(problems),
        .otp = config.group<cfg::OtpConfig>(problems),
        .registerSecurity = config.group<cfg::RegisterSecurityConfig>(problems),
        .redisExpiration = config.get_int64("app.redis.expiration", problems).value_or(0),
    };
}

// The process's components, one value. Members are declared in dependency
// order and each holds references to members above it, so the language tears
// them down in reverse: the service edge, use cases and adapters before the
// pools they use. Nothing here does work before its first use: the pools'
// background task connects, each downstream adapter creates its client at its
// first call and the error table is read when first asked.
struct Marrowgate {
    Marrowgate(Settings settings, const framework::config::Config& config, framework::net::EventLoops& loops)
        : database(std::move(settings.database)), redis(std::move(settings.redis)), configRepository(database),
          configCacheRepository(redis), accountCacheRepository(redis), statusPort(config),
          loginPort(config, settings.registerSecurity), encodePort(config), otpPort(config), profilePort(config),
          accountsPort(config), tracePort(config, loops, settings.registerSecurity),
          maintenance(std::move(settings.accountAvailability)), accountService(accountCacheRepository),
          serviceStatus(statusPort, maintenance), userLogin(loginPort), encodeValue(encodePort), validateOtp(otpPort),
          validateProfile(profilePort), customerProduct(accountsPort, accountService, settings.redisExpiration),
          registerSecurity(tracePort), appConfigUseCase(configRepository),
          otpValidation(validateOtp, std::move(settings.otp), std::move(settings.domain)),
          configCache(configCacheRepository),
          appConfig({.responseJson = config.get("app.response-json"),
                     .printResponse = config.get_flag("app.print-response", false)}),
          resolver(appConfig), responseHelper(resolver), globalHandler(resolver), validationHandler(resolver),
          exceptionHandlers(globalHandler, validationHandler), customerResource(rest::CustomerResourceParts{
                                                                   .responseHelper = responseHelper,
                                                                   .resolver = resolver,
                                                                   .appConfig = appConfigUseCase,
                                                                   .customerProduct = customerProduct,
                                                                   .serviceStatus = serviceStatus,
                                                                   .userLogin = userLogin,
                                                                   .encodeValue = encodeValue,
                                                                   .validateProfile = validateProfile,
                                                                   .registerSecurity = registerSecurity,
                                                                   .otpValidation = otpValidation,
                                                                   .configCache = configCache,
                                                                   .traceFactory = traceFactory,
                                                                   .availability = std::move(settings.availabilityKvo),
                                                                   .redisExpiration = settings.redisExpiration,
                                                               }),
          appConfigResource(appConfigUseCase, responseHelper) {}

    Marrowgate(const Marrowgate&) = delete;
    Marrowgate& operator=(const Marrowgate&) = delete;

    // The stores, each pool owned here alone.
    framework::pg::PgPool database;
    framework::redis::RedisPool redis;
    marrowgate::infrastructure::repository::AppConfigRepositoryAdapter configRepository;
    common::repository::PostgresRedisRepository configCacheRepository;
    common::repository::UserAccountRedisRepository accountCacheRepository;

    // The output ports: the seven downstream services and the maintenance window.
    client::servicestatus::adapter::ServiceStatusAdapter statusPort;
    client::userlogin::adapter::UserLoginAdapter loginPort;
    client::encodevalue::adapter::EncodeValueAdapter encodePort;
    client::otp::adapter::OtpAdapter otpPort;
    client::validateprofile::adapter::ValidateProfileAdapter profilePort;
    client::accounts::adapter::CustomerProductAdapter accountsPort;
    client::registersecurity::adapter::RegisterSecurityAdapter tracePort;
    service::MaintenanceCheckAdapter maintenance;

    // The use cases and the application services.
    service::AccountService accountService;
    usecase::ServiceStatusUseCase serviceStatus;
    usecase::UserLoginUseCase userLogin;
    usecase::EncodeValueUseCase encodeValue;
    usecase::ValidateOtpUseCase validateOtp;
    usecase::ValidateProfileUseCase validateProfile;
    usecase::CustomerProductUseCase customerProduct;
    usecase::RegisterSecurityUseCase registerSecurity;
    usecase::GetAppConfigUseCase appConfigUseCase;
    service::OtpValidationService otpValidation;
    service::PostgresConfigService configCache;
    service::SecurityTraceFactory traceFactory;

    // The service edge: error table, answers, exception handling, resources.
    common::config::AppConfig appConfig;
    common::config::StatusDescriptionResolver resolver;
    marrowgate::infrastructure::helper::ResponseHelper responseHelper;
    handlers::GlobalExceptionHandler globalHandler;
    handlers::ConstraintViolationExceptionHandler validationHandler;
    handlers::ExceptionHandlers exceptionHandlers;
    rest::CustomerResource customerResource;
    rest::AppConfigResource appConfigResource;
};

}  // namespace

int main(int argc, char** argv) {
    // "main" in log lines; the process keeps its own name for ps and pgrep.
    framework::threads::Named mainThread("main");
    framework::log::get("Main")->info("{}", "Running marrowgate...");

    Settings settings;
    std::optional<Marrowgate> components;  // from the pools step to the orderly stop
    return framework::app::run(
        argc, argv,
        {
            .name = "marrowgate",
            .settings = [&](framework::app::Settings& s) { settings = readSettings(s.config, s.problems); },
            .pools =
                [&](framework::app::Startup& s) {
                    components.emplace(std::move(settings), s.config, s.loops);
                    // After the last request has left its worker (and on a failed start).
                    s.on_shutdown([&components] { components.reset(); });
                    s.health.add(components->database.readiness_check());
                    s.health.add(components->redis.readiness_check());
                },
            .health = [](framework::app::Startup& s) { hc::addApplicationChecks(s.health, s.config); },
            .routes =
                [&](framework::app::Startup& s) {
                    rest::addRoutes(s.router, components->customerResource, components->appConfigResource,
                                    components->exceptionHandlers);
                },
        });
}
