// The one-time-password adapter: six path values, the status-only answer, the
// 403 rule, and no password in clear in any line or failure text.
#include "fixture.hpp"

#include "marrowgate/infrastructure/client/otp/adapter/otp_adapter.hpp"

namespace tests::clients {
namespace {

namespace ex = marrowgate::application::exception;
using framework::config::Config;
using marrowgate::domain::command::ValidateOtpCommand;
using marrowgate::infrastructure::client::otp::adapter::OtpAdapter;

// Lines are picked by exact category, so this text has to equal the one the adapter logs under;
// otherwise got() would lack the adapter's lines.
constexpr std::string_view category = "infrastructure.client.otp.adapter.OtpAdapter";
constexpr std::string_view base = "/security/otp/validate";
// Digits need no percent-encoding, so a plain search for this text would also find the password
// inside a logged URL.
const std::string password = "98765432";

// Six of these values become path segments. The seventh, domain, has a value found nowhere else in
// the request, so that the first test can show it is not sent.
ValidateOtpCommand command() {
    return {.otpToken = password,
            .appOrigen = "FIN1",
            .login = "jdoe",
            .ipAddress = "10.0.0.1",
            .canal = "2",
            .servicio = "APIFICACION",
            .domain = "osbp2p"};
}

// Sets one member of the command (the password is a Secret, the rest texts).
template <auto member>
void set(ValidateOtpCommand& command, const std::optional<std::string>& value) {
    // An absent value empties the member, which is how the refusal test removes a path value.
    command.*member = value;
}

// The base class is built first, so the scripted server already has its address when config is
// filled, and config stands before adapter because the adapter is built from it.
struct Otp : Fixture {
    Config config = Config::of(settings("otp", std::string(base)));
    OtpAdapter adapter{config};

    std::string uri(std::string_view segments) {
        return downstream.server().url(std::string(base)) + std::string(segments);
    }
    // The password shows as asterisks here, and domain is left out just as it is in the path.
    const std::string callLine =
        R"(info [PRV RQ T1: Llamando al servicio de validate otp] {"otpToken":"********","appOrigen":"FIN1","login":"jdoe","ipAddress":"10.0.0.1","canal":"2","servicio":"APIFICACION"})";
    // These lines come before the outcome whenever a request goes out: mapping, call, then the
    // filter's outbound line. Tests append one outcome line and compare the whole list, so an
    // extra or reordered line fails as well.
    std::vector<std::string> head() {
        return {"debug [PRV RQ: T1] Adaptador: Mapeando Command a DTO para la API privada de validate otp", callLine,
                "info [T1] Peticion REST a: GET " + uri("/********/FIN1/jdoe/10.0.0.1/2/APIFICACION")};
    }
    // Both categories are read together because the outbound line comes from the filter and its
    // place between the adapter's lines is part of what is checked.
    std::vector<std::string> got() { return lines({category, filterCategory}); }
    // No line at all shows the password.
    void expectNoPassword() {
        // Searches the lines of every category, not just the two that got() selects.
        for (const auto& line : capture->lines())
            EXPECT_EQ(line.message.find(password), std::string::npos) << line.message;
    }
};

TEST_F(Otp, SendsOneGetWithTheSixSegmentsAndReturnsStatusesBelow400) {
    for (int status : {200, 204, 302}) {
        SCOPED_TRACE(status);
        capture->clear();
        // The body sent with 200 is cut-off JSON on purpose: an adapter that tried to parse it
        // would fail, so success shows that the status alone decides.
        downstream.reply({.raw = answer(status, "X", status == 200 ? "{\"ignored\":" : "", "application/json")});
        const auto result = adapter.validateOtp(command(), "T1");
        EXPECT_EQ(result.status, status);
        auto expected = head();
        expected.push_back("info [PRV RS T1: Respuesta del servicio de otp] " + std::to_string(status));
        EXPECT_EQ(got(), expected);
        expectNoPassword();
    }
    // Clearing the capture does not clear the server's record, so the three requests add up here
    // and a repeated send for any status would break the count.
    const auto seen = downstream.server().seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "GET");
    // The service has to receive the real password; only the logged form of the same URL is
    // masked.
    EXPECT_EQ(seen[0].target, std::string(base) + "/98765432/FIN1/jdoe/10.0.0.1/2/APIFICACION");
    EXPECT_EQ(seen[0].header("requestId"), "T1");
    EXPECT_EQ(seen[0].header("appId"), "MARROWGATE");
    EXPECT_FALSE(seen[0].has("Content-Type"));
    EXPECT_EQ(seen[0].body, "");
    for (const auto& s : seen) EXPECT_EQ(s.target.find("osbp2p"), std::string::npos);
}

TEST_F(Otp, ValuesAreSegmentsOfTheirOwn) {
    auto c = command();
    // An empty text is a legal segment and leaves "//" in the path, so the later values keep their
    // positions. In "a/b%c" the slash becomes %2F and the percent sign %25, which keeps it one
    // segment.
    c.login = "";
    c.appOrigen = "a/b%c";
    downstream.reply({.raw = answer(200, "OK", "")});
    adapter.validateOtp(c, "T1");
    const auto seen = downstream.server().seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, std::string(base) + "/98765432/a%2Fb%25c//10.0.0.1/2/APIFICACION");
    // Index 2 is the outbound line, after mapping and call; it shows the encoded values as sent,
    // with only the password replaced.
    EXPECT_EQ(got()[2], "info [T1] Peticion REST a: GET " + uri("/********/a%2Fb%25c//10.0.0.1/2/APIFICACION"));
}

