// Each downstream fault through the real program: refused connection, an
// answer slower than the client's time-out, 500 with a JSON body, an HTML
// error page, malformed JSON, an empty body and the body null. The answer is
// the one of the error table; each service logs its own line.
#include "tests/evaluation/fixture.hpp"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <thread>

namespace tests::evaluation {
namespace {

namespace json = boost::json;

// `Blank` is a 200 answer of three spaces and `WrongShape` a valid JSON array; both are kept apart
// from `Empty` because most services log them differently.
enum class Fault { Refused, Slow, Json500, Html, Malformed, Empty, Null, Closed, Redirect, Blank, WrongShape };

// Gives the second half of the test names, so two faults must not share a text. The switch has no
// default; the final return serves only a value outside the enumeration.
std::string_view name_of(Fault f) {
    switch (f) {
        case Fault::Refused: return "Refused";
        case Fault::Slow: return "Slow";
        case Fault::Json500: return "Json500";
        case Fault::Html: return "Html";
        case Fault::Malformed: return "Malformed";
        case Fault::Empty: return "Empty";
        case Fault::Null: return "Null";
        case Fault::Closed: return "Closed";
        case Fault::Redirect: return "Redirect";
        case Fault::Blank: return "Blank";
        case Fault::WrongShape: return "WrongShape";
    }
    return "?";
}

constexpr std::string_view kErrorBody = R"({"error":"fallo interno","code":"E500"})";
// Short, to keep the slow cases quick. The delay scripted for them is four times as long, 1200 ms,
// so the time-out comes first by a wide margin.
constexpr int kReadTimeoutMs = 300;

// One service with one fault, and what has to follow: the status of the answer and the log line of
// that service.
struct FaultCase {
    std::string service;
    Fault fault;
    int http;               // 503: the "503-URL" answer; 401: "VRN07"; 200: the evaluation goes on
    std::string line;       // the service's own log line, after "[ERROR: <id>] " unless `plain`
    bool lineEnds = false;  // the line ends with `line`
    bool plain = false;     // a line without the error prefix
    friend std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
        return out << c.service << "/" << name_of(c.fault);
    }
};

// The blocking services in pipeline order, with their texts.
struct ServiceTexts {
    std::string service;
    std::string htmlLine;     // "Error HTTP 500 ..." up to the detail
    std::string httpLine;     // "Error HTTP no manejado ..." up to the status
    std::string emptyLine;    // the empty-answer warning
    std::string failureLine;  // up to the failure's text
};

// Replaces the body in the line of an HTML error page, so the markup itself is not logged.
const std::string kHtmlDetail = "Se recibio una respuesta HTML no esperada del servicio.";

// Builds eleven cases for each of seven services, 77 in all: six services that can stop the
// evaluation, and the trace, which cannot.
std::vector<FaultCase> fault_cases() {
    // The texts differ in small ways between services, such as a colon or a full stop that is
    // there or not, and are matched exactly. The one-time password has no empty-answer text
    // because its cases never use one.
    const std::vector<ServiceTexts> services = {
        {"get-service-status", "Error HTTP 500 del servicio de service status. ",
         "Error HTTP no manejado del servicio de service status. Status: ",
         "Respuesta invalida o nula del servicio de service status.",
         "Error de comunicacion con el servicio de estado: "},
        {"user-login", "Error HTTP 500 del servicio de user login. ",
         "Error HTTP no manejado del servicio de user login. Status: ",
         "Respuesta invalida o nula del servicio de user login.",
         "Error de comunicacion con el servicio de user login "},
        {"encode-value", "Error HTTP 500 del servicio de encode value. ",
         "Error HTTP no manejado del servicio de encode value. Status: ",
         "Respuesta invalida o nula del servicio de encode value",
         "Error de comunicacion con el servicio de encode value: "},
        {"otp", "Error HTTP 500 del servicio de otp. ", "Error HTTP no manejado del servicio de otp. Status: ", "",
         "Error de comunicacion con el servicio de otp "},
        {"validate-profile", "Error HTTP 500 del servicio validate profile. ",
         "Error HTTP no manejado del servicio de validate profile. Status: ",
         "Respuesta invalida o nula del servicio de validate profile.",
         "Error de comunicacion con el servicio de validate profile: "},
        {"customer-accounts", "Error HTTP 500 del servicio de thistlebay ",
         "Error HTTP no manejado del servicio de thistlebay Status: ",
         "Respuesta invalida o nula del servicio de thistlebay",
         "Error de comunicacion con el servicio de thistlebay: "},
    };
    std::vector<FaultCase> cases;
    for (const auto& s : services) {
        const bool otp = s.service == "otp";
        cases.push_back({s.service, Fault::Refused, 503, s.failureLine});
        cases.push_back({s.service, Fault::Slow, 503, s.failureLine});
        // The line must end with the body, so nothing may be logged after it.
        cases.push_back({s.service, Fault::Json500, 503, s.httpLine + "500. Body: " + std::string(kErrorBody), true});
        cases.push_back({s.service, Fault::Html, 503, s.htmlLine + kHtmlDetail, true});
        cases.push_back({s.service, Fault::Closed, 503, s.failureLine});
        if (otp) {
            // Only the status of a one-time-password answer counts: 200 is a valid code, any other not.
            for (Fault f : {Fault::Malformed, Fault::Empty, Fault::Null, Fault::Blank, Fault::WrongShape})
                cases.push_back({s.service, f, 200, "[PRV RS {id}: Respuesta del servicio de otp] 200", true, true});
            cases.push_back(
                {s.service, Fault::Redirect, 401, "[PRV RS {id}: Respuesta del servicio de otp] 302", true, true});
        } else {
            // Malformed JSON arrives with status 200 and is reported through the unhandled-status
            // line. That line must end right after `Body: `, so the unreadable text is not shown.
            cases.push_back({s.service, Fault::Malformed, 503, s.httpLine + "200. Body: ", true});
            cases.push_back({s.service, Fault::Empty, 503, s.emptyLine, true});
            cases.push_back({s.service, Fault::Null, 503, s.emptyLine, true});
            cases.push_back({s.service, Fault::Redirect, 503, s.emptyLine, true});  // not followed: no body
            // Three spaces are not an empty body: they go to the parser and end as a communication
            // failure, unlike the empty-answer warning above.
            cases.push_back({s.service, Fault::Blank, 503, s.failureLine});
            cases.push_back({s.service, Fault::WrongShape, 503, s.failureLine});
        }
    }
    // The trace never changes the answer; only its own lines tell.
    const std::string trace = "register-security";
    // For the trace the expected status is 200 throughout, because the customer's answer does not
    // depend on it.
    cases.push_back({trace, Fault::Refused, 200, "Error de comunicacion con el servicio de register security: "});
    cases.push_back({trace, Fault::Slow, 200, "Error de comunicacion con el servicio de register security: "});
    cases.push_back(
        {trace, Fault::Json500, 200,
         "Error HTTP no manejado del servicio de register security. Status: 500. Body: " + std::string(kErrorBody),
         true});
    cases.push_back(
        {trace, Fault::Html, 200, "Error HTTP 500 del servicio de register security. " + kHtmlDetail, true});
    cases.push_back({trace, Fault::Closed, 200, "Error de comunicacion con el servicio de register security: "});
    // The content of the trace's reply does not count: once it has status 200 it is logged as
    // registered. The redirect below is registered as well, with its own status.
    for (Fault f : {Fault::Malformed, Fault::Empty, Fault::Null, Fault::Blank, Fault::WrongShape})
        cases.push_back({trace, f, 200, "[PRV RS: {id}] Traza de seguridad registrada. Status: 200", true, true});
    cases.push_back(
        {trace, Fault::Redirect, 200, "[PRV RS: {id}] Traza de seguridad registrada. Status: 302", true, true});
    return cases;
}

// Puts the request id into an expected line, which can be done only once the call exists.
std::string with_id(std::string text, const std::string& id) {
    // The search starts again from the front after each replacement, so the id itself must not
    // contain `{id}` or the loop would not end. Four is the length of that marker.
    for (auto at = text.find("{id}"); at != std::string::npos; at = text.find("{id}")) text.replace(at, 4, id);
    return text;
}

// One marrowgate per settings set: the refused cases each point one client at
// a closed port; the slow cases share one with short read time-outs.
const Marrowgate& instance_for(const FaultCase& c) {
    // Filled on first use and kept until the program ends, so the returned reference stays valid.
    // Tests that skip the refused cases start none of these.
    static std::map<std::string, std::unique_ptr<Marrowgate>> refused;
    if (c.fault == Fault::Refused) {
        auto& slot = refused[c.service];
        if (!slot) {
            const std::string url =
                "http://127.0.0.1:" + std::to_string(closed_port()) +
                std::string(backends().standin.url(c.service)).substr(backends().standin.base_url().size());
            slot = std::make_unique<Marrowgate>(
                std::map<std::string, std::string>{{"quarkus.rest-client." + c.service + ".url", url}});
        }
        return *slot;
    }
    if (c.fault == Fault::Slow) {
        // A function-local static: the program starts at the first slow case and is shared by the
        // later ones.
        static Marrowgate slow([] {
            std::map<std::string, std::string> settings;
            // All clients get the short time-out, not just the one under test, so that a single
            // instance can serve the slow case of whichever service comes next.
            for (const auto& k : tools::downstream_standin::contracts)
                settings["quarkus.rest-client." + std::string(k.key) + ".read-timeout"] =
                    std::to_string(kReadTimeoutMs);
            return settings;
        }());
        return slow;
    }
    return Marrowgate::standard();
}

support::StandinScript script_for(Fault f) {
    switch (f) {
        case Fault::Slow: return {.delayMs = 4 * kReadTimeoutMs};
        case Fault::Json500: return {.status = 500, .body = std::string(kErrorBody), .contentType = "application/json"};
        case Fault::Html: return {.mode = "html"};
        case Fault::Malformed: return {.mode = "malformed"};
        case Fault::Empty: return {.mode = "empty"};
        case Fault::Null: return {.mode = "null"};
        case Fault::Closed: return {.mode = "close"};
        // The reply carries the redirect status and no body; what a service makes of it depends on
        // whether it looks at the body.
        case Fault::Redirect: return {.status = 302, .mode = "empty"};
        case Fault::Blank: return {.body = "   "};
        case Fault::WrongShape: return {.body = "[1,2]"};
        case Fault::Refused: break;
    }
    return {};
}

class DownstreamFaults : public EvaluationTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownstreamFaults, AnswerAndServiceLine) {
    const auto& c = GetParam();
    // Instance first, then script, then call: the fault has to be in place before the evaluation
    // begins.
    const auto& mg = instance_for(c);
    if (c.fault != Fault::Refused) standin().script(c.service, script_for(c.fault));
    Call call;
    const auto answer = mg.evaluate(call);
    ASSERT_EQ(answer.status, c.http) << answer.body;
    const auto block = answer.json().at("statusResponse");
    if (c.http == 503) {
        // The block is compared as a whole, so a detail of the downstream failure added to it
        // would be noticed. The extra parentheses keep the macro from splitting the braces at
        // their commas.
        EXPECT_EQ(block, (json::object{{"status", "error"},
                                       {"statusCode", "503"},
                                       {"message", "Incidencia con la resolución de CI"},
                                       {"traceId", call.requestId}}));
        EXPECT_FALSE(answer.json().as_object().contains("customerPositionState"));
        // Besides the service's own line, the failure must also be logged by the handler that
        // builds the 503 answer.
        EXPECT_TRUE(mg.wait_output("[ERROR: " + call.requestId +
                                   "] Error de backend no manejado que llego al GlobalExceptionHandler"));
    } else if (c.http == 401) {
        EXPECT_EQ(block.at("statusCode"), "VRN07");
    } else {
        EXPECT_EQ(block.at("statusCode"), "200");
        // The evaluation went on to the end: all five accounts are in the answer despite the
        // fault.
        EXPECT_EQ(answer.json().at("customerPositionState").at("record"), 5);
    }

