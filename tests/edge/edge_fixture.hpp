/*
 * Builds the real routes, resources, response helper, exception handlers and OTP service over
 * fakes that share one World. A test puts the wanted answers into the World, sends a request
 * through Edge, and then reads the response together with the journal and the recorded calls. The
 * request runs synchronously on the calling thread with a context of its own. Each fake method
 * that uses the World locks its mutex first, then journals its step, records its input and
 * answers. The helpers at the end supply a configuration, a body, headers and an expected error
 * text that fit together.
 */
#pragma once
// marrowgate's edge wired as main wires it, with small in-process stand-ins
// for the use cases, driven through a real Router.
#include "common/config/app_config.hpp"
#include "common/config/status_description_resolver.hpp"
#include "marrowgate/application/exception/exceptions.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/service/otp_validation_service.hpp"
#include "marrowgate/application/service/postgres_config_service.hpp"
#include "marrowgate/application/service/security_trace_factory.hpp"
#include "marrowgate/infrastructure/adapter/input/rest/routes.hpp"
#include "marrowgate/infrastructure/exception/exception_handlers.hpp"
#include "marrowgate/infrastructure/helper/response_helper.hpp"

#include "framework/config/config.hpp"
#include "framework/failures.hpp"
#include "framework/http/context.hpp"
#include "framework/http/errors.hpp"
#include "framework/http/router.hpp"
#include "framework/log/log.hpp"
#include "framework/redis/redis.hpp"

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace edge_test {

namespace dm = marrowgate::domain::model;
namespace dc = marrowgate::domain::command;
namespace ports = marrowgate::application::port::input;
namespace services = marrowgate::application::service;
namespace rest = marrowgate::infrastructure::adapter::input::rest;
namespace handlers = marrowgate::infrastructure::exception;
namespace app_ex = marrowgate::application::exception;
using framework::http::Request;
using framework::http::Response;
using framework::http::Router;

// The error table as the packaged application.yml ships it.
inline std::string packagedTable() {
    // Opened in binary mode so that the text reaches the parser byte for byte.
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/config/marrowgate/application.yml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Arguments, environment and defaults are empty and the working directory is one that should
    // not exist, so the packaged text is the only source and settings of the machine cannot change
    // the table.
    auto config = framework::config::Config::load({.args = {},
                                                   .environment = framework::config::Map{},
                                                   .working_directory = "/nonexistent-edge-test",
                                                   .packaged_yaml = text.str(),
                                                   .defaults = {}});
    // An absent key gives an empty text, not an exception.
    return config.get("app.response-json").value_or("");
}

// Holds copies, because the request and its context end when send returns.
struct Exchange {
    unsigned status = 0;
    std::string body;
    std::string contentType;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request through the router, as the server runs it (own context bound to the thread).
inline Exchange send(const Router& router, const std::string& method, const std::string& path, const std::string& body,
                     const Headers& headers = {}) {
    // Declared before the request and the scope that point to it, so it is destroyed after both. A
    // new one for each call keeps values of one request from showing up in the next.
    framework::http::RequestContext context;
    Request request;
    request.method = method;
    request.target = path;
    // Target and path get the same text and no query is split off, so callers pass a bare path.
    request.path = path;
    request.body = body;
    request.context = &context;
    for (const auto& [name, value] : headers) request.headers.add(name, value);
    // Binds to the thread the same context that the request points to, so code reading it either
    // way sees the same values. It has to be in place before the request is served and is undone
    // on return.
    framework::http::RequestContext::Scope bound(&context);
    const auto match = router.match(method, path);
    Response answer = router.serve(request, match);
    return {answer.status, answer.body, answer.content_type};
}

// What the stand-ins answer and what they saw. Journal entries name each call in order.
struct World {
    // Requests may run at once on several workers.
    std::mutex m;
    // Written before a step can fail, so a failing call appears here too.
    std::vector<std::string> journal;

    // Absent means a cache miss. With stored absent as well, which is the default, no
    // configuration can be found, so a test of the normal path has to set one of the two.
    std::optional<dm::AppConfiguration> cached;
    std::optional<dm::AppConfiguration> stored;  // absent: not found
    // Checked before stored, so the failure wins even when a configuration is set.
    bool databaseFails = false;
    bool serviceActive = true;
    std::optional<dm::UserLogin> user = dm::UserLogin{.usernameKvo = "jperez"};
    std::optional<std::string> encoded = "ENC";
    bool otpValid = true;
    bool profileValid = true;
    std::vector<dm::BankingProduct> products;
    std::string failingStep;  // this step raises ServiceCommunicationException
    // False makes the factory return no command, while traceThrows lets the command be built and
    // fails its sending.
    bool traceBuilds = true;
    bool traceThrows = false;

    std::vector<dc::ServiceStatusCommand> statusCommands;
    std::vector<dc::UserLoginCommand> loginCommands;
    std::vector<dc::EncodeValueCommand> encodeCommands;
    // The names differ from the command's: fintechId is taken from appOrigen, username from login
    // and deviceIp from ipAddress.
    struct OtpCall {
        framework::Secret otp;
        std::optional<std::string> fintechId;
        std::string username;
        std::optional<std::string> deviceIp;
        std::string requestId;
    };
    std::vector<OtpCall> otpCalls;
    std::vector<dc::ValidateProfileCommand> profileCommands;
    struct AccountCall {
        dc::CustomerAccountCommand command;
        std::string username;
        std::optional<framework::Secret> otp;
        bool cacheable;
        std::string requestId;
    };
    std::vector<AccountCall> accountCalls;
    std::vector<std::int64_t> savedTtls;
    struct TraceCall {
        std::string username;
        dm::StatusResponse status;
        // Copied from the client context at the moment the trace command is requested.
        std::optional<dm::ErrorCode> finalError;
    };
    std::vector<TraceCall> traceCalls;
    std::vector<std::string> sentTraceRequestIds;
    std::vector<std::string> databaseNames;

    // The caller must already hold m: step does not lock, and locking a std::mutex twice on one
    // thread is undefined. Callers record their input after this returns, so with failingStep
    // "userLogin" the journal ends with that name while loginCommands stays empty.
    void step(const std::string& name) {
        journal.push_back(name);
        // The name has to match a journal entry exactly, for example "otp", which raises "Fallo de
        // otp" without a cause.
        if (failingStep == name) throw app_ex::ServiceCommunicationException("Fallo de " + name, nullptr);
    }
};

// One object stands behind eight ports. The execute overloads are told apart by their first
// parameter, so a new port needs a parameter list that differs from those here.
class FakeUseCases final : public ports::ICustomerProduct,
                           public ports::IAppConfig,
                           public ports::IServiceStatus,
                           public ports::IUserLogin,
                           public ports::IEncodeValue,
                           public ports::IValidateProfile,
                           public ports::IValidateOtp,
                           public ports::IRegisterSecurity {
public:
    explicit FakeUseCases(World& world) : w(world) {}

    std::vector<dm::BankingProduct> execute(const dc::CustomerAccountCommand& command,
                                            const dm::AccountClientContext& context, const dm::AppConfiguration&,
                                            const std::optional<framework::Secret>& otp, bool cacheable,
                                            const std::string& requestId) override {
        // Held until return, so the journal entry, the recorded call and the copied answer belong
        // together even when requests overlap.
        std::lock_guard guard(w.m);
        w.step("accounts");
        w.accountCalls.push_back({command, context.username, otp, cacheable, requestId});
        return w.products;
    }
    dm::AppConfiguration execute(const std::string& appName) override {
        std::lock_guard guard(w.m);
        w.step("database");
        // Recorded before the two failures below, so names that failed or were not found are
        // listed too; only a failingStep of "database" leaves before this.
        w.databaseNames.push_back(appName);
        if (w.databaseFails) throw framework::GeneralError("Error al llamar a get_application_config");
        // Raises the HTTP layer's own not-found error, unlike the general error of a failing
        // database, so the two can lead to different responses.
        if (!w.stored) throw framework::http::NotFoundError("Configuracion no encontrada para la app: " + appName);
        return *w.stored;
    }
    bool execute(const dc::ServiceStatusCommand& command, const std::string&) override {
        std::lock_guard guard(w.m);
        w.step("serviceStatus");
        w.statusCommands.push_back(command);
        return w.serviceActive;
    }
    std::optional<dm::UserLogin> execute(const dc::UserLoginCommand& command, const std::string&) override {
        std::lock_guard guard(w.m);
        w.step("userLogin");
        w.loginCommands.push_back(command);
        return w.user;
    }
    std::optional<std::string> execute(const dc::EncodeValueCommand& command, const std::string&) override {
        std::lock_guard guard(w.m);
        w.step("encodeValue");
        w.encodeCommands.push_back(command);
        return w.encoded;
    }
    bool execute(const dc::ValidateProfileCommand& command, const std::string&) override {
        std::lock_guard guard(w.m);
        w.step("profile");
        w.profileCommands.push_back(command);
        return w.profileValid;
    }
    // Reached through the real OtpValidationService.
    bool isValidOtp(const dc::ValidateOtpCommand& command, const std::string& requestId) override {
        std::lock_guard guard(w.m);
        w.step("otp");
        // An absent password is recorded as an empty Secret and an absent login as an empty text,
        // so these records cannot tell absent from empty. The origin and the address stay
        // optional.
        w.otpCalls.push_back({command.otpToken.value_or(framework::Secret()), command.appOrigen,
                              command.login.value_or(""), command.ipAddress, requestId});
        return w.otpValid;
    }
    void execute(const dc::RegisterSecurityCommand&, const std::string& requestId) override {
        std::lock_guard guard(w.m);
        w.step("trace.send");
        // Thrown after the journal entry but before the request id is kept: the attempt is
        // visible, yet sentTraceRequestIds lists only the traces that went through.
        if (w.traceThrows) throw framework::GeneralError("trace service down");
        w.sentTraceRequestIds.push_back(requestId);
    }

private:
    World& w;
};

// The cache service never reaches Redis here: a stand-in takes its place.
struct NoRedis final : framework::redis::RedisClient {
    using RedisClient::command;
    // Raises so that a use of Redis shows up instead of passing unnoticed. The using declaration
    // above keeps other base overloads of command visible, which this override would hide by name.
    framework::redis::Reply command(const framework::redis::Command&) override {
        throw framework::GeneralError("no Redis in the edge tests");
    }
    std::vector<framework::redis::Reply> transaction(const std::vector<framework::redis::Command>&) override {
        throw framework::GeneralError("no Redis in the edge tests");
    }
};

// The base class needs a repository, so one is passed on to it, but neither override below touches
// it. The methods are const and can still write to the World because they reach it through a
// reference.
class FakeConfigCache final : public services::PostgresConfigService {
public:
    FakeConfigCache(World& world, const common::repository::PostgresRedisRepository& unused)
        : PostgresConfigService(unused), w(world) {}

    // Gives the same answer whatever name is asked for. An exception leaving a noexcept function
    // ends the process, so failingStep must not be "cache.find".
    std::optional<dm::AppConfiguration> findByName(const std::optional<std::string>&,
                                                   const std::string&) const noexcept override {
        std::lock_guard guard(w.m);
        w.step("cache.find");
        return w.cached;
    }
    // Keeps only the lifetime and does not fill cached, so a later request misses the cache again
    // unless the test sets it. Being noexcept, it rules out "cache.save" as failingStep.
    void savePostgresConfig(const std::optional<std::string>&, const dm::AppConfiguration&, std::int64_t ttl,
                            const std::string&) const noexcept override {
        std::lock_guard guard(w.m);
        w.step("cache.save");
        w.savedTtls.push_back(ttl);
    }

private:
    World& w;
};

class FakeTraceFactory final : public services::SecurityTraceFactory {
public:
    explicit FakeTraceFactory(World& world) : w(world) {}

    std::optional<dc::RegisterSecurityCommand> createCommandFromContext(
        const dm::AccountClientContext& context, const dm::StatusResponse& status) const override {
        std::lock_guard guard(w.m);
        w.step("trace.create");
        // Recorded even when no command is built, so a test can check the status and final error
        // in both cases.
        w.traceCalls.push_back({context.username, status, context.finalError});
        if (!w.traceBuilds) return std::nullopt;
        // Only the login is filled, which is enough here since the fake that receives the command
        // does not look at it.
        return dc::RegisterSecurityCommand{.login = context.username};
    }

private:
    World& w;
};

// The edge as main builds it, on a given error table.
struct Edge {
    // Leaving the argument out gives the packaged table, while passing std::nullopt gives a
    // configuration with no table at all. The OTP service is the real one and calls useCases
    // through its port, so an OTP check still ends up in the World's journal.
    explicit Edge(std::optional<std::string> table = packagedTable())
        : appConfig({.responseJson = std::move(table), .printResponse = false}), resolver(appConfig),
          responseHelper(resolver), global(resolver), validation(resolver), exceptionHandlers(global, validation),
          useCases(world), otpValidation(useCases, {}, {}), noRepository(noRedis), configCache(world, noRepository),
          traceFactory(world), customers(rest::CustomerResourceParts{
                                   .responseHelper = responseHelper,
                                   .resolver = resolver,
                                   .appConfig = useCases,
                                   .customerProduct = useCases,
                                   .serviceStatus = useCases,
                                   .userLogin = useCases,
                                   .encodeValue = useCases,
                                   .validateProfile = useCases,
                                   .registerSecurity = useCases,
                                   .otpValidation = otpValidation,
                                   .configCache = configCache,
                                   .traceFactory = traceFactory,
                                   .availability = {.codBan = "01", .codEve = "P2PVUEL", .codServ = "APIFI"},
                                   .redisExpiration = 300,
                               }),
          configs(useCases, responseHelper) {
        // Routes are added last, when the resources and handlers they are given have all been
        // built.
        rest::addRoutes(router, customers, configs, exceptionHandlers);
    }
    // The members refer to one another, so a copy would keep using the original's World and
    // services. Declaring this also leaves the class without a move.
    Edge(const Edge&) = delete;

    // Can be const although a request changes the World, since the fakes reach it through
    // references. The headers are given by each test, so one can be dropped or changed.
    Exchange post(const std::string& body, Headers headers) const {
        return send(router, "POST", "/customer/position/evaluate", body, headers);
    }

    // Members are built in the order declared here, whatever the initializer list says, and
    // destroyed in reverse. Each one therefore stands after those it refers to: the World before
    // the fakes, the resolver before the helper and handlers, and the services before the
    // resources.
    World world;
    common::config::AppConfig appConfig;
    common::config::StatusDescriptionResolver resolver;
    marrowgate::infrastructure::helper::ResponseHelper responseHelper;
    handlers::GlobalExceptionHandler global;
    handlers::ConstraintViolationExceptionHandler validation;
    handlers::ExceptionHandlers exceptionHandlers;
    FakeUseCases useCases;
    services::OtpValidationService otpValidation;
    NoRedis noRedis;
    common::repository::PostgresRedisRepository noRepository;
    FakeConfigCache configCache;
    FakeTraceFactory traceFactory;
    rest::CustomerResource customers;
    rest::AppConfigResource configs;
    Router router;
};

// A stored configuration of "BANCA_MOVIL": aliases V->V, E->V; items BANCA_MOVIL_V and all.
inline dm::AppConfiguration bancaMovil(
    std::optional<framework::LinkedMap<std::string, std::optional<bool>>> rules = std::nullopt) {
    // Differs from the general item in bank code, "01" against "99", and in being cacheable, so a
    // result shows which of the two was used.
    dm::ConfigItem specific{.cacheable = true,
                            .bankCode = "01",
                            .currencyCode = "VES",
                            .status = "A",
                            .channel = "APP",
                            .operator_ = "OP",
                            .holder = "T",
                            .codProduct = "unused"};
    dm::ConfigItem general{.cacheable = false, .bankCode = "99"};
    // The rules are absent unless the caller gives some. Alias N is present without a value, which
    // is a different case from a type that has no entry at all.
    dm::Configuration settings{
        .validationRules = std::move(rules),
        .aliases =
            framework::LinkedMap<std::string, std::optional<std::string>>{{"V", "V"}, {"E", "V"}, {"N", std::nullopt}},
        .configuration = framework::LinkedMap<std::string, std::optional<dm::ConfigItem>>{{"BANCA_MOVIL_V", specific},
                                                                                          {"all", general}},
    };
    return {.appId = 7,
            .appName = "BANCA_MOVIL",
            .apiName = "accounts",
            .type = "REST",
            .event = "EVT",
            .encryptionData = true,
            .configuration = std::move(settings)};
}

// Adjacent raw literals join into one text without line breaks. The body names no user; that comes
// from the headers.
inline constexpr const char* kBody =
    R"({"customerPositionState":{"customerReference":{"customerIdType":"V","customerId":"12345678"}},)"
    R"("device":{"deviceType":"MOBILE","deviceDescription":"Android","deviceIp":"10.0.0.1","deviceSessionReference":"S1"},)"
    R"("tokenAssignmentInstance":{"tokenIdentificationCode":"468135"}})";

// Returns a new list on each call, so a test can change its own. The user here differs from the
// World's default "jperez", which shows where a recorded username came from.
inline Headers standardHeaders() {
    return {{"requestId", "T-1"},
            {"appId", "BANCA_MOVIL"},
            {"customerReferenceFintechId", "FT9"},
            {"customerReferenceUser", "header-user"}};
}

// The trace id is passed as finished JSON, quotes included, so that a bare null can be given as
// well. The default matches the requestId of standardHeaders.
inline std::string errorBody(const std::string& status, const std::string& code, const std::string& message,
                             const std::string& traceId = "\"T-1\"") {
    // Nothing is escaped, so a message containing quotes has to come already escaped. For "400",
    // "X" and "m" the result is
    // {"statusResponse":{"status":"400","statusCode":"X","message":"m","traceId":"T-1"}}, with the
    // keys in that fixed order.
    return R"({"statusResponse":{"status":")" + status + R"(","statusCode":")" + code + R"(","message":")" + message +
           R"(","traceId":)" + traceId + "}}";
}

}  // namespace edge_test
