// What the downstream services receive from the real program, the security
// trace sent without waiting, and the one-time password kept out of the log.
#include "tests/evaluation/fixture.hpp"

#include <gmock/gmock.h>

#include <regex>
#include <thread>

namespace tests::evaluation {
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;

class Received : public EvaluationTest {};

TEST_F(Received, EachServiceGetsItsRequest) {
    // The header name differs from the USRSTANDIN that user-login answers, so the bodies and paths
    // below show which of the two the program used at each step.
    Call call{.user = "HDRUSER"};
    ASSERT_EQ(Marrowgate::standard().evaluate(call).status, 200);
    const std::string& id = call.requestId;
    const auto trace = await_received("register-security", id);

    // One row per blocking service. The body is compared as text rather than as parsed JSON, so
    // member order and spacing count as well.
    struct Expected {
        std::string service;
        std::string method;
        std::string path;
        std::string body;  // exact text
    };
    // The customer's type and number travel apart to user-login ("V" and "12345678") but joined to
    // the profile and accounts services ("V12345678"). The last two segments of the otp path
    // follow the app.otp.channel and app.otp.servicio settings.
    const std::vector<Expected> expected = {
        {"get-service-status", "POST", "/service/status",
         R"({"applicationId":")" + id + R"(","transactionId":")" + id +
             R"(","bankService":{"bankCode":"01","serviceCode":"P2PVUEL","eventCode":"APIFI"}})"},
        {"user-login", "POST", "/user/login/",
         R"({"dataRequest":{"requestId":")" + id +
             R"(","sourceChannelCode":"CPROD","dataUser":{"customerId":"12345678","customerIdType":"V"}}})"},
        {"encode-value", "POST", "/security/encode", R"({"sapp":"USRSTANDIN"})"},
        {"otp", "GET", "/security/otp/validate/" + std::string(kOtp) + "/FINTECH01/USRSTANDIN/10.1.2.3/2/APIFICACION",
         ""},
        {"validate-profile", "POST", "/security/profile/validate",
         R"({"customerId":"V12345678","ipAddress":"10.1.2.3","hash":"VVNSU1RBTkRJTg=="})"},
        {"customer-accounts", "POST", "/customer/accounts",
         R"({"rif":"V12345678","bankCode":"","currencyCode":"","status":"ACTBSUSD","statusMe":"","productCv":"CVFL",)"
         R"("product":"","channel":"","service":"","operator":"","phone":"","affiliationStatus":"","counterpartyAccount":"",)"
         R"("holder":"TIT"})"},
    };
    // Exactly one request per service is required, so a repeated call fails the test just as a
    // missing one does.
    for (const auto& e : expected) {
        const auto seen = received(e.service, id);
        ASSERT_EQ(seen.size(), 1u) << e.service;
        const auto& r = seen[0];
        EXPECT_EQ(r.method, e.method) << e.service;
        EXPECT_EQ(r.path, e.path) << e.service;
        EXPECT_EQ(r.body, e.body) << e.service;
        EXPECT_EQ(r.header("appId"), "MARROWGATE") << e.service;
        // The otp request is a GET with an empty body, so no content type is asked of it.
        if (e.method == "POST") {
            EXPECT_THAT(r.header("Content-Type").value_or(""), HasSubstr("application/json")) << e.service;
        }
    }

    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].method, "POST");
    EXPECT_EQ(trace[0].path, "/register-security/save");
    // Unlike the six blocking calls above, the trace must go out without the appId header.
    EXPECT_FALSE(trace[0].header("appId").has_value());
    const auto sent = json::parse(trace[0].body).as_object();
    std::vector<std::string> members;
    for (const auto& m : sent) members.emplace_back(m.key());
    // A parsed Boost.JSON object keeps its members in document order, so this fixes both the set
    // of names and their sequence. An added, dropped or moved member fails here, even if its value
    // is null.
    EXPECT_EQ(members, (std::vector<std::string>{
                           "codBan",        "codMon",          "codEve",         "codEve2",         "login",
                           "fecHor",        "nacCli",          "cedRifCli",      "tipoProductoCli", "tipoProductoBen",
                           "productoCli",   "codEmpresa",      "nacBen",         "cedBen",          "nombreBen",
                           "productoBen",   "monto",           "referencia",     "nroDePago",       "desPago",
                           "objeto",        "tipoRespuesta",   "msgRespuesta",   "tiempoRespuesta", "codFintech",
                           "cedRifFintech", "tipoDispositivo", "desDispositivo", "ipCli",           "sp"}));
    EXPECT_EQ(sent.at("codBan"), "01");
    EXPECT_EQ(sent.at("codMon"), "BS");
    EXPECT_EQ(sent.at("codEve"), "CPROD");
    EXPECT_EQ(sent.at("codEve2"), "CPROD");
    EXPECT_EQ(sent.at("login"), "USRSTANDIN");  // the user-login answer, not the header
    // regex_match needs the whole text to fit: exactly three digits of milliseconds and the offset
    // written as +00:00. A time ending in "Z" would not pass.
    EXPECT_TRUE(std::regex_match(std::string(sent.at("fecHor").as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00)")))
        << sent.at("fecHor");
    EXPECT_EQ(sent.at("nacCli"), "V");
    // The id is expected as a JSON number here, although user-login receives it as a string.
    EXPECT_EQ(sent.at("cedRifCli"), 12345678);
    EXPECT_EQ(sent.at("tipoRespuesta"), 200);
    EXPECT_EQ(sent.at("msgRespuesta"), "Operacion exitosa");
    EXPECT_TRUE(sent.at("tiempoRespuesta").is_int64());
    EXPECT_GE(sent.at("tiempoRespuesta").as_int64(), 0);
    EXPECT_EQ(sent.at("codFintech"), "FINTECH01");
    EXPECT_EQ(sent.at("tipoDispositivo"), "MOBILE");
    EXPECT_EQ(sent.at("desDispositivo"), "Android 14");
    EXPECT_EQ(sent.at("ipCli"), "10.1.2.3");
    EXPECT_EQ(sent.at("sp"), "spAPI_ConsultaProducto");
    // Members without a value are sent as null, not left out; at() would throw if the key were
    // missing.
    for (const char* absent : {"tipoProductoCli", "monto", "referencia", "cedRifFintech", "objeto"})
        EXPECT_TRUE(sent.at(absent).is_null()) << absent;
}

// Without the user-login step the header's user name (or the customer id) is encoded.
TEST_F(Received, EncodedNameWithoutUserLogin) {
    // The rules switch on two steps only, and the call selects them through its appId. Without
    // getUserLogin nothing replaces the user name the request came with.
    store_app({.name = "NOLOGIN", .rules = only_steps({"encodeValue", "validateProfile"})});
    struct Case {
        std::optional<std::string> user;
        std::string encoded;
    };
    // With a header name, that name is encoded as it is. Without one, the customer's type and
    // number are joined, giving "V12345678".
    for (const auto& c : {Case{"HDRUSER", R"({"sapp":"HDRUSER"})"}, Case{std::nullopt, R"({"sapp":"V12345678"})"}}) {
        Call call{.appId = "NOLOGIN", .user = c.user};
        ASSERT_EQ(Marrowgate::standard().evaluate(call).status, 200);
        const auto seen = received("encode-value", call.requestId);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].body, c.encoded);
        EXPECT_TRUE(received("user-login", call.requestId).empty());
        // The trace carries the name the pipeline left.
        const auto trace = await_received("register-security", call.requestId);
        ASSERT_EQ(trace.size(), 1u);
        // The fallback repeats the encoded case: HDRUSER when the header was set, V12345678 when
        // it was not.
        EXPECT_EQ(json::parse(trace[0].body).at("login"), json::string(c.user.value_or("V12345678")));
    }
}

