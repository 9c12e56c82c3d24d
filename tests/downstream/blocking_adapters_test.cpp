// The five blocking POST adapters against a scripted service: the request
// they send, every kind of answer, and their log lines, one table row per
// service.
#include "fixture.hpp"

#include "marrowgate/infrastructure/client/accounts/adapter/customer_product_adapter.hpp"
#include "marrowgate/infrastructure/client/encodevalue/adapter/encode_value_adapter.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"
#include "marrowgate/infrastructure/client/servicestatus/adapter/service_status_adapter.hpp"
#include "marrowgate/infrastructure/client/userlogin/adapter/user_login_adapter.hpp"
#include "marrowgate/infrastructure/client/validateprofile/adapter/validate_profile_adapter.hpp"

#include <typeinfo>

namespace tests::clients {
namespace {

namespace mc = marrowgate::infrastructure::client;
namespace cmd = marrowgate::domain::command;
namespace ex = marrowgate::application::exception;
using framework::config::Config;
using mc::rest::fill;

// Used by the user login adapter alone. Its expected request body carries "CPROD", the eventCod
// given here, as sourceChannelCode; the other values do not appear in that body.
const marrowgate::infrastructure::config::RegisterSecurityConfig securityConfig{
    .eventCod = "CPROD", .bankCod = "01", .curCod = "BS", .sp = "spAPI_ConsultaProducto"};

// One service: how to call its adapter, what it sends, and its texts.
struct Service {
    // Ends up in the generated test name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    std::string name;
    // The middle part of the setting name, as in quarkus.rest-client.user-login.url.
    std::string key;
    std::string path;
    // Log category of the adapter, used to pick its lines out of everything captured.
    std::string category;
    // Runs the adapter once; the result as JSON.
    std::function<std::string(const Config&, const std::string& requestId)> call;
    // Compared as text, so member order and explicit nulls count.
    std::string sent;    // exact request body
    // Carries members the adapter does not know, such as "more" or "other", to show that they are
    // dropped without an error.
    std::string answer;  // a usable answer
    std::string mapped;  // its result as JSON
    // The texts fall into two groups. emptyText, serviceError and failureText are seen by the
    // caller in the exception; the rest are parts of log lines. htmlLine and httpLine each hold
    // two %s, filled with the status and then the detail, while serviceError and failureLine are
    // prefixes that the detail follows directly.
    std::string mapping, callLine, answerLine, emptyWarning, emptyText, htmlLine, httpLine, serviceError, failureLine,
        failureText;
    // True when a communication failure is raised as ServiceCommunicationException with its cause
    // attached; false when it is another GatewayServiceException without a cause.
    bool withCause = false;
    // True when the failure line shows the underlying failure with its type name, not just its
    // message.
    bool textForm = false;
};

// Each call closure builds a new adapter from the Config it is given, so no client survives from
// one call to the next and each table row can bring its own settings.
std::vector<Service> services() {
    return {
        {.name = "accounts",
         .key = "customer-accounts",
         .path = "/customer/accounts",
         .category = "infrastructure.client.accounts.adapter.CustomerProductAdapter",
         .call =
             [](const Config& c, const std::string& id) {
                 // The two accounts give the balance once as text and once as a number; both
                 // become JSON numbers, and "1500.50" keeps its last zero. The error members are
                 // expected as null although the answer fills them, and "extra" disappears.
                 mc::accounts::adapter::CustomerProductAdapter a(c);
                 // Members left unset here still go out, as null, and operator_ is sent under the
                 // name "operator".
                 return framework::json::write(a.execute({.rif = "V123", .bankCode = "01", .operator_ = "op"}, id));
             },
         .sent =
             R"({"rif":"V123","bankCode":"01","currencyCode":null,"status":null,"statusMe":null,"productCv":null,)"
             R"("product":null,"channel":null,"service":null,"operator":"op","phone":null,"affiliationStatus":null,)"
             R"("counterpartyAccount":null,"holder":null})",
         .answer =
             R"({"data":[{"cuenta":"0102","saldoDisponible":"1500.50","operator":"o","codeError":"E","descError":"D","extra":[1]},)"
             R"({"cuenta":"0103","saldoDisponible":1500.5}],"record":2})",
         .mapped =
             R"([{"banco":null,"cuenta":"0102","producto":null,"descProd":null,"claseCta":null,"tipoCta":null,)"
             R"("moneda":null,"saldoDisponible":1500.50,"estatus":null,"statusMe":null,"titular":null,"maximumPerDay":null,)"
             R"("maximumPerTransaction":null,"maximumPerMonth":null,"maximumMonthlyFee":null,"minimumPerTransaction":null,)"
             R"("operator":"o","phone":null,"channel":null,"service":null,"affiliationStatus":null,"codeError":null,"descError":null},)"
             R"({"banco":null,"cuenta":"0103","producto":null,"descProd":null,"claseCta":null,"tipoCta":null,)"
             R"("moneda":null,"saldoDisponible":1500.5,"estatus":null,"statusMe":null,"titular":null,"maximumPerDay":null,)"
             R"("maximumPerTransaction":null,"maximumPerMonth":null,"maximumMonthlyFee":null,"minimumPerTransaction":null,)"
             R"("operator":null,"phone":null,"channel":null,"service":null,"affiliationStatus":null,"codeError":null,"descError":null}])",
         .mapping = "Adaptador: Mapeando Command a DTO para thistlebay",
         .callLine = "Llamando al servicio de thistlebay",
         .answerLine = "Respuesta del servicio de thistlebay",
         .emptyWarning = "Respuesta invalida o nula del servicio de thistlebay",
         .emptyText = "Respuesta invalida del servicio externo de thistlebay",
         .htmlLine = "Error HTTP %s del servicio de thistlebay %s",
         .httpLine = "Error HTTP no manejado del servicio de thistlebay Status: %s. Body: %s",
         .serviceError = "Error en el servicio de thistlebay: ",
         .failureLine = "Error de comunicacion con el servicio de thistlebay: ",
         .failureText = "No se pudo comunicar con el servicio externo de thistlebay"},
        {.name = "status",
         .key = "get-service-status",
         .path = "/service/status",
         .category = "infrastructure.client.servicestatus.adapter.ServiceStatusAdapter",
         .call =
             [](const Config& c, const std::string& id) {
                 // The one id serves as applicationId, transactionId and request id, which is why
                 // the expected body repeats T1.
                 mc::servicestatus::adapter::ServiceStatusAdapter a(c);
                 return framework::json::write(
                     a.getServiceStatus({.applicationId = id,
                                         .transactionId = id,
                                         .bankService =
                                             marrowgate::domain::model::BankService{
                                                 .bankCode = "01", .serviceCode = "X", .eventCode = "Y"}},
                                        id));
             },
         .sent =
             R"({"applicationId":"T1","transactionId":"T1","bankService":{"bankCode":"01","serviceCode":"X","eventCode":"Y"}})",
         .answer = R"({"status":"I","more":true})",
         .mapped = R"({"status":"I"})",
         .mapping = "Adaptador: Mapeando Command a DTO para Service Status",
         .callLine = "Llamando al servicio de service status",
         .answerLine = "Respuesta del servicio de service status",
         .emptyWarning = "Respuesta invalida o nula del servicio de service status.",
         .emptyText = "Respuesta invalida del servicio externo de estado.",
         .htmlLine = "Error HTTP %s del servicio de service status. %s",
         .httpLine = "Error HTTP no manejado del servicio de service status. Status: %s. Body: %s",
         .serviceError = "Error en el servicio de service status: ",
         .failureLine = "Error de comunicacion con el servicio de estado: ",
         .failureText = "No se pudo comunicar con el servicio externo de service status",
         .withCause = true},
        {.name = "userLogin",
         .key = "user-login",
         .path = "/user/login/",
         .category = "infrastructure.client.userlogin.adapter.UserLoginAdapter",
         .call =
             [](const Config& c, const std::string& id) {
                 // The only adapter here that needs a second argument besides the Config. Its
                 // answer has a name on each of two levels, and the expected result takes only the
                 // inner one.
                 mc::userlogin::adapter::UserLoginAdapter a(c, securityConfig);
                 return framework::json::write(a.execute({.customerId = "123", .customerIdType = "V"}, id));
             },
         .sent =
             R"({"dataRequest":{"requestId":"T1","sourceChannelCode":"CPROD","dataUser":{"customerId":"123","customerIdType":"V"}}})",
         .answer =
             R"({"statusResponse":{"statusCode":"0","x":1},"dataResponse":{"usernameKvo":"A","dataUser":{"usernameKVOE":"C"}}})",
         .mapped = R"({"usernameKVOE":"C"})",
         .mapping = "Adaptador: Mapeando Command a DTO para la API privada de user login",
         .callLine = "Llamando al servicio de user login",
         .answerLine = "Respuesta del servicio de user login",
         .emptyWarning = "Respuesta invalida o nula del servicio de user login.",
         .emptyText = "La respuesta del servicio de user login fue nula.",
         .htmlLine = "Error HTTP %s del servicio de user login. %s",
         .httpLine = "Error HTTP no manejado del servicio de user login. Status: %s. Body: %s",
         .serviceError = "Error en el servicio de user login: ",
         .failureLine = "Error de comunicacion con el servicio de user login ",
         .failureText = "No se pudo comunicar con el servicio externo de user login",
         .withCause = true,
         .textForm = true},
        {.name = "encodeValue",
         .key = "encode-value",
         .path = "/security/encode",
         .category = "infrastructure.client.encodevalue.adapter.EncodeValueAdapter",
         .call =
             [](const Config& c, const std::string& id) {
                 // sApp goes out in lower case as "sapp", and the result is a bare JSON string
                 // rather than a record.
                 mc::encodevalue::adapter::EncodeValueAdapter a(c);
                 return framework::json::write(a.execute({.sApp = "user1"}, id));
             },
         .sent = R"({"sapp":"user1"})",
         .answer = R"({"pruebaResult":"abc","other":1})",
         .mapped = R"("abc")",
         .mapping = "Adaptador: Mapeando Command a DTO para Encode Value",
         .callLine = "Llamando al servicio de encode value",
         .answerLine = "Respuesta del servicio de encode value",
         .emptyWarning = "Respuesta invalida o nula del servicio de encode value",
         .emptyText = "Respuesta invalida del servicio externo de encode value",
         .htmlLine = "Error HTTP %s del servicio de encode value. %s",
         .httpLine = "Error HTTP no manejado del servicio de encode value. Status: %s. Body: %s",
         .serviceError = "Error en el servicio de encode value: ",
         .failureLine = "Error de comunicacion con el servicio de encode value: ",
         .failureText = "No se pudo comunicar con el servicio externo de encode value",
         .withCause = true,
         .textForm = true},
        {.name = "validateProfile",
         .key = "validate-profile",
         .path = "/security/profile/validate",
         .category = "infrastructure.client.validateprofile.adapter.ValidateProfileAdapter",
         .call =
             [](const Config& c, const std::string& id) {
                 // An absent ipAddress is sent as null and an empty hash as "", so the two stay
                 // distinct. The answer lacks errorMessage and errorCode, which come back as empty
                 // strings, while the nested data is passed on unchanged down to 0.0.
                 mc::validateprofile::adapter::ValidateProfileAdapter a(c);
                 return framework::json::write(
                     a.execute({.customerId = "V123", .ipAddress = std::nullopt, .hash = ""}, id));
             },
         .sent = R"({"customerId":"V123","ipAddress":null,"hash":""})",
         .answer =
             R"({"hasError":false,"data":{"ostrevo":{"respuesta":{"respuesta":{"stausu":0,"b":3000000000,"c":0.0}}}},"z":1})",
         .mapped =
             R"({"hasError":false,"errorMessage":"","errorCode":"","data":{"ostrevo":{"respuesta":{"respuesta":{"stausu":0,"b":3000000000,"c":0.0}}}}})",
         .mapping = "Adaptador: Mapeando Command a DTO para Validate Profile",
         .callLine = "Llamando al servicio de estado de validate profile",
         .answerLine = "Respuesta del servicio de estado de validate profile",
         .emptyWarning = "Respuesta invalida o nula del servicio de validate profile.",
         .emptyText = "Respuesta invalida del servicio externo de validate profile.",
         .htmlLine = "Error HTTP %s del servicio validate profile. %s",
         .httpLine = "Error HTTP no manejado del servicio de validate profile. Status: %s. Body: %s",
         .serviceError = "Error en el servicio de validate profile: ",
         .failureLine = "Error de comunicacion con el servicio de validate profile: ",
         .failureText = "No se pudo comunicar con el servicio externo de validate profile."},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Service.
// Without it a failing test would print the parameter as raw bytes.
void PrintTo(const Service& s, std::ostream* os) { *os << s.name; }

// Fixture already supplies the GoogleTest base class, so only the parameter interface is added.
// Each test runs with one Service as s, and the helpers build the expected lines from that row.
class BlockingAdapter : public Fixture, public ::testing::WithParamInterface<Service> {
protected:
    const Service& s = GetParam();

    std::string url() { return downstream.server().url(s.path); }
    // Keeps the lines of the adapter and of the logging filter, in the order captured. Lines from
    // other categories can't disturb the exact comparisons below.
    std::vector<std::string> adapterLines() { return lines({s.category, filterCategory}); }
    // The three lines that come before any answer: the mapping, the request body and the outbound
    // line. With an empty target the outbound line shows the scripted server's address; a caller
    // whose settings point elsewhere passes its own.
    std::vector<std::string> head(std::string target = {}) {
        return {"debug [PRV RQ: T1] " + s.mapping, "info [PRV RQ T1: " + s.callLine + "] " + s.sent,
                "info [T1] Peticion REST a: POST " + (target.empty() ? url() : target)};
    }
    // The failure the adapter raises for the current answer; fails the test when none.
    template <class E = ex::GatewayServiceException>
    std::pair<std::string, std::exception_ptr> failure(const Config& config) {
        try {
            s.call(config, "T1");
        } catch (const E& e) {
            // The cause is asked for only when E is GatewayServiceException, so the helper also
            // compiles for exception types that have no cause().
            if constexpr (std::is_same_v<E, ex::GatewayServiceException>) return {e.what(), e.cause()};
            return {e.what(), nullptr};
        }
        // Reached only when the call returned normally. The empty pair then lets the caller's
        // comparisons run on.
        ADD_FAILURE() << "no failure";
        return {};
    }
    // Takes the lines by value, so a fresh head() can be extended in place.
    std::vector<std::string> with(std::vector<std::string> lines, std::initializer_list<std::string> more) {
        lines.insert(lines.end(), more);
        return lines;
    }
};

// The full good path: exactly one request with the expected headers and body, then the mapped
// result and four log lines.
TEST_P(BlockingAdapter, SendsTheRecordWithBothHeadersAndMapsAUsableAnswer) {
    downstream.reply({.raw = answer(200, "OK", s.answer, "application/json")});
    const Config config = Config::of(settings(s.key, s.path));

    EXPECT_EQ(s.call(config, "T1"), s.mapped);

    const auto seen = downstream.server().seen();
    // Must stop the test here, since the checks below index the first request.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, s.path);
    EXPECT_EQ(seen[0].header("requestId"), "T1");
    EXPECT_EQ(seen[0].header("appId"), "MARROWGATE");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, s.sent);
    auto got = adapterLines();
    // Guards the range below, which takes the first three of the four lines.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3), head());
    // Checked only up to the opening brace, so the logged form of the answer itself is not fixed
    // by this test.
    EXPECT_TRUE(adapterLines().back().starts_with("info [PRV RS T1: " + s.answerLine + "] {"));
}

// A 204, a 200 with no body and a 200 holding the literal null are all treated alike. This is not
// a communication failure: the text is the service's own and no cause is attached.
TEST_P(BlockingAdapter, AnEmptyAnswerIsTheServiceOwnEmptyAnswerFailure) {
    const Config config = Config::of(settings(s.key, s.path));
    for (const std::string& raw : {answer(204, "No Content", ""), answer(200, "OK", "", "application/json"),
                                  answer(200, "OK", "null", "application/json")}) {
        SCOPED_TRACE(raw);
        // The comparison below is exact, so lines from the previous answer must go first.
        capture->clear();
        downstream.reply({.raw = raw});
        auto [message, cause] = failure(config);
        EXPECT_EQ(message, s.emptyText);
        EXPECT_EQ(cause, nullptr);
        // The answer line is still written, showing null, and the warning follows it.
        EXPECT_EQ(adapterLines(), with(head(), {"info [PRV RS T1: " + s.answerLine + "] null",
                                                "warning [ERROR: T1] " + s.emptyWarning}));
    }
}

// Covers answers that arrive but count as errors. They produce one error line in place of the
// answer line, and the same detail follows the service error text in the exception.
TEST_P(BlockingAdapter, ErrorAnswersGiveTheHttpLinesAndTheServiceErrorText) {
    const Config config = Config::of(settings(s.key, s.path));
    // The body has 6 + 1500 + 2 = 1508 characters, past the 1000 that are shown. The expected
    // detail is thus the 6 opening characters and 994 of the x.
    const std::string long_body = "{\"e\":\"" + std::string(1500, 'x') + "\"}";
    struct Row {
        std::string raw;
        std::string line;    // the error line after "[ERROR: T1] "
        std::string detail;  // what follows the service-error text
    };
    // Stands in for the body when a page is recognised as HTML, so the markup reaches neither the
    // log nor the caller.
    const std::string html = "Se recibio una respuesta HTML no esperada del servicio.";
    // The 502 page takes the HTML line, while the 404 sent as "TEXT/HTML" takes the ordinary line
    // and shows its body. For the last row and accounts, the filled line ends in "Status: 200.
    // Body: " with nothing after it.
    const std::vector<Row> rows{
        {answer(500, "Error", long_body, "application/json"), fill(s.httpLine, {"500", long_body.substr(0, 1000)}),
         long_body.substr(0, 1000)},
        {answer(502, "Bad Gateway", "<html>down</html>", "text/html; charset=UTF-8"), fill(s.htmlLine, {"502", html}),
         html},
        {answer(404, "Not Found", "<html/>", "TEXT/HTML"), fill(s.httpLine, {"404", "<html/>"}), "<html/>"},
        {answer(503, "Unavailable", ""), fill(s.httpLine, {"503", ""}), ""},
        // Not well-formed JSON below 400 counts as an error answer of status 200 without body.
        {answer(200, "OK", "{", "application/json"), fill(s.httpLine, {"200", ""}), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        capture->clear();
        downstream.reply({.raw = row.raw});
        auto [message, cause] = failure(config);
        EXPECT_EQ(message, s.serviceError + row.detail);
        EXPECT_EQ(cause, nullptr);
        // Nothing but the error line may follow the opening three, so an answer line here would
        // fail the test.
        EXPECT_EQ(adapterLines(), with(head(), {"error [ERROR: T1] " + row.line}));
    }
}

// Covers failures before, during and after the exchange, which must all end in the same failure
// text for the caller. Whether a cause comes with it depends on the service.
TEST_P(BlockingAdapter, NoUsableAnswerGivesTheFailureLineAndTheServiceFailure) {
    struct Row {
        std::string name;
        framework::config::Map settings;
        Reply reply;
        // Whether the request reaches the scripted server, not whether the adapter tried to send
        // it.
        bool sent;
        // Empty where the wording is not fixed; a search for an empty string succeeds on any
        // argument.
        std::string inLine;  // part of the failure argument
    };
    // Points at a port where nothing listens, so the connection is refused and the scripted server
    // sees nothing.
    auto refused = settings(s.key, s.path);
    refused["quarkus.rest-client." + s.key + ".url"] =
        "http://127.0.0.1:" + std::to_string(tests::support::closed_port()) + s.path;
    auto noAppId = settings(s.key, s.path);
    noAppId.erase("app.appId");
    // Two bodies sit close to cases tested above. Two spaces count as a communication failure,
    // whereas a body of no length is an empty answer. "[1]" is well-formed JSON of the wrong shape
    // and fails here, whereas the malformed "{" is reported as an error answer.
    const std::vector<Row> rows{
        {"refused", refused, {}, false, ""},
        {"time-out", settings(s.key, s.path), {.hold = true}, true, ""},
        {"closed early", settings(s.key, s.path), {.drop = true}, true, ""},
        {"blank body", settings(s.key, s.path), {.raw = answer(200, "OK", "  ", "application/json")}, true, ""},
        {"wrong shape", settings(s.key, s.path), {.raw = answer(200, "OK", "[1]", "application/json")}, true, ""},
        {"appId unset", noAppId, {}, false, "app.appId"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        capture->clear();
        downstream.reply(row.reply);
        // The server keeps its list of requests across rows, so each row counts only what it adds.
        const auto before = downstream.server().seen().size();
        const Config config = Config::of(row.settings);
        std::string message;
        std::exception_ptr cause;
        try {
            s.call(config, "T1");
            ADD_FAILURE() << "no failure";
        } catch (const ex::GatewayServiceException& e) {
            message = e.what();
            cause = e.cause();
            // Compares the exact dynamic type; the catch clause alone would accept either kind of
            // failure.
            EXPECT_EQ(typeid(e) == typeid(ex::ServiceCommunicationException), s.withCause);
        }
        // Called after the failure has been caught, so the held reply of the time-out row can't
        // let the call succeed.
        downstream.server().release();
        EXPECT_EQ(message, s.failureText);
        EXPECT_EQ(cause != nullptr, s.withCause);
        EXPECT_EQ(downstream.server().seen().size() - before, row.sent ? 1u : 0u);
        auto got = adapterLines();
        ASSERT_FALSE(got.empty());
        // The last line ends in text that varies with the failure, so it is taken off and checked
        // by its prefix. The lines before it are compared exactly.
        const std::string last = got.back();
        got.pop_back();
        // No request leaves without appId, so no outbound line either.
        auto expected = head(row.settings.at("quarkus.rest-client." + s.key + ".url"));
        // The refused row keeps its outbound line although nothing arrives at the server, because
        // that line is written before the connection is made.
        if (row.name == "appId unset") expected.pop_back();
        EXPECT_EQ(got, expected);
        const std::string prefix = "error [ERROR: T1] " + s.failureLine;
        ASSERT_TRUE(last.starts_with(prefix)) << last;
        // What remains after the fixed prefix is the description of the underlying failure.
        const std::string argument = last.substr(prefix.size());
        EXPECT_NE(argument.find(row.inLine), std::string::npos) << argument;
        // The text form names the failure's type first; the message alone does not.
        EXPECT_EQ(argument.find("::") != std::string::npos && argument.find(": ") != std::string::npos, s.textForm)
            << argument;
    }
}

// An unset address is a ConfigError that passes through unwrapped, unlike an unset appId, which is
// turned into the service's communication failure.
TEST_P(BlockingAdapter, AMissingUrlReachesTheCallerBeforeAnyLine) {
    auto values = settings(s.key, s.path);
    values.erase("quarkus.rest-client." + s.key + ".url");
    const Config config = Config::of(values);
    try {
        s.call(config, "T1");
        ADD_FAILURE() << "no failure";
    } catch (const framework::config::ConfigError& e) {
        // The message must name the full setting, so the reader of the error knows which one to
        // supply.
        EXPECT_NE(std::string(e.what()).find("quarkus.rest-client." + s.key + ".url"), std::string::npos);
    }
    // Not even the mapping line is written, so the address is looked up before the adapter starts
    // on the command.
    EXPECT_TRUE(adapterLines().empty());
}

// A missing id leaves the requestId header out altogether instead of sending it empty, and the
// call still goes through.
TEST_P(BlockingAdapter, WithoutTraceIdNoRequestIdHeaderGoesOutAndLinesShowNull) {
    // The id can come from the request context or from the argument of the call, so both are
    // emptied in this test.
    request.get<common::filter::TraceIdContext>().traceId.clear();
    downstream.reply({.raw = answer(200, "OK", s.answer, "application/json")});
    const Config config = Config::of(settings(s.key, s.path));
    s.call(config, "");
    const auto seen = downstream.server().seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].has("requestId"));
    const auto got = adapterLines();
    // At least three lines are needed because the checks below read the first and the third.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "debug [PRV RQ: null] " + s.mapping);
    EXPECT_EQ(got[2], "info [null] Peticion REST a: POST " + url());
}

// Runs each of the six tests above once for each of the five services, 30 in all. The name
// function makes them readable and easy to filter, with endings such as /accounts or /userLogin in
// place of a number.
INSTANTIATE_TEST_SUITE_P(Services, BlockingAdapter, ::testing::ValuesIn(services()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tests::clients
