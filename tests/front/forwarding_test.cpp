// The evaluation through the front service's endpoint, use case, adapter and
// client against a small in-process marrowgate: the built-in answers, what is
// forwarded, and what the channel receives for each kind of marrowgate answer.
#include "front_fixture.hpp"
#include "tests/support/test_server.hpp"

#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace model = fennelport::domain::model;
using tests::support::answer;
using tests::support::Reply;
using tests::support::Seen;
using tests::support::TestServer;
using tests::front::Front;
using tests::front::ServingRequest;
using tests::front::validRequest;

namespace {

// Serves both to build the server's URL and to check the path that the server received, so the two
// cannot drift apart.
constexpr const char* kPath = "/customer/position/evaluate";

struct Channel {
    unsigned status;
    std::string json;  // the answer body as written to the channel
};

// Calls the resource method directly, so no HTTP server stands on the channel's side; `toHttp()`
// yields the status and the exact body text. `serving` stays in scope until that is done. An empty
// optional stands for a header that the channel did not send. The default trace id "T-1" is
// written into most expected strings, so changing it here means changing them too.
Channel evaluate(Front& front, const model::CustomerRequest& request, const std::string& traceId = "T-1",
                 std::optional<std::string> appId = "APP", std::optional<std::string> fintechId = "FIN",
                 std::optional<std::string> user = "USR") {
    ServingRequest serving(traceId);
    auto answer = front.resource->evaluatePosition(traceId, appId, fintechId, user, request);
    auto http = answer.toHttp();
    return {http.status, http.body};
}

// Pastes its arguments in without escaping, so a quote or backslash in `message` would give broken
// JSON. The tests use it in both directions: as the body marrowgate sends and as the body the
// channel should get.
std::string errorJson(const std::string& status, const std::string& code, const std::string& message,
                      const std::string& traceId = "T-1") {
    return R"({"statusResponse":{"status":")" + status + R"(","statusCode":")" + code + R"(","message":")" + message +
           R"(","traceId":")" + traceId + R"("}})";
}

// The one answer for every case below in which no usable reply was obtained, whatever the cause;
// the log lines tell the causes apart. It carries trace id "T-1", so it only fits calls made with
// the default.
const std::string k503Url = errorJson("error", "503", "Incidencia con la resolución de CI");

}  // namespace