// The HTML body matters because the other error answers report HTML with a text of its own; for
// 403 the status is decisive before the body is looked at.
TEST_F(Otp, A403IsAnInvalidTokenWhateverItsBody) {
    downstream.reply({.raw = answer(403, "Forbidden", "<html>no</html>", "text/html")});
    try {
        adapter.validateOtp(command(), "T1");
        ADD_FAILURE() << "no failure";
    } catch (const ex::InvalidTokenException& e) {
        EXPECT_STREQ(e.what(), "Token inválido");
    }
    auto expected = head();
    expected.push_back("error [ERROR: T1] token ******** invalido, respuesta HTTP API privada de otp: 403");
    EXPECT_EQ(got(), expected);
}

TEST_F(Otp, OtherErrorAnswersAreGatewayFailures) {
    // Longer than the 1000 characters that are kept, so the row shows the cut both in the log line
    // and in the exception's message.
    const std::string long_body(1500, 'y');
    struct Row {
        std::string raw, line, message;
    };
    // The first row has a charset after the media type, so HTML must be recognised without
    // comparing the whole header value. The 404 row has no body, which leaves both texts ending
    // right after their label.
    const std::vector<Row> rows{
        {answer(502, "Bad", "<p>", "text/html; charset=UTF-8"),
         "Error HTTP 502 del servicio de otp. Se recibio una respuesta HTML no esperada del servicio.",
         "Error en el servicio de otp: Se recibio una respuesta HTML no esperada del servicio."},
        {answer(500, "Error", long_body, "application/json"),
         "Error HTTP no manejado del servicio de otp. Status: 500. Body: " + long_body.substr(0, 1000),
         "Error en el servicio de otp: " + long_body.substr(0, 1000)},
        {answer(404, "Not Found", ""),
         "Error HTTP no manejado del servicio de otp. Status: 404. Body: ", "Error en el servicio de otp: "},
        // A service echoing the path does not bring the password back into a line.
        {answer(400, "Bad", "bad path /98765432/FIN1", "text/plain"),
         "Error HTTP no manejado del servicio de otp. Status: 400. Body: bad path /********/FIN1",
         "Error en el servicio de otp: bad path /********/FIN1"},
    };
    for (const auto& row : rows) {
        // The first 40 characters are enough to name the answer and keep the long body out of the
        // test output.
        SCOPED_TRACE(row.raw.substr(0, 40));
        capture->clear();
        downstream.reply({.raw = row.raw});
        try {
            adapter.validateOtp(command(), "T1");
            ADD_FAILURE() << "no failure";
        } catch (const ex::GatewayServiceException& e) {
            EXPECT_EQ(e.what(), row.message);
            // The service did answer, so there is no underlying exception to carry.
            EXPECT_EQ(e.cause(), nullptr);
        }
        auto expected = head();
        expected.push_back("error [ERROR: T1] " + row.line);
        EXPECT_EQ(got(), expected);
        expectNoPassword();
    }
}