// The one-time password travels as one path segment, escaped; "." and ".."
// are refused before anything is sent.
TEST_F(Received, OtpPathValues) {
    struct Case {
        std::string otp;
        int http;
        std::string target;  // as received; "" when nothing may be sent
    };
    // A slash must become %2F or it would split the segment in two. The percent sign is escaped as
    // well: "%41" goes out as "%2541", since unescaped it would be read as "A". A single space is
    // still a value and is sent.
    const std::vector<Case> cases = {
        {"12/3 4", 200, "/security/otp/validate/12%2F3%204/FINTECH01/USRSTANDIN/10.1.2.3/2/APIFICACION"},
        {"%41", 200, "/security/otp/validate/%2541/FINTECH01/USRSTANDIN/10.1.2.3/2/APIFICACION"},
        {" ", 200, "/security/otp/validate/%20/FINTECH01/USRSTANDIN/10.1.2.3/2/APIFICACION"},
        {".", 503, ""},
        {"..", 503, ""},
    };
    for (const auto& c : cases) {
        Call call{.otp = c.otp};
        const auto answer = Marrowgate::standard().evaluate(call);
        EXPECT_EQ(answer.status, c.http) << c.otp << answer.body;
        const auto seen = received("otp", call.requestId);
        if (c.target.empty()) {
            EXPECT_TRUE(seen.empty()) << c.otp;
            // The refusal has to show up as exactly one communication error for this request,
            // which ties the 503 to the otp step.
            EXPECT_EQ(Marrowgate::standard()
                          .await_lines("[ERROR: " + call.requestId + "] Error de comunicacion con el servicio de otp ")
                          .size(),
                      1u)
                << c.otp;
        } else {
            ASSERT_EQ(seen.size(), 1u) << c.otp;
            EXPECT_EQ(seen[0].target, c.target);
            // The target is the raw text, while the path is decoded. The prefix
            // "/security/otp/validate/" has 23 characters, so for "%41" the first 23 + 3 + 1 = 27
            // characters must be the prefix, the password as typed and a slash.
            EXPECT_EQ(seen[0].path.substr(0, 23 + c.otp.size() + 1), "/security/otp/validate/" + c.otp + "/");
        }
    }
}