TEST(Forwarding, AnswerMappingForEachKindOfMarrowgateAnswer) {
    // Holds what the typed round trip must deal with: unknown members ("extra", "unknown"), nulls,
    // a currency with a trailing blank and an amount of 0.00.
    const std::string success =
        R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Operacion exitosa","traceId":"T-1","extra":1},)"
        R"("customerPositionState":{"record":3,"bankingProducts":[)"
        R"({"productNumber":"0102************1234","productType":"DDA","balance":0.84,"currency":"BS "},)"
        R"({"productNumber":"********************","productType":"DDA","balance":0.00,"currency":"USD"},)"
        R"({"productNumber":"0102","productType":null,"balance":null,"currency":null,"unknown":{"a":[1]}}]}})";
    // Unknown members are gone and a product's null members are left out, so the third product
    // shrinks to its number. 0.00 keeps both decimals, which a conversion through double would
    // lose, and "BS " keeps its blank. The status block follows another rule: in the 409 case
    // below, a missing `statusCode` is written as null.
    const std::string successWritten =
        R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Operacion exitosa","traceId":"T-1"},)"
        R"("customerPositionState":{"record":3,"bankingProducts":[)"
        R"({"productNumber":"0102************1234","productType":"DDA","balance":0.84,"currency":"BS "},)"
        R"({"productNumber":"********************","productType":"DDA","balance":0.00,"currency":"USD"},)"
        R"({"productNumber":"0102"}]}})";
    // Five times the 1000 characters that the log line may show, so the cut is certain to apply.
    const std::string longText(5000, 'x');

    struct Case {
        std::string name;
        Reply reply;
        unsigned status;
        std::string json;
        std::vector<std::string> lines;   // parts that some log line holds
        std::vector<std::string> absent;  // parts that no log line holds
    };
    // The HTTP status decides first: a 2xx with a readable body is passed on even if its status
    // block reports an error, while an empty, null or unreadable one becomes the 503 entry. For
    // other statuses a readable status block is a business error. A code found in the table takes
    // the table's message, so VRN04 with "Mantenimiento marrowgate" becomes "Servicio en horario
    // de mantenimiento". An unknown code such as XYZ keeps its HTTP status, code and message, but
    // its "ok" turns into "error". Anything else ends as 503.
    const std::vector<Case> cases = {
        {"2xx with JSON is returned as received, written with fennelport's types",
         {answer(200, "OK", success, "application/json")},
         200,
         successWritten,
         {"[PRV RS T-1: Respuesta del servicio de marrowgate]"},
         {"[ERROR T-1]"}},
        {"2xx whose status block says error is returned unchanged",
         {answer(200, "OK", errorJson("error", "VRN04", "x"), "application/json")},
         200,
         errorJson("error", "VRN04", "x"),
         {},
         {"[ERROR T-1]"}},
        {"2xx without body",
         {answer(200, "OK", "", "application/json")},
         503,
         k503Url,
         {"[ERROR T-1] Respuesta invalida o nula del servicio de marrowgate",
          "[ERROR T-1] Fallo la comunicacion con el servicio: Respuesta invalida del servicio externo de marrowgate"},
         {"Error de comunicacion"}},
        {"2xx with JSON null",
         {answer(200, "OK", "null", "application/json")},
         503,
         k503Url,
         {"Respuesta invalida o nula del servicio de marrowgate"},
         {"Error de comunicacion"}},
        {"204",
         {"HTTP/1.1 204 No Content\r\n\r\n"},
         503,
         k503Url,
         {"Respuesta invalida o nula del servicio de marrowgate"},
         {}},
        {"2xx that is not JSON",
         {answer(200, "OK", "<html>hola</html>", "text/html")},
         503,
         k503Url,
         {"[ERROR T-1] Error HTTP no manejado (body no parseable). Status: 200. Body: No body"},
         {}},
        {"2xx JSON of the wrong shape",
         {answer(200, "OK", "[1,2]", "application/json")},
         503,
         k503Url,
         {"[ERROR T-1] Error de comunicacion con el servicio: "},
         {}},
        {"4xx with a code of fennelport's table takes that row",
         {answer(503, "Service Unavailable", errorJson("error", "VRN04", "Mantenimiento marrowgate"),
                 "application/json")},
         503,
         errorJson("error", "VRN04", "Servicio en horario de mantenimiento"),
         {"[ERROR T-1] Error de negocio (HTTP 503) del servicio. Code: VRN04, Message: Mantenimiento marrowgate",
          "[ERROR T-1] Error de negocio manejado en Resource: VRN04"},
         {"no encontrado en StatusDescriptionResolver"}},
        {"4xx with an unknown code passes marrowgate's status, code and message",
         {answer(401, "Unauthorized",
                 errorJson("error", "401", "VRN01 - Fallo en la validación del perfil del cliente"),
                 "application/json")},
         401,
         errorJson("error", "401", "VRN01 - Fallo en la validación del perfil del cliente"),
         {"Codigo de error '401' no encontrado en StatusDescriptionResolver. Usando valores del body."},
         {}},
        {"5xx with an unknown code",
         {answer(500, "Internal Server Error", errorJson("ok", "XYZ", "raro"), "application/json")},
         500,
         errorJson("error", "XYZ", "raro"),
         {"Error de negocio (HTTP 500) del servicio. Code: XYZ, Message: raro"},
         {}},
        {"4xx with a null status code",
         {answer(409, "Conflict", R"({"statusResponse":{"message":"m"}})", "application/json")},
         409,
         R"({"statusResponse":{"status":"error","statusCode":null,"message":"m","traceId":"T-1"}})",
         {"Codigo de error 'null' no encontrado"},
         {}},
        {"HTML error answer",
         {answer(502, "Bad Gateway", "<html>proxy</html>", "text/html; charset=utf-8")},
         503,
         k503Url,
         {"[ERROR T-1] Error HTTP 502 del servicio. Se recibio una respuesta HTML no esperada."},
         {"body no parseable"}},
        {"error answer without body",
         {answer(500, "Internal Server Error", "")},
         503,
         k503Url,
         {"Error HTTP no manejado (body no parseable). Status: 500. Body: No body"},
         {}},
        {"long error answer that is not JSON shows its first 1000 characters",
         {answer(500, "Internal Server Error", longText, "text/plain")},
         503,
         k503Url,
         {"Status: 500. Body: " + std::string(1000, 'x') + "\n"},
         {std::string(1001, 'x')}},
        {"error JSON without status block",
         {answer(500, "Internal Server Error", "{}", "application/json")},
         503,
         k503Url,
         {"[ERROR T-1] Error de contrato: El JSON de error no contiene 'statusResponse'"},
         {"body no parseable"}},
        {"error JSON null",
         {answer(400, "Bad Request", "null", "application/json")},
         503,
         k503Url,
         {"Error de contrato: El JSON de error no contiene 'statusResponse'"},
         {"body no parseable"}},
        {"connection closed without answer",
         {.drop = true},
         503,
         k503Url,
         {"[ERROR T-1] Error de comunicacion con el servicio: "},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and front for each case, so `seen()` counts this case's requests alone.
        TestServer server([&](const Seen&) { return c.reply; });
        Front front(server.url(kPath));
        // Created right before the call, so it does not pick up what building the front may log.
        framework::log::CaptureSink capture;
        const auto got = evaluate(front, validRequest());
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.json, c.json);
        // Exactly one request, also when the server drops the connection: a failed evaluation is
        // not sent again.
        EXPECT_EQ(server.seen().size(), 1u);
        EXPECT_TRUE(capture.contains("[T-1] Peticion REST a: POST " + server.url(kPath)));
        // Joining with a newline lets an expected part pin the end of a message. The long-text
        // case uses this: 1000 x's followed by "\n" means that nothing comes after the cut, while
        // 1001 x's must not occur.
        std::string all;
        for (const auto& m : capture.messages()) all += m + "\n";
        for (const auto& part : c.lines) EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
        for (const auto& part : c.absent) EXPECT_EQ(all.find(part), std::string::npos) << part << "\n" << all;
    }
}

