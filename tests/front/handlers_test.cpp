// The front service's exception handlers with its packaged error table, and
// the refusals of the body before validation.
#include "front_fixture.hpp"

#include "common/exception/exceptions.hpp"
#include "fennelport/domain/model/customer_request_validation.hpp"
#include "fennelport/infrastructure/exception/body_errors.hpp"
#include "fennelport/infrastructure/exception/exception_handlers.hpp"

#include "framework/failures.hpp"
#include "framework/http/errors.hpp"
#include "framework/json/errors.hpp"
#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace ex = fennelport::infrastructure::exception;
namespace rest = fennelport::infrastructure::adapter::input::rest;
using common::validation::ConstraintViolation;
using common::validation::ConstraintViolationError;

namespace {

// Wires the handlers the way the tests need them, around one error table given as JSON text.
// Members are constructed in the order they are declared, and each is built from the ones above
// it, so appConfig must stay first and handlers last. Without an argument the packaged table is
// used; an explicit string or empty optional replaces it.
struct Table {
    explicit Table(std::optional<std::string> json = tests::front::packagedConfig().get("app.response-json"))
        : appConfig({.responseJson = std::move(json)}), resolver(appConfig), global(resolver), validation(resolver),
          handlers(global, validation) {}
    common::config::AppConfig appConfig;
    common::config::StatusDescriptionResolver resolver;
    ex::GlobalExceptionHandler global;
    ex::ConstraintViolationExceptionHandler validation;
    ex::ExceptionHandlers handlers;
};

// A request as the server hands it over: its own context with the trace id set.
struct Served {
    // Puts the id into the request's own context, which is where the handlers find it: the tests
    // below expect this same id in answer bodies and log lines.
    explicit Served(std::string traceId) { context.get<common::filter::TraceIdContext>().traceId = std::move(traceId); }
    framework::http::RequestContext context;
    // The request points at the context beside it, so a copied Served would still refer to the
    // context of the original. The tests keep each one as a named local for that reason.
    framework::http::Request request{.context = &context};
};

// Builds an E from the arguments and wraps it without throwing it first. E has to be named by the
// caller while the argument types are deduced, as in failure<ex::MalformedBodyError>("syntax").
template <class E, class... A>
std::exception_ptr failure(A&&... args) {
    return std::make_exception_ptr(E(std::forward<A>(args)...));
}

// A table whose every row answers its own key as its status code, so an
// answer shows the row the handler chose.
std::string keyedTable(const std::vector<std::string>& keys) {
    std::string json = "[";
    // The text is one character long, just "[", until the first row is added, so the size test
    // puts a comma before the second and later rows only.
    for (const auto& key : keys)
        json += std::string(json.size() > 1 ? "," : "") + R"({"backend_code":")" + key +
                R"(","http_code":"400","status_code":")" + key + R"(","description":"d","status":"error"})";
    return json + "]";
}

std::string statusJson(const std::string& code, const std::string& message, const std::string& traceId = "T-9") {
    return R"({"statusResponse":{"status":"error","statusCode":")" + code + R"(","message":")" + message +
           R"(","traceId":")" + traceId + R"("}})";
}

}  // namespace