    // A plain line brings its own `{id}` marker; any other gets the error prefix with the id in
    // front.
    const std::string expected =
        with_id(c.plain ? c.line : "[ERROR: " + call.requestId + "] " + c.line, call.requestId);
    // Waits up to three seconds, since the line may be written after the answer, as can happen
    // with the trace. It is an assertion because the check of the line's end needs the line.
    ASSERT_TRUE(mg.wait_output(expected, 3s)) << expected << "\n" << testing::PrintToString(mg.lines(call.requestId));
    if (c.lineEnds) {
        bool ends = false;
        // One matching line with the right end is enough. The sizes are compared first: without
        // that, a shorter line would make the subtraction wrap round and `compare` throw.
        for (const auto& line : mg.lines(expected))
            ends = ends || (line.size() >= expected.size() &&
                            line.compare(line.size() - expected.size(), expected.size(), expected) == 0);
        EXPECT_TRUE(ends) << testing::PrintToString(mg.lines(expected));
    }

    // No line shows the one-time password, whatever the failure's text holds.
    EXPECT_EQ(count(mg.output(), kOtp), 0u) << mg.shown(std::string(kOtp));

    if (c.http != 200) {
        // The pipeline stopped at the failing service: nothing after it, no trace.
        std::this_thread::sleep_for(100ms);
        // Read after a short pause, so that a request sent wrongly after the failure has time to
        // arrive and be seen.
        std::vector<std::string> reached;
        for (const auto& r : standin().requests())
            if (r.header("requestId") == call.requestId) reached.push_back(r.service);
        // The refused client calls a closed port, so its service must be missing from the list.
        // The list may even be empty, as when the very first service is the refused one.
        if (c.fault == Fault::Refused) {
            EXPECT_TRUE(std::find(reached.begin(), reached.end(), c.service) == reached.end());
        } else {
            ASSERT_FALSE(reached.empty());
            // The failing service is the last one reached: had the pipeline gone on, a later
            // service would stand here.
            EXPECT_EQ(reached.back(), c.service);
        }
        EXPECT_TRUE(std::find(reached.begin(), reached.end(), "register-security") == reached.end());
        // Checked for 503 only; the 401 answer of the one-time password makes no statement about
        // the final tasks.
        if (c.http == 503) {
            EXPECT_TRUE(mg.lines("[PRV RQ: " + call.requestId + "] Ejecutando tareas finales").empty());
        }
    }
}