// A missing fintech header leaves a path value absent: nothing is sent.
TEST_F(Received, OtpWithoutFintechHeaderIsNotSent) {
    Call call{.fintechId = std::nullopt};
    const auto answer = Marrowgate::standard().evaluate(call);
    EXPECT_EQ(answer.status, 503) << answer.body;
    EXPECT_TRUE(received("otp", call.requestId).empty());
    // The encode request did go out, so the evaluation got past that step and did not fail at the
    // start.
    EXPECT_FALSE(received("encode-value", call.requestId).empty());
}

// The answer does not wait for the trace service.
TEST_F(Received, TraceIsSentWithoutWaiting) {
    // The trace service answers late; the evaluation must not wait for it
    // (the margin is wide: sanitizer builds on a busy machine are slow).
    standin().script("register-security", {.delayMs = 3000});
    Call call;
    // The clock starts after the delay is scripted and covers the evaluation alone. Waiting for
    // the trace would take at least 3000 ms, beyond the 2500 ms limit below.
    const auto started = std::chrono::steady_clock::now();
    const auto answer = Marrowgate::standard().evaluate(call);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(answer.status, 200);
    EXPECT_LT(took, 2500ms);
    EXPECT_EQ(await_received("register-security", call.requestId).size(), 1u);
    // Arrival of the request does not prove that its late answer was handled. This line is written
    // only after the 3 second delay, hence the longer wait of 8 seconds.
    EXPECT_TRUE(Marrowgate::standard().wait_output(
        "[PRV RS: " + call.requestId + "] Traza de seguridad registrada. Status: 200", 8s));
}

// The trace service's own statuses only reach its log line.
TEST_F(Received, TraceStatusOnlyLogged) {
    // None of these statuses may change the 200 of the evaluation. The 302 is expected in the log
    // as it came, not as the result of following a redirect.
    for (int status : {201, 204, 302}) {
        standin().script("register-security", {.status = status, .body = "", .contentType = ""});
        Call call;
        ASSERT_EQ(Marrowgate::standard().evaluate(call).status, 200);
        EXPECT_TRUE(Marrowgate::standard().wait_output(
            "[PRV RS: " + call.requestId + "] Traza de seguridad registrada. Status: " + std::to_string(status), 3s))
            << status;
    }
}

// Every flow that handles the one-time password; no line of the program shows it.
TEST_F(Received, OtpNeverLoggedInClear) {
    auto& mg = Marrowgate::standard();
    // An empty service name stands for the flow with nothing scripted. The others make the otp
    // service refuse, fail, answer in html mode or close, or make the later profile step fail.
    const std::vector<std::pair<std::string, support::StandinScript>> flows = {
        {"", {}},
        {"otp", {.status = 403}},
        {"otp", {.status = 500, .body = R"({"e":"x"})", .contentType = "application/json"}},
        {"otp", {.mode = "html"}},
        {"otp", {.mode = "close"}},
        {"validate-profile", {.status = 500}},
    };
    for (const auto& [service, script] : flows) {
        // Clears the previous flow's script, so each round has only its own failure.
        standin().reset();
        if (!service.empty()) standin().script(service, script);
        Call call;
        const auto answer = mg.evaluate(call);
        // The flows end in different statuses, so only the presence of one is checked; the point
        // is that the answer body does not repeat the password.
        EXPECT_NE(answer.status, 0);
        EXPECT_EQ(answer.body.find(kOtp), std::string::npos) << answer.body;
    }
    standin().reset();
    Call cached{.otp = std::string(kOtp)};
    ASSERT_EQ(mg.evaluate(cached).status, 200);
    // Trace lines can be written after the answer has returned, and a line that must not appear
    // cannot be awaited, so a fixed pause comes before the output is read.
    std::this_thread::sleep_for(200ms);  // trace callbacks
    const auto out = mg.output();
    EXPECT_EQ(count(out, kOtp), 0u) << testing::PrintToString(mg.lines(std::string(kOtp)));
    // A count of zero would also hold if the password's place were never logged. Finding the mask
    // shows that such lines were written with the value hidden.
    EXPECT_GT(count(out, "******"), 0u);
    // The password still reaches its service in clear.
    EXPECT_EQ(received("otp", cached.requestId).at(0).path.find(std::string("/") + std::string(kOtp) + "/"), 22u);
}

}  // namespace
}  // namespace tests::evaluation