TEST(Forwarding, NoAnswerAtAllBecomesTheGatewayEntry) {
    TestServer hung([](const Seen&) { return Reply{.hold = true}; });
    const std::string refused = "http://127.0.0.1:" + std::to_string(tests::support::closed_port()) + kPath;
    for (const auto& [name, url] :
         std::vector<std::pair<std::string, std::string>>{{"refused", refused}, {"time-out", hung.url(kPath)}}) {
        SCOPED_TRACE(name);
        Front front(url, {.connect_timeout = std::chrono::milliseconds(2000),
                          .answer_timeout = std::chrono::milliseconds(300)});
        framework::log::CaptureSink capture;
        const auto got = evaluate(front, validRequest());
        EXPECT_EQ(got.status, 503u);
        EXPECT_EQ(got.json, k503Url);
        EXPECT_TRUE(capture.contains(spdlog::level::err, "infrastructure.adapter.output.rest.CustomerProductAdapter",
                                     "[ERROR T-1] Error de comunicacion con el servicio: "));
        EXPECT_TRUE(capture.contains(spdlog::level::err, "application.usecase.CustomerProductUseCase",
                                     "[ERROR T-1] Fallo la comunicacion con el servicio: No se pudo comunicar con el "
                                     "servicio externo de marrowgate."));
    }
    hung.release();
}

