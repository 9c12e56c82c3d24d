// Failures mapped to answers at the edge, in process and over a real socket.
#include "edge_fixture.hpp"

#include "tests/support/http_client.hpp"

#include "common/filter/trace_id_context.hpp"

#include "framework/http/server.hpp"
#include "framework/http/worker_pool.hpp"
#include "framework/json/errors.hpp"
#include "framework/net/event_loops.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace {

using namespace edge_test;

// Logger names used to pick out captured lines. If a handler's logger were renamed, the contains
// checks would fail, but the checks for empty lines would pass without proving anything.
const char* const kGlobal = "infrastructure.exception.GlobalExceptionHandler";
const char* const kValidation = "infrastructure.exception.ConstraintViolationExceptionHandler";

// A further subtype does not count as a downstream failure.
class DerivedGateway : public app_ex::GatewayServiceException {
public:
    // The base type answers 503, yet the table below expects 500 and an error line for this one. A
    // handler that simply caught the base class would break that row.
    DerivedGateway() : app_ex::GatewayServiceException("derived") {}
};

TEST(GlobalExceptionHandler, FailureKindsAndTheirAnswers) {
    const struct {
        const char* name;
        // Each row throws from its own lambda so that the exact type reaches the handler,
        // including a plain int that has no what().
        std::function<void()> raise;
        unsigned http;
        const char* code;
        const char* message;
        // True for the rows that answer 500. They must log the same text a second time at error
        // level.
        bool errorLine;
    } cases[] = {
        {"gateway", [] { throw app_ex::GatewayServiceException("down"); }, 503, "503",
         "Incidencia con la resoluci\u00f3n de CI", false},
        {"communication", [] { throw app_ex::ServiceCommunicationException("down", nullptr); }, 503, "503",
         "Incidencia con la resoluci\u00f3n de CI", false},
        {"gateway subtype", [] { throw DerivedGateway(); }, 500, "500", "Uso interno", true},
        {"bad request", [] { throw framework::http::BadRequestError("x"); }, 400, "400", "Solicitud invalida", false},
        {"JSON syntax", [] { throw framework::json::SyntaxError("x"); }, 400, "400", "Solicitud invalida", false},
        {"JSON read", [] { throw framework::json::ReadError("x"); }, 400, "400", "Solicitud invalida", false},
        {"JSON write", [] { throw framework::json::WriteError("x"); }, 400, "400", "Solicitud invalida", false},
        {"missing value", [] { throw framework::MissingValueError("x"); }, 400, "400", "Solicitud invalida", false},
        {"not found from a handler", [] { throw framework::http::NotFoundError("x"); }, 404, "404",
         "Recurso no encontrado", false},
        {"anything else", [] { throw std::runtime_error("boom"); }, 500, "500", "Uso interno", true},
        {"not even an exception", [] { throw 42; }, 500, "500", "Uso interno", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sink for each row, so a line logged by an earlier row cannot satisfy this one.
        framework::log::CaptureSink capture;
        Edge edge;
        // The return is there for the lambda's result type, since raise throws in every row. If a
        // row stopped throwing, the status check would see 200 and fail.
        edge.router.add("GET", "/customer/boom", [&](Request&) -> Response {
            c.raise();
            return Response::empty(200);
        });
        const auto answer = send(edge.router, "GET", "/customer/boom", "", {{"requestId", "T-5"}});
        EXPECT_EQ(answer.status, c.http);
        // The last argument is JSON text and not a plain string, so the id brings its own quotes,
        // while an absent id is passed elsewhere as a bare null.
        EXPECT_EQ(answer.body, errorBody("error", c.code, c.message, "\"T-5\""));
        const std::string text = "[ERROR: T-5] Error de backend no manejado que llego al GlobalExceptionHandler";
        // The info line is expected in every row, also where an error line follows. Comparing the
        // second check with errorLine proves the error line absent as well as present.
        EXPECT_TRUE(capture.contains(spdlog::level::info, kGlobal, text));
        EXPECT_EQ(capture.contains(spdlog::level::err, kGlobal, text), c.errorLine);
    }
}

// The HTTP status comes from the leading number of status_code and not from http_code, which is
// 200 in every row here. "503-URL" gives 503 and "401-X-Y" gives 401, while text, "-5", 99 and 600
// fall back to 500.
TEST(GlobalExceptionHandler, StatusFromStatusCodeAndEmptyTable) {
    const struct {
        const char* statusCode;
        unsigned http;
    } cases[] = {{"503", 503}, {"503-URL", 503}, {"401-X-Y", 401}, {"AUTH01", 500},
                 {"-5", 500},  {"600", 500},     {"99", 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusCode);
        // A table of one row, found by the gateway failure through backend_code. The std::string
        // around the first piece is needed because two character pointers cannot be added.
        Edge edge(std::string(R"([{"backend_code":"503-URL","http_code":"200","status_code":")") + c.statusCode +
                  R"(","description":"d","status":"ok"}])");
        edge.router.add("GET", "/customer/boom",
                        [](Request&) -> Response { throw app_ex::GatewayServiceException("down"); });
        const auto answer = send(edge.router, "GET", "/customer/boom", "", {{"requestId", "T"}});
        // Only the status is reduced to a number. The body keeps status_code whole, so the
        // "401-X-Y" row answers 401 with the code "401-X-Y".
        EXPECT_EQ(answer.status, c.http);
        // `status` is always "error", whatever the row says.
        EXPECT_EQ(answer.body, errorBody("error", c.statusCode, "d", "\"T\""));
    }
    Edge empty(std::string(""));
    empty.router.add("GET", "/customer/boom",
                     [](Request&) -> Response { throw app_ex::GatewayServiceException("down"); });
    const auto answer = send(empty.router, "GET", "/customer/boom", "", {{"requestId", "T"}});
    // When the lookup finds no row, the fallback supplies status, code and message together, in
    // place of the 503 that a gateway failure gets from the default table.
    EXPECT_EQ(answer.status, 409u);
    EXPECT_EQ(answer.body, errorBody("error", "409", "CONFLICT", "\"T\""));
    const auto invalid = empty.post(R"({"customerPositionState":{}})", {{"requestId", "T"}});
    // The validation handler takes code and message from the same fallback but keeps its own
    // status, so the answer is 400 with the code 409 in its body.
    EXPECT_EQ(invalid.status, 400u);
    EXPECT_EQ(invalid.body, errorBody("error", "409", "CONFLICT: device", "\"T\""));
}