namespace tests::evaluation {
namespace {

// The trace carries the customer id as a 32-bit number; any other id is not traced.
struct CustomerIdCase {
    std::string id;
    // Empty means that no trace may be sent for this id.
    std::optional<std::int64_t> traced;
    // GoogleTest prints the parameter through this operator; the quotes keep the empty id and
    // inner spaces visible.
    friend std::ostream& operator<<(std::ostream& out, const CustomerIdCase& c) { return out << "'" << c.id << "'"; }
};

class TraceCustomerId : public EvaluationTest, public ::testing::WithParamInterface<CustomerIdCase> {};

TEST_P(TraceCustomerId, TracedOnlyAsANumber) {
    Call call{.id = GetParam().id};
    auto& mg = Marrowgate::standard();
    const auto answer = mg.evaluate(call);
    // Holds for every id in the list: one that cannot be traced still gets a normal answer.
    ASSERT_EQ(answer.status, 200) << answer.body;
    if (GetParam().traced) {
        const auto trace = await_received("register-security", call.requestId);
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(boost::json::parse(trace[0].body).at("cedRifCli"), *GetParam().traced);
        EXPECT_EQ(boost::json::parse(trace[0].body).at("nacCli"), "V");
    } else {
        EXPECT_EQ(mg.await_lines("[ERROR: " + call.requestId +
                                 "] Error al preparar la llamada para registrar la traza de seguridad: ")
                      .size(),
                  1u);
        // The error line comes first, then a short pause gives a wrongly sent trace time to arrive
        // before its absence is checked.
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(received("register-security", call.requestId).empty());
    }
}

// Signs and leading zeros are accepted, so "0012345" becomes 12345. 2147483647 is the largest
// signed 32-bit value and one more is rejected. "12 34" and "1.5" begin with digits, which shows
// that the whole text must be a number.
INSTANTIATE_TEST_SUITE_P(Evaluation, TraceCustomerId,
                         ::testing::Values(CustomerIdCase{"0012345", 12345}, CustomerIdCase{"-5", -5},
                                           CustomerIdCase{"+7", 7}, CustomerIdCase{"2147483647", 2147483647},
                                           CustomerIdCase{"2147483648", std::nullopt},
                                           CustomerIdCase{"12 34", std::nullopt}, CustomerIdCase{"1.5", std::nullopt},
                                           CustomerIdCase{"", std::nullopt}));

}  // namespace
}  // namespace tests::evaluation

namespace tests::evaluation {
namespace {

// A rejected profile is traced with its status code and message, and the
// trace's time covers the whole request.
TEST_F(EvaluationTest, RejectedProfileTraceCarriesTheAnswer) {
    // The rejection comes from hasError in the body, with no failing HTTP status scripted. The 250
    // ms delay gives the traced time a known lower bound.
    standin().script("validate-profile", {.body = R"({"hasError":true,"data":null})", .delayMs = 250});
    Call call{.fintechId = std::nullopt, .otp = std::nullopt};
    // The otp step is left out of the rules, so a call without password and fintech header can
    // still reach the profile check.
    store_app({.name = "NOOTPRULE",
               .rules = only_steps({"serviceStatus", "getUserLogin", "encodeValue", "validateProfile"})});
    call.appId = "NOOTPRULE";
    const auto answer = Marrowgate::standard().evaluate(call);
    ASSERT_EQ(answer.status, 401) << answer.body;
    const auto trace = await_received("register-security", call.requestId);
    ASSERT_EQ(trace.size(), 1u);
    const auto sent = boost::json::parse(trace[0].body);
    EXPECT_EQ(sent.at("tipoRespuesta"), 401);
    EXPECT_EQ(sent.at("msgRespuesta"), "VRN01 - Fallo en la validación del perfil del cliente");
    EXPECT_TRUE(sent.at("codFintech").is_null());  // no fintech header: still traced
    // A time measured only after the profile step would fall below the scripted 250 ms.
    EXPECT_GE(sent.at("tiempoRespuesta").as_int64(), 250);
    EXPECT_EQ(sent.at("login"), "USRSTANDIN");
}

}  // namespace
}  // namespace tests::evaluation