// GoogleTest accepts letters, digits and underscores in these names, so the dashes of the service
// are replaced: `user-login` with `Slow` becomes `user_login_Slow`.
INSTANTIATE_TEST_SUITE_P(Evaluation, DownstreamFaults, ::testing::ValuesIn(fault_cases()), [](const auto& info) {
    std::string name = info.param.service + "_" + std::string(name_of(info.param.fault));
    for (auto& ch : name)
        if (ch == '-') ch = '_';
    return name;
});

// An answer slower than the time-out: the request ends after the time-out, not
// after the service's delay.
TEST_F(EvaluationTest, SlowServiceEndsAtTheReadTimeout) {
    // The case serves only to pick the instance with short time-outs; its status and its empty
    // line are not looked at.
    const auto& mg = instance_for({"validate-profile", Fault::Slow, 503, ""});
    // Ten times the read time-out, far enough from it to tell the two apart by the clock.
    standin().script("validate-profile", {.delayMs = 3000});
    Call call;
    // A steady clock, so that a change of the system time cannot spoil the measurement.
    const auto started = std::chrono::steady_clock::now();
    const auto answer = mg.evaluate(call);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answer.status, 503);
    // The limit lies between both times: waiting for the service would take at least 3000 ms,
    // while the time-out of 300 ms leaves 2200 ms for the rest of the pipeline on a busy machine.
    EXPECT_LT(took, 2500ms);
}