// In a URL "." and ".." are dot segments that normalisation removes: ".." in place of the password
// would turn /validate/../FIN1 into /FIN1 and shift the path. They are refused like absent values,
// whereas an empty text is accepted.
TEST_F(Otp, AbsentAndDotValuesAreRefusedBeforeSending) {
    using Member = void (*)(ValidateOtpCommand&, const std::optional<std::string>&);
    struct Row {
        // Each instantiation of set has this same signature, so the table can hold one plain
        // function pointer per member.
        Member member;
        std::optional<std::string> value;
        std::string name;
    };
    const std::vector<Row> rows{
        {&set<&ValidateOtpCommand::appOrigen>, std::nullopt, "appOrigen"},
        {&set<&ValidateOtpCommand::ipAddress>, std::nullopt, "ipAddress"},
        {&set<&ValidateOtpCommand::otpToken>, std::nullopt, "otpToken"},
        {&set<&ValidateOtpCommand::otpToken>, ".", "otpToken"},
        {&set<&ValidateOtpCommand::otpToken>, "..", "otpToken"},
        {&set<&ValidateOtpCommand::login>, "..", "login"},
        {&set<&ValidateOtpCommand::servicio>, ".", "servicio"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + "=" + row.value.value_or("absent"));
        capture->clear();
        auto c = command();
        row.member(c, row.value);
        try {
            adapter.validateOtp(c, "T1");
            ADD_FAILURE() << "no failure";
        } catch (const ex::GatewayServiceException& e) {
            EXPECT_STREQ(e.what(), "No se pudo comunicar con el servicio externo de otp.");
            // The reason is found in the log line only; the exception carries none.
            EXPECT_EQ(e.cause(), nullptr);
        }
        const auto lines = got();
        ASSERT_EQ(lines.size(), 3u);  // no outbound line: nothing was sent
        // The line gives the failure's type and the name of the offending member. The wording
        // after the name is left open.
        const std::string prefix = "error [ERROR: T1] Error de comunicacion con el servicio de otp "
                                   "marrowgate::infrastructure::client::rest::PathValueError: The path value " +
                                   row.name;
        EXPECT_TRUE(lines[2].starts_with(prefix)) << lines[2];
    }
    // The server's record is not cleared between rows, so this one check covers the whole table.
    EXPECT_TRUE(downstream.server().seen().empty());
}

// Covers two ways of getting no answer: a closed port refuses the connection, and a held reply
// outlasts the fixture's read timeout of 400.
TEST_F(Otp, NoAnswerIsAGatewayFailureWithoutThePassword) {
    auto values = settings("otp", std::string(base));
    const std::string refusedUrl =
        "http://127.0.0.1:" + std::to_string(tests::support::closed_port()) + std::string(base);
    // Only the copied settings change, so adapter still points at the scripted service while
    // refused points at the closed port.
    values["quarkus.rest-client.otp.url"] = refusedUrl;
    const Config refusedConfig = Config::of(values);
    OtpAdapter refused(refusedConfig);
    downstream.reply({.hold = true});
    for (auto* a : {&refused, &adapter}) {
        capture->clear();
        try {
            a->validateOtp(command(), "T1");
            ADD_FAILURE() << "no failure";
        } catch (const ex::GatewayServiceException& e) {
            EXPECT_STREQ(e.what(), "No se pudo comunicar con el servicio externo de otp.");
        }
        const auto lines = got();
        // One line more than for a refused path value, since here the request was attempted and
        // the outbound line was written before the failure.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_TRUE(lines[3].starts_with("error [ERROR: T1] Error de comunicacion con el servicio de otp "
                                         "marrowgate::infrastructure::client::rest::ExchangeError: "))
            << lines[3];
        expectNoPassword();
    }
    // Ends the hold set above before the fixture is taken down.
    downstream.server().release();
}

}  // namespace
}  // namespace tests::clients