TEST(Forwarding, ClientUsesTheFrameworksFiniteTimeLimits) {
    // Built without explicit limits, unlike the test above, so the defaults apply. No request is
    // made, and nothing has to listen on port 1.
    Front front("http://127.0.0.1:1/customer/position/evaluate");
    EXPECT_EQ(front.client->rest().settings().connect_timeout, std::chrono::milliseconds(15000));
    EXPECT_EQ(front.client->rest().settings().answer_timeout, std::chrono::milliseconds(30000));
}

TEST(Forwarding, HeadersAndBodySentToMarrowgate) {
    struct Case {
        std::string name;
        std::optional<std::string> appId, fintechId, user;
    };
    const std::vector<Case> cases = {
        {"all three", "APP", "FIN", "USR"},
        {"no customerReferenceUser", "APP", "FIN", std::nullopt},
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"empty values are still sent", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(
            [](const Seen&) { return Reply{answer(200, "OK", errorJson("ok", "200", "m"), "application/json")}; });
        Front front(server.url(kPath));
        evaluate(front, validRequest(), "trace-42", c.appId, c.fintechId, c.user);
        const auto requests = server.seen();
        ASSERT_EQ(requests.size(), 1u);
        const auto& seen = requests[0];
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.target, kPath);
        EXPECT_EQ(seen.header("requestId"), "trace-42");
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        const std::pair<const char*, const std::optional<std::string>*> headers[] = {
            {"appId", &c.appId}, {"customerReferenceFintechId", &c.fintechId}, {"customerReferenceUser", &c.user}};
        for (const auto& [name, value] : headers) {
            EXPECT_EQ(seen.has(name), value->has_value()) << name;
            if (*value) {
                EXPECT_EQ(seen.header(name), **value) << name;
            }
        }
        // Only the four named headers come from the caller's side.
        for (const auto& [name, value] : seen.headers) {
            EXPECT_TRUE(boost::beast::iequals(name, "requestId") || boost::beast::iequals(name, "appId") ||
                        boost::beast::iequals(name, "customerReferenceFintechId") ||
                        boost::beast::iequals(name, "customerReferenceUser") ||
                        boost::beast::iequals(name, "Content-Type") || boost::beast::iequals(name, "Content-Length") ||
                        boost::beast::iequals(name, "Host") || boost::beast::iequals(name, "User-Agent") ||
                        boost::beast::iequals(name, "Connection"))
                << name;
        }
        EXPECT_EQ(framework::json::read<model::CustomerRequest>(seen.body), validRequest());
    }
}