// Runs each failure through two tables. The keyed one reveals which row was looked up, the
// packaged one what the client receives from it. Both are needed because several kinds share a
// row, and a row's key can differ from the code it shows: a NotFoundError looks up ERR-404 but
// answers code 404.
TEST(GlobalExceptionHandler, KeyAndAnswerByKindOfFailure) {
    struct Case {
        std::string name;
        std::exception_ptr failure;
        // The backend code of the row looked up. The HTTP status and the code in the body are
        // listed apart from it because the three can all differ: key 503-URL answers HTTP 503 with
        // code 503, and key 500 answers HTTP 503 with code 500.
        std::string key;
        unsigned status;
        std::string code, message;
        // True where the failure must leave an error-level line for unhandled failures. The check
        // compares in both directions, so a false also proves that the line is absent.
        bool errorLine;
    };
    const std::vector<Case> cases = {
        {"gateway", failure<common::exception::GatewayServiceException>("x"), "503-URL", 503, "503",
         "Incidencia con la resolución de CI", false},
        {"communication", failure<common::exception::ServiceCommunicationException>("x", nullptr), "503-URL", 503,
         "503", "Incidencia con la resolución de CI", false},
        {"unsupported media type", failure<ex::UnsupportedMediaTypeError>("text/plain"), "VDE01", 400, "VDE01",
         "Error en dato de entrada obligatorio", false},
        {"not found", failure<framework::http::NotFoundError>("/x"), "ERR-404", 404, "404", "Recurso no encontrado",
         false},
        {"method not allowed", failure<framework::http::MethodNotAllowedError>("GET"), "405", 405, "405",
         "Metodo no permitido", false},
        {"bad request", failure<framework::http::BadRequestError>("x"), "ERR-400", 400, "400", "Solicitud invalida",
         false},
        {"malformed body", failure<ex::MalformedBodyError>("syntax"), "ERR-400", 400, "400", "Solicitud invalida",
         false},
        {"JSON reading", failure<framework::json::ReadError>("wrong kind", "a.b"), "ERR-400", 400, "400",
         "Solicitud invalida", false},
        {"JSON writing", failure<framework::json::WriteError>("x"), "ERR-400", 400, "400", "Solicitud invalida", false},
        {"null reference", failure<framework::MissingValueError>("x"), "ERR-400", 400, "400", "Solicitud invalida",
         false},
        {"anything else", failure<framework::GeneralError>("boom"), "500", 503, "500", "Uso interno", true},
        {"not even an exception", std::make_exception_ptr(42), "500", 503, "500", "Uso interno", true},
    };
    Table table;
    std::vector<std::string> keys;
    for (const auto& c : cases) keys.push_back(c.key);
    Table keyed(keyedTable(keys));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case, so nothing one call leaves there can reach the next.
        Served served("T-9");
        EXPECT_EQ(keyed.handlers(served.request, c.failure).body, statusJson(c.key, "d"));
        // Created after the keyed call, so log lines of that call cannot satisfy the check meant
        // for the packaged one.
        framework::log::CaptureSink capture;
        const auto http = table.handlers(served.request, c.failure);
        EXPECT_EQ(http.status, c.status);
        EXPECT_EQ(http.body, statusJson(c.code, c.message));
        EXPECT_EQ(capture.contains(spdlog::level::err, "infrastructure.exception.GlobalExceptionHandler",
                                   "[ERROR: T-9] Error de backend no manejado que llego al GlobalExceptionHandler"),
                  c.errorLine);
    }
}

TEST(GlobalExceptionHandler, StackTraceOnlyForUnhandledFailures) {
    Table table;
    // Done before the sink exists, so anything logged by that first read stays out of the count of
    // one expected below.
    table.resolver.getCode("200");  // the table is read at its first use
    Served served("T-9");
    framework::log::CaptureSink capture;
    table.handlers(served.request, failure<framework::GeneralError>("boom"));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].message.find("framework::GeneralError: boom"), std::string::npos);
    EXPECT_NE(capture.lines()[0].message.find('\n'), std::string::npos);  // the stack follows

    // Without clearing, the line of the first failure would still be counted and would still be
    // the one at index 0.
    capture.clear();
    table.handlers(served.request, failure<ex::MalformedBodyError>("malformed JSON at offset 1"));
    ASSERT_EQ(capture.lines().size(), 1u);
    const auto line = capture.lines()[0];
    EXPECT_EQ(line.level, spdlog::level::warn);
    // Compared whole rather than searched, which proves that no stack trace follows the message of
    // a malformed body. It also fixes the prefix, which here has no colon after ERROR, unlike the
    // one for unhandled failures.
    EXPECT_EQ(line.message, "[ERROR T-9] Cuerpo de la solicitud no es JSON valido: malformed JSON at offset 1");
}