// A 500 answer's body longer than 1000 characters is cut in the line.
TEST_F(EvaluationTest, LongErrorBodyIsCutInTheLine) {
    // The body has 1508 characters, six before the run of `x` and two after it, so the cut falls
    // inside the run and the closing quote and brace are lost.
    const std::string body = "{\"e\":\"" + std::string(1500, 'x') + "\"}";
    standin().script("encode-value", {.status = 500, .body = body, .contentType = "application/json"});
    Call call;
    auto& mg = Marrowgate::standard();
    ASSERT_EQ(mg.evaluate(call).status, 503);
    const auto lines = mg.await_lines("[ERROR: " + call.requestId +
                                      "] Error HTTP no manejado del servicio de encode value. Status: 500. Body: ");
    ASSERT_EQ(lines.size(), 1u);
    // The line has to end exactly at the thousandth character, which also rules out a mark such as
    // dots after the cut.
    EXPECT_TRUE(lines[0].ends_with("Body: " + body.substr(0, 1000))) << lines[0];
}

}  // namespace
}  // namespace tests::evaluation

namespace tests::evaluation {
namespace {

// Only a content type holding "text/html" (as written) makes an error page;
// any other error answer shows its body, cut to 1000 characters.
struct ErrorPageCase {
    std::string name;
    std::string service;
    // Status, body and content type are set freely here, where the fault cases use fixed
    // combinations.
    support::StandinScript script;
    int http;
    std::string line;  // the whole end of the service's line
    friend std::ostream& operator<<(std::ostream& out, const ErrorPageCase& c) { return out << c.name; }
};

class ErrorPages : public EvaluationTest, public ::testing::WithParamInterface<ErrorPageCase> {};

TEST_P(ErrorPages, LineOfTheService) {
    const auto& c = GetParam();
    standin().script(c.service, c.script);
    auto& mg = Marrowgate::standard();
    Call call;
    EXPECT_EQ(mg.evaluate(call).status, c.http);
    const std::string prefix = "[ERROR: " + call.requestId + "] ";
    // Searches by the first 40 characters of the text only. If the rest is wrong, the line is
    // still found and the next check can print it.
    const auto lines = mg.await_lines(prefix + c.line.substr(0, 40));
    ASSERT_EQ(lines.size(), 1u) << mg.shown(call.requestId);
    EXPECT_TRUE(lines[0].ends_with(prefix + c.line)) << lines[0];
}

// Five times the limit, and of one letter, so a line cut too late or too early differs only in
// length.
const std::string kLong(5000, 'y');

// `TEXT/HTML` in capitals is no page, so its body is shown. A charset after `text/html` still
// makes one, even though that body is JSON: the type decides and not the content. Without body or
// type the line ends after `Body: `. The trace case keeps its 200 answer, and its 5000 characters
// are cut to 1000.
INSTANTIATE_TEST_SUITE_P(
    Evaluation, ErrorPages,
    ::testing::Values(
        ErrorPageCase{"UpperCaseHtmlTypeIsNoPage",
                      "customer-accounts",
                      {.status = 502, .body = "<p>caido</p>", .contentType = "TEXT/HTML"},
                      503,
                      "Error HTTP no manejado del servicio de thistlebay Status: 502. Body: <p>caido</p>"},
        ErrorPageCase{
            "HtmlWithCharsetIsAPage",
            "user-login",
            {.status = 404, .body = "{\"json\":\"really\"}", .contentType = "text/html; charset=ISO-8859-1"},
            503,
            "Error HTTP 404 del servicio de user login. Se recibio una respuesta HTML no esperada del servicio."},
        ErrorPageCase{"EmptyErrorBodyWithoutType",
                      "get-service-status",
                      {.status = 503, .body = "", .contentType = ""},
                      503,
                      "Error HTTP no manejado del servicio de service status. Status: 503. Body: "},
        ErrorPageCase{
            "TraceLongBodyIsCut",
            "register-security",
            {.status = 400, .body = kLong, .contentType = "text/plain"},
            200,
            "Error HTTP no manejado del servicio de register security. Status: 400. Body: " + kLong.substr(0, 1000)}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tests::evaluation