// Each row posts one body and tells who must answer: the validation handler if warnedPath is set,
// the catch-all handler if only answer is set, and neither if both are empty.
TEST(EdgeAnswers, BodiesThatCannotBeServed) {
    // The answer adds only the last segment of the path, so getCustomerProducts.request.device
    // ends in ": device", while the warning shows the full path. For "{}", where both members are
    // absent, the answer names customerPositionState alone.
    const std::string missing = "Error en dato de entrada obligatorio";
    const struct {
        const char* name;
        std::string body;
        unsigned http;
        std::string answer;      // exact
        std::string warnedPath;  // empty: no validation line
    } cases[] = {
        {"no body", "", 400, errorBody("error", "VDE01", missing + ": request"), "getCustomerProducts.request"},
        {"blank body", " \r\n", 400, errorBody("error", "VDE01", missing + ": request"), "getCustomerProducts.request"},
        {"JSON null", "null", 400, errorBody("error", "VDE01", missing + ": request"), "getCustomerProducts.request"},
        {"no device", R"({"customerPositionState":{"customerReference":{"customerIdType":"V","customerId":"1"}}})", 400,
         errorBody("error", "VDE01", missing + ": device"), "getCustomerProducts.request.device"},
        {"nothing at all", "{}", 400, errorBody("error", "VDE01", missing + ": customerPositionState"),
         "getCustomerProducts.request.customerPositionState"},
        // Not JSON: the catch-all handler's client-error row.
        {"malformed", R"({"device":)", 400, errorBody("error", "400", "Solicitud invalida"), ""},
        // JSON of the wrong shape: a bare 400, neither handler.
        {"member of the wrong kind", R"({"customerPositionState":"x","device":{}})", 400, "", ""},
        {"an array", "[]", 400, "", ""},
        // Missing customer reference: building the context fails.
        {"no customer reference", R"({"customerPositionState":{},"device":{}})", 400,
         errorBody("error", "400", "Solicitud invalida"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        framework::log::CaptureSink capture;
        Edge edge;
        // The same stored data and appId let a complete body succeed with 200 in the server test
        // below, so what differs here is the body.
        edge.world.stored = bancaMovil();
        const auto answer = edge.post(c.body, {{"requestId", "T-1"}, {"appId", "BANCA_MOVIL"}});
        EXPECT_EQ(answer.status, c.http);
        EXPECT_EQ(answer.body, c.answer);
        if (c.warnedPath.empty()) {
            EXPECT_TRUE(capture.lines(kValidation).empty());
        } else {
            EXPECT_TRUE(capture.contains(
                spdlog::level::warn, kValidation,
                "[traceId: T-1] Error de validacion en el campo '" + c.warnedPath + "'. Mensaje/Codigo: 'VDE01'"));
        }
        // Nothing reached the use cases.
        EXPECT_TRUE(edge.world.accountCalls.empty());
        // A bare 400 must leave both loggers silent. The other rows without a warned path are
        // answered by the catch-all handler, so no such check applies to them.
        if (c.answer.empty()) {
            EXPECT_TRUE(capture.lines(kGlobal).empty());
        }
    }
}

// Calls the handler directly, without a router, so no filter runs and the request context has to
// be built by hand.
TEST(ConstraintViolationExceptionHandler, GenericAndUnknownMessages) {
    Edge edge;
    Request request;
    framework::http::RequestContext context;
    request.context = &context;
    // Does the trace id filter's work. The T-7 expected in the bodies and in the warning comes
    // from here.
    context.get<common::filter::TraceIdContext>().traceId = "T-7";
    {
        framework::log::CaptureSink capture;
        // An empty list of violations offers no code to look up, so the generic VDE-400 answer is
        // expected, with no field name after the message.
        const auto answer =
            edge.validation.toResponse(request, dm::ConstraintViolationError(std::vector<dm::ConstraintViolation>{}))
                .toHttp();
        EXPECT_EQ(answer.status, 400u);
        EXPECT_EQ(answer.body,
                  errorBody("error", "VDE-400", "Error en los datos de entrada. Verifique la informaci\u00f3n enviada",
                            "\"T-7\""));
        EXPECT_TRUE(capture.contains(spdlog::level::warn, kValidation,
                                     "[traceId: T-7] Error de validaci\u00f3n gen\u00e9rico detectado, "));
    }
    // A code without a row in the table gets the fallback text, but the field name is still added
    // and the status stays 400.
    const auto unknown = edge.validation
                             .toResponse(request, dm::ConstraintViolationError(std::vector<dm::ConstraintViolation>{
                                                      {"NOPE", {"m", "request", "device"}}}))
                             .toHttp();
    EXPECT_EQ(unknown.status, 400u);
    EXPECT_EQ(unknown.body, errorBody("error", "409", "CONFLICT: device", "\"T-7\""));
    // With a path of one segment, that segment is also the last one and becomes the field name.
    const auto single =
        edge.validation
            .toResponse(request,
                        dm::ConstraintViolationError(std::vector<dm::ConstraintViolation>{{"VDE01", {"whole"}}}))
            .toHttp();
    EXPECT_EQ(single.body, errorBody("error", "VDE01", "Error en dato de entrada obligatorio: whole", "\"T-7\""));
}

// The whole way over a loopback socket: status line, headers and body.
class EdgeServer : public ::testing::Test {
protected:
    // The server is built from loops, workers and edge.router, so these are declared before it.
    // Members are destroyed in reverse order, which makes the server go first.
    framework::net::EventLoops loops{{.threads = 2}};
    framework::http::WorkerPool workers{{.max_threads = 8}};
    Edge edge;
    std::unique_ptr<framework::http::Server> server;

    void SetUp() override {
        edge.world.stored = bancaMovil();
        loops.start();
        // Port 0 lets the system choose a free port, so parallel test runs do not collide. The
        // clients ask the server for the real number after start.
        server = std::make_unique<framework::http::Server>(
            loops, workers, edge.router, framework::http::ServerSettings{.host = "127.0.0.1", .port = 0});
        server->start();
    }
    // The server stops first, then the pool that runs its work, and the loops, which were started
    // first, stop last.
    void TearDown() override {
        server->stop();
        workers.stop();
        loops.stop();
    }
    // Opens a connection of its own on each call, which lets several threads call it at once. It
    // uses EXPECT because ASSERT cannot be used in a function that returns a value, and a missing
    // answer becomes a default one.
    tests::support::Answer exchange(const std::string& bytes) {
        tests::support::RawClient client(server->port());
        client.send(bytes);
        auto answer = client.read();
        EXPECT_TRUE(answer.has_value());
        return answer ? *answer : tests::support::Answer{};
    }
    // The extra text must be whole header lines, each ending in CRLF, because Content-Length
    // follows it directly.
    static std::string post(const std::string& extra, const std::string& body) {
        return "POST /customer/position/evaluate HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_F(EdgeServer, NoRouteAndWrongMethod) {
    // The requestId is sent, yet the body shows null, because a request without a route never
    // reaches the filter that would read it.
    const auto none = exchange("GET /customer/nothing HTTP/1.1\r\nHost: t\r\nrequestId: R\r\n\r\n");
    EXPECT_EQ(none.result_int(), 404);
    EXPECT_EQ(none[boost::beast::http::field::content_type], "application/json");
    EXPECT_EQ(none.body(), errorBody("error", "404", "Recurso no encontrado", "null"));
    const auto put = exchange("PUT /customer/position/evaluate HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(put.result_int(), 405);
    EXPECT_EQ(put.body(), errorBody("error", "405", "Metodo no permitido", "null"));
}

TEST_F(EdgeServer, GeneratedTraceIdInBodyOnlyAndConcurrentRequestsKeepTheirOwn) {
    framework::log::CaptureSink capture;
    const auto answer = exchange(post("appId: BANCA_MOVIL\r\n", kBody));
    EXPECT_EQ(answer.result_int(), 200);
    EXPECT_EQ(answer[boost::beast::http::field::content_type], "application/json");
    EXPECT_EQ(answer.find("requestId"), answer.end());  // no response header carries it
    std::smatch m;
    const std::string body = answer.body();
    // The match keeps iterators into body, so it needs a named string that outlives it. The "re"
    // delimiter is needed because the pattern itself contains the characters that would end a
    // plain raw string.
    ASSERT_TRUE(std::regex_search(body, m, std::regex(R"re("traceId":"([A-Za-z0-9]{20})")re"))) << body;
    EXPECT_TRUE(
        capture.contains(spdlog::level::info, "infrastructure.filter.HeadersFilter", "[PRV RQ: " + m[1].str() + "]"));

    std::vector<std::future<std::string>> bodies;
    // The async policy forces real threads. Deferred tasks would run one after another inside
    // get() and never overlap.
    for (int i = 0; i < 6; ++i)
        bodies.push_back(std::async(std::launch::async, [this, i] {
            return exchange(post("appId: BANCA_MOVIL\r\nrequestId: R" + std::to_string(i) + "\r\n", kBody)).body();
        }));
    // The closing quote is part of the search, so only the complete id matches. Results are read
    // by index, whatever order the requests finish in.
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(bodies[i].get().find("\"traceId\":\"R" + std::to_string(i) + "\""), std::string::npos) << i;
}

}  // namespace