// The text before the first dash is read as a number, so "503-URL" gives 503. Where that leaves no
// usable status the answer is 500: "-1" has nothing before its dash, "CONFLICT" is no number,
// "700" is a number but not accepted, and an absent code is treated like an empty one.
TEST(GlobalExceptionHandler, StatusFromHttpCodeUpToItsFirstDash) {
    struct Case {
        std::optional<std::string> httpCode;
        unsigned status;
    };
    for (const auto& c : std::vector<Case>{{"503", 503},
                                           {"503-URL", 503},
                                           {"404-", 404},
                                           {"CONFLICT", 500},
                                           {"-1", 500},
                                           {"", 500},
                                           {std::nullopt, 500},
                                           {"700", 500}}) {
        SCOPED_TRACE(c.httpCode.value_or("<absent>"));
        EXPECT_EQ(ex::answerStatus({.httpCode = c.httpCode}), c.status);
    }
}

// An absent, blank or empty table and one that is an object instead of an array end alike: the
// lookup finds no row and the fixed 409 entry answers. The failure used is a not-found one, so a
// 409 cannot come from the failure itself.
TEST(GlobalExceptionHandler, KeysWithoutRowsGetTheFallbackEntry) {
    for (const std::optional<std::string>& json :
         {std::optional<std::string>(), std::optional<std::string>("  "), std::optional<std::string>("[]"),
          std::optional<std::string>("{\"a\":1}")}) {
        SCOPED_TRACE(json.value_or("<absent>"));
        // The empty optional is passed on explicitly, so the default argument does not step in
        // with the packaged table.
        Table table(json);
        Served served("T-9");
        const auto http = table.handlers(served.request, failure<framework::http::NotFoundError>("/x"));
        EXPECT_EQ(http.status, 409u);
        EXPECT_EQ(http.body, statusJson("409", "CONFLICT"));
    }
}

// The violation's message serves as the key into the table, and the last element of its path is
// appended to the description: VDE01 at evaluatePosition.request.device.deviceIp gives "Error en
// dato de entrada obligatorio: deviceIp". With several violations the first decides both; with
// none the answer is VDE-400 and names no field.
TEST(ConstraintViolationExceptionHandler, OneViolationNamedWithItsField) {
    struct Case {
        std::string name;
        // Each violation is written as its message followed by its path from the outermost element
        // to the innermost.
        std::vector<ConstraintViolation> violations;
        std::string json;
        // A fragment of the expected warning. Most cases give only the part that distinguishes
        // them.
        std::string line;
    };
    const std::vector<Case> cases = {
        {"pattern",
         {{"VDE02", {"evaluatePosition", "request", "customerPositionState", "customerReference", "customerId"}}},
         statusJson("VDE02", "Error en valor permitido para campo: customerId"),
         "[traceId: T-9] Error de validacion en el campo "
         "'evaluatePosition.request.customerPositionState.customerReference.customerId'. Mensaje/Codigo: 'VDE02'"},
        {"blank",
         {{"VDE01", {"evaluatePosition", "request", "device", "deviceIp"}}},
         statusJson("VDE01", "Error en dato de entrada obligatorio: deviceIp"),
         "Mensaje/Codigo: 'VDE01'"},
        {"no body",
         {{"VDE01", {"evaluatePosition", "request"}}},
         statusJson("VDE01", "Error en dato de entrada obligatorio: request"),
         "en el campo 'evaluatePosition.request'"},
        {"message that is no key",
         {{"NOPE", {"evaluatePosition", "request", "device"}}},
         statusJson("409", "CONFLICT: device"),
         "Mensaje/Codigo: 'NOPE'"},
        {"several: the first one is named",
         {{"VDE01", {"evaluatePosition", "request", "device", "deviceType"}},
          {"VDE02", {"evaluatePosition", "request", "customerPositionState", "customerReference", "customerIdType"}}},
         statusJson("VDE01", "Error en dato de entrada obligatorio: deviceType"),
         "deviceType"},
        {"empty set",
         {},
         statusJson("VDE-400", "Error en los datos de entrada. Verifique la información enviada"),
         "[traceId: T-9] Error de validación genérico detectado, "},
    };
    Table table;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Served served("T-9");
        framework::log::CaptureSink capture;
        const auto http =
            table.handlers(served.request, std::make_exception_ptr(ConstraintViolationError(c.violations)));
        // Holds for an unknown key too: the fallback entry puts 409 into the body while the HTTP
        // status stays 400.
        EXPECT_EQ(http.status, 400u);
        EXPECT_EQ(http.body, c.json);
        EXPECT_TRUE(capture.contains(spdlog::level::warn,
                                     "infrastructure.exception.ConstraintViolationExceptionHandler", c.line));
    }
}