TEST(Forwarding, EndpointForwardsTheFirstValueOfEachChannelHeaderWhateverItsCase) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string_view, std::string_view>> headers;
        std::optional<std::string> appId, fintechId, user;
    };
    const std::vector<Case> cases = {
        {"as named",
         {{"appId", "APP"}, {"customerReferenceFintechId", "FIN"}, {"customerReferenceUser", "USR"}},
         "APP",
         "FIN",
         "USR"},
        {"other case", {{"APPID", "APP"}, {"customerreferencefintechid", "FIN"}}, "APP", "FIN", std::nullopt},
        {"repeated: the first goes",
         {{"appId", "one"}, {"customerReferenceUser", "u1"}, {"appid", "two"}, {"customerReferenceUser", "u2"}},
         "one",
         std::nullopt,
         "u1"},
        {"empty is still a value", {{"appId", ""}}, "", std::nullopt, std::nullopt},
        {"none", {{"X-Other", "v"}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(
            [](const Seen&) { return Reply{answer(200, "OK", errorJson("ok", "200", "m"), "application/json")}; });
        Front front(server.url(kPath));
        framework::http::Request request{
            .method = "POST", .target = kPath, .path = kPath, .body = tests::front::kValidBody};
        request.headers.add("Content-Type", "application/json");
        for (const auto& [name, value] : c.headers) request.headers.add(name, value);
        ServingRequest serving("T-1");
        EXPECT_EQ(front.resource->handle(request).status, 200u);
        const auto requests = server.seen();
        ASSERT_EQ(requests.size(), 1u);
        const std::pair<const char*, const std::optional<std::string>*> expected[] = {
            {"appId", &c.appId}, {"customerReferenceFintechId", &c.fintechId}, {"customerReferenceUser", &c.user}};
        for (const auto& [name, value] : expected) {
            EXPECT_EQ(requests[0].has(name), value->has_value()) << name;
            if (*value) {
                EXPECT_EQ(requests[0].header(name), **value) << name;
            }
        }
    }
}

TEST(Forwarding, OneTimePasswordTravelsInClearButNoLogLineShowsIt) {
    // Marrowgate's error answers may echo the password; the lines that show them mask it too.
    struct Case {
        std::string name;
        Reply reply;
        std::string shown;
    };
    // The password is the one in `validRequest()`. Its eight digits must turn into eight asterisks
    // even inside free text, both in an unparsed body and in the message of a business error.
    const std::vector<Case> cases = {
        {"error body that is not JSON",
         {answer(500, "Internal Server Error", "not json 90817263", "text/plain")},
         "Status: 500. Body: not json ********"},
        {"business error message",
         {answer(401, "Unauthorized", errorJson("error", "VRN07", "OTP 90817263 rechazado"), "application/json")},
         "Message: OTP ******** rechazado"},
        {"success", {answer(200, "OK", errorJson("ok", "200", "m"), "application/json")}, "Respuesta del servicio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](const Seen&) { return c.reply; });
        Front front(server.url(kPath));
        framework::log::CaptureSink capture;
        // Debug lines have to be captured as well, as they could show the password too. The level
        // applies to the whole process, so it is set back to info right after the call, before any
        // ASSERT can leave the test.
        framework::log::set_level(spdlog::level::debug);
        evaluate(front, validRequest());
        framework::log::set_level(spdlog::level::info);
        const auto requests = server.seen();
        ASSERT_EQ(requests.size(), 1u);
        // The masking belongs to the log alone: marrowgate has to receive the real password, or it
        // could not check it.
        EXPECT_NE(requests[0].body.find(R"("tokenIdentificationCode":"90817263")"), std::string::npos);
        EXPECT_TRUE(capture.contains(c.shown));
        std::size_t masked = 0;
        for (const auto& line : capture.lines()) {
            EXPECT_EQ(line.message.find("90817263"), std::string::npos) << line.message;
            if (line.message.find(R"("tokenIdentificationCode":"********")") != std::string::npos) ++masked;
        }
        // Counting the masked lines keeps the test honest. If the request were no longer logged,
        // the search for the clear password would pass without having examined anything.
        EXPECT_EQ(masked, 2u);  // the endpoint's request line and the adapter's
    }
}

TEST(Forwarding, RequestLinesShowThePasswordMaskedByLength) {
    struct Case {
        std::optional<model::CustomerRequest::TokenAssignmentInstance> token;
        std::string shown;
    };
    // One asterisk for each character: eight digits give eight asterisks and an empty password
    // stays "". A token without a code and a request without a token both show null, but at
    // different levels of the JSON.
    const std::vector<Case> cases = {
        {model::CustomerRequest::TokenAssignmentInstance{"90817263"},
         R"("tokenAssignmentInstance":{"tokenIdentificationCode":"********"})"},
        {model::CustomerRequest::TokenAssignmentInstance{""},
         R"("tokenAssignmentInstance":{"tokenIdentificationCode":""})"},
        {model::CustomerRequest::TokenAssignmentInstance{std::nullopt},
         R"("tokenAssignmentInstance":{"tokenIdentificationCode":null})"},
        {std::nullopt, R"("tokenAssignmentInstance":null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        auto request = validRequest();
        request.tokenAssignmentInstance = c.token;
        request.productReferenceSearch = "DEBITCARD";  // answered here: no call
        Front front("http://127.0.0.1:1/x");
        framework::log::CaptureSink capture;
        // The application id is left out, which the request line has to show as the word null
        // after the trace id.
        evaluate(front, request, "T-1", std::nullopt);
        EXPECT_TRUE(capture.contains(spdlog::level::info, "infrastructure.adapter.input.rest.CustomerResource",
                                     "[PRV RQ T-1: null] {"));
        // Two lines show the request even though nothing is sent: the endpoint's own and the one
        // announcing the call to marrowgate, which is also written for built-in answers.
        EXPECT_EQ(capture.count(c.shown), 2u);
    }
}

TEST(Forwarding, BuiltInAnswers) {
    const std::string empty =
        R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Cliente sin productos","traceId":"T-1"},)"
        R"("customerPositionState":{"record":0,"bankingProducts":[]}})";
    // The capital E in "Exitosa" is intended: marrowgate's own success text in these tests has a
    // small one, and bodies are compared character by character.
    const std::string product =
        R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Operacion Exitosa","traceId":"T-1"},)"
        R"("customerPositionState":{"record":1,"bankingProducts":[{"productNumber":"****-****-****-3907","productType":"TDB"}]}})";
    struct Case {
        std::string idType, id;
        std::optional<std::string> search;
        std::optional<std::string> expected;  // nothing: forwarded
    };
    // Type and number must both match: V with 5203716 gives the empty position whatever the
    // search, while E with the same number, or V with one more digit, is forwarded. For J with
    // 908172639 the search decides as well: "DEBITCARD" and even three blanks give the product,
    // but an empty or absent search is forwarded. Trimming the value before the test for emptiness
    // would change the blank case.
    const std::vector<Case> cases = {
        {"V", "5203716", std::nullopt, empty},        {"V", "5203716", "DEBITCARD", empty},
        {"E", "5203716", std::nullopt, std::nullopt}, {"V", "52037160", std::nullopt, std::nullopt},
        {"J", "908172639", "DEBITCARD", product},     {"J", "908172639", "   ", product},
        {"J", "908172639", "", std::nullopt},         {"J", "908172639", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Shows an absent search as "<absent>", which would otherwise look the same as the empty
        // one in a failure message.
        SCOPED_TRACE(c.idType + "/" + c.id + "/" + c.search.value_or("<absent>"));
        TestServer server([](const Seen&) {
            return Reply{answer(200, "OK", errorJson("ok", "200", "marrowgate"), "application/json")};
        });
        Front front(server.url(kPath));
        auto request = validRequest();
        request.customerPositionState->customerReference->customerIdType = c.idType;
        request.customerPositionState->customerReference->customerId = c.id;
        request.productReferenceSearch = c.search;
        framework::log::CaptureSink capture;
        const auto got = evaluate(front, request);
        EXPECT_EQ(got.status, 200u);
        // Without an expected body the channel must get the server's reply, recognisable by its
        // message "marrowgate". The request count below proves the other half: a built-in answer
        // never reaches the server.
        EXPECT_EQ(got.json, c.expected.value_or(errorJson("ok", "200", "marrowgate")));
        EXPECT_EQ(server.seen().size(), c.expected ? 0u : 1u);
        EXPECT_TRUE(capture.contains("[PRV RQ T-1: Llamando al servicio de marrowgate] {"));
    }
}

TEST(Forwarding, HeaderValuesWithLineBreaksOrNulFailBeforeSending) {
    for (const std::string& bad :
         {std::string("APP\r\nX-Injected: 1"), std::string("APP\nX"), std::string("APP\rX"), std::string("AP\0P", 4)}) {
        SCOPED_TRACE(bad);
        TestServer server(
            [](const Seen&) { return Reply{answer(200, "OK", errorJson("ok", "200", "m"), "application/json")}; });
        Front front(server.url(kPath));
        const auto got = evaluate(front, validRequest(), "T-1", bad);
        EXPECT_EQ(got.status, 503u);
        EXPECT_EQ(got.json, k503Url);
        EXPECT_TRUE(server.seen().empty());
    }
}

TEST(Forwarding, UnusableUrlIsRefusedWhenTheClientIsBuilt) {
    // The exception comes from the constructor, so a wrong setting shows up at construction and
    // not at the first evaluation.
    EXPECT_THROW(Front("not a url"), framework::client::InvalidClientUrl);
}