// Unlike a malformed body, which is answered from the ERR-400 row, JSON that parses but does not
// fit the request type gets status 400 and no statusResponse at all.
TEST(ExceptionHandlers, BodyOfTheWrongShapeIsABareBadRequest) {
    Table table;
    Served served("T-9");
    const auto http = table.handlers(served.request, failure<ex::UnfittingBodyError>("wrong kind"));
    EXPECT_EQ(http.status, 400u);
    EXPECT_TRUE(http.body.empty());
}

// The media type is judged before the content, as text/plain with an empty body shows: it is
// refused, not treated as missing. A missing header is accepted, as are differing case, parameters
// and a +json suffix.
TEST(CustomerResource, BodyReadingByMediaTypeAndContent) {
    // None means that readBody returns an empty optional without throwing, for an empty or blank
    // body and for a JSON null. Malformed is text that is not exactly one JSON document, such as
    // "{} trailing"; Unfitting is valid JSON of the wrong kind, such as a string where device
    // needs an object. Unknown fields are skipped at the top and inside device, so they still
    // count as Read.
    enum class Outcome { Read, None, Unsupported, Malformed, Unfitting };
    struct Case {
        std::optional<std::string> contentType;
        std::string body;
        Outcome outcome;
    };
    const std::string valid = tests::front::kValidBody;
    const std::vector<Case> cases = {
        {"application/json", valid, Outcome::Read},
        {"application/json; charset=UTF-8", valid, Outcome::Read},
        {"Application/JSON", valid, Outcome::Read},
        {"application/problem+json", valid, Outcome::Read},
        {std::nullopt, valid, Outcome::Read},
        {"text/plain", valid, Outcome::Unsupported},
        {"text/plain", "", Outcome::Unsupported},
        {"application/xml", "<a/>", Outcome::Unsupported},
        {"application/json", "", Outcome::None},
        {"application/json", " \r\n", Outcome::None},
        {"application/json", "null", Outcome::None},
        {"application/json", "{bad", Outcome::Malformed},
        {"application/json", "{} trailing", Outcome::Malformed},
        {"application/json", R"("text")", Outcome::Unfitting},
        {"application/json", R"({"device":"x"})", Outcome::Unfitting},
        {"application/json", R"({"unknown":{"deep":[1,2]},"device":{"deviceIp":"1","other":true}})", Outcome::Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType.value_or("<none>") + " | " + c.body);
        framework::http::Request request{.body = c.body};
        // Added only when the case has one, so that nullopt tests a missing header and not an
        // empty one.
        if (c.contentType) request.headers.add("Content-Type", *c.contentType);
        switch (c.outcome) {
            case Outcome::Read: EXPECT_TRUE(rest::CustomerResource::readBody(request).has_value()); break;
            case Outcome::None: EXPECT_FALSE(rest::CustomerResource::readBody(request).has_value()); break;
            case Outcome::Unsupported:
                EXPECT_THROW(rest::CustomerResource::readBody(request), ex::UnsupportedMediaTypeError);
                break;
            case Outcome::Malformed:
                EXPECT_THROW(rest::CustomerResource::readBody(request), ex::MalformedBodyError);
                break;
            case Outcome::Unfitting:
                EXPECT_THROW(rest::CustomerResource::readBody(request), ex::UnfittingBodyError);
                break;
        }
    }
}

// Pins the packaged data itself, because the handler tests above take their expected codes and
// texts from it. A change to one of these rows has to be made in both places.
TEST(PackagedErrorTable, RowsAsShipped) {
    Table table;
    const auto& rows = table.appConfig.rows();
    // Must be an ASSERT: on an empty table the test has to stop here, since calling front() on an
    // empty vector is undefined.
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows.front().backendCode, "default");
    // Fields run in the order backend code, HTTP code, status code, description, status. VRN19,
    // for example, is looked up by that key, answers HTTP 401 and shows AUTH01 to the client.
    const std::vector<common::error::ErrorCode> expected = {
        {"204", "200", "204", "Cliente sin productos", "ok"},
        {"500", "503", "500", "Uso interno", "error"},
        {"VDE01", "400", "VDE01", "Error en dato de entrada obligatorio", "error"},
        {"VDE02", "400", "VDE02", "Error en valor permitido para campo", "error"},
        {"VDE03", "400", "VDE03", "Longitud no permitida para campo", "error"},
        {"VRN07", "401", "VRN07", "VRN07 \u2013 Codigo de OTP Invalido", "error"},
        {"VRN19", "401", "AUTH01", "Usuario no existe", "error"},
        {"ERR-404", "404", "404", "Recurso no encontrado", "error"},
        {"ERR-400", "400", "400", "Solicitud invalida", "error"},
    };
    for (const auto& entry : expected)
        EXPECT_EQ(table.resolver.findCode(*entry.backendCode), entry) << *entry.backendCode;
    // Obtained without a table, which is why it can still answer when no table could be read.
    EXPECT_EQ(common::config::StatusDescriptionResolver::genericError(),
              (common::error::ErrorCode{"409", "409", "409", "CONFLICT", "error"}));
}

// Values are compared as the text the configuration returns, so "8080" and "true" are strings here
// and "30s" keeps its unit.
TEST(PackagedSettings, EveryKeyOfTheFrontService) {
    const auto config = tests::front::packagedConfig();
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"app.appId", "FENNELPORT"},
        {"quarkus.application.name", "fennelport"},
        {"quarkus.application.version", "1.0.0"},
        {"quarkus.http.port", "8080"},
        {"quarkus.http.idle-timeout", "30s"},
        {"quarkus.http.non-application-root-path", "/actuator"},
        {"quarkus.log.level", "INFO"},
        {"quarkus.rest-client.customer-accounts.url", "http://marrowgate/customer/position/evaluate"},
        {"quarkus.rest-client.customer-accounts.scope", "jakarta.inject.Singleton"},
        {"quarkus.smallrye-openapi.enable", "true"},
        {"quarkus.smallrye-openapi.path", "/openapi"},
        {"quarkus.smallrye-openapi.info-title", "fennelport"},
        {"quarkus.smallrye-openapi.info-version", "1.0.0"},
        {"quarkus.smallrye-openapi.info-description", "API Fennelport products"},
        {"quarkus.swagger-ui.always-include", "true"},
        {"quarkus.swagger-ui.path", "/swagger-ui"},
        {"quarkus.swagger-ui.health.enabled", "false"},
    };
    // get returns an optional, and an empty one never equals a string, so a missing key fails like
    // a wrong value. The key is printed because the loop shares a single assertion.
    for (const auto& [key, value] : keys) EXPECT_EQ(config.get(key), value) << key;
    // Presence is enough here, as the table's content is checked by the PackagedErrorTable test.
    EXPECT_TRUE(config.get("app.response-json").has_value());
    // This key must stay out of the packaged settings; giving it any value there, even "false",
    // fails the test.
    EXPECT_FALSE(config.get("app.print-response").has_value());
}
