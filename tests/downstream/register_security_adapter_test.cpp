// The security trace: started on the calling thread, answered on an event
// loop, only ever logged; nothing reaches the caller.
#include "fixture.hpp"

#include "marrowgate/infrastructure/client/registersecurity/adapter/register_security_adapter.hpp"

#include "framework/net/event_loops.hpp"

#include <thread>

namespace tests::clients {
namespace {

using framework::config::Config;
using marrowgate::domain::command::RegisterSecurityCommand;
using marrowgate::infrastructure::client::registersecurity::adapter::RegisterSecurityAdapter;

constexpr std::string_view category = "infrastructure.client.registersecurity.adapter.RegisterSecurityAdapter";
// These values fill the fixed part of the record: bankCod becomes codBan, curCod becomes codMon,
// eventCod goes into both codEve and codEve2, and sp is sent as it stands.
const marrowgate::infrastructure::config::RegisterSecurityConfig group{
    .eventCod = "CPROD", .bankCod = "01", .curCod = "BS", .sp = "spAPI_ConsultaProducto"};

// 2025-06-01T14:03:27.123Z
const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1748786607123));

// Members left unset here appear as null in the expected body. The sp given here must not appear
// there, because the configured one is sent in its place.
RegisterSecurityCommand command() {
    return {.login = "jdoe",
            .fecHor = when,
            .nacCli = "V",
            .cedRifCli = 5203716,
            .monto = 12.5,
            .tipoRespuesta = 200,
            .msgRespuesta = "OK",
            .tiempoRespuesta = 15,
            .codFintech = "F1",
            .tipoDispositivo = "M",
            .desDispositivo = "phone",
            .ipCli = "1.2.3.4",
            .sp = "not-sent"};
}

// The date is inserted as raw JSON, because the log line shows a number and the sent body a quoted
// text; the caller supplies any quotes. The result is compared as one string, so the order of the
// keys counts, and so do the nulls.
std::string body(std::string_view fecHor) {
    return R"({"codBan":"01","codMon":"BS","codEve":"CPROD","codEve2":"CPROD","login":"jdoe","fecHor":)" +
           std::string(fecHor) +
           R"(,"nacCli":"V","cedRifCli":5203716,"tipoProductoCli":null,"tipoProductoBen":null,"productoCli":null,)"
           R"("codEmpresa":null,"nacBen":null,"cedBen":null,"nombreBen":null,"productoBen":null,"monto":12.5,)"
           R"("referencia":null,"nroDePago":null,"desPago":null,"objeto":null,"tipoRespuesta":200,"msgRespuesta":"OK",)"
           R"("tiempoRespuesta":15,"codFintech":"F1","cedRifFintech":null,"tipoDispositivo":"M","desDispositivo":"phone",)"
           R"("ipCli":"1.2.3.4","sp":"spAPI_ConsultaProducto"})";
}

struct Trace : Fixture {
    framework::net::EventLoops loops{{.threads = 2}};
    // The base sets the log level and the trace id before the loops start, so both are in place
    // when the first call is made.
    void SetUp() override {
        Fixture::SetUp();
        loops.start();
    }
    void TearDown() override {
        // Held replies are released first so that the loops are not stopped while the service is
        // still withholding an answer. The base comes last because it puts the log level back.
        downstream.server().release();
        loops.stop();
        Fixture::TearDown();
    }
    // The adapter's line written after the call returned (on an event loop).
    std::optional<framework::log::CaptureSink::Line> outcome() {
        // Polls up to 500 times with 10 ms between tries, about five seconds, and then gives
        // nothing, so a lost line fails the test instead of hanging it. The two prefixes leave out
        // the mapping and call lines, which start with "[PRV RQ". The first match wins, so the
        // capture has to be cleared between calls.
        for (int i = 0; i < 500; ++i) {
            for (const auto& line : capture->lines(category))
                if (line.message.starts_with("[PRV RS") || line.message.starts_with("[ERROR")) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // The logged record has the date as epoch milliseconds, unlike the body that is sent.
    const std::vector<std::string> head() {
        return {"debug [PRV RQ: T1] Adaptador: Mapeando Command a DTO para register security",
                "info [PRV RQ T1: Llamando al servicio de register security (asincrono)] " + body("1748786607123"),
                "info [T1] Peticion REST a: POST " + downstream.server().url("/register-security/save")};
    }
};

TEST_F(Trace, SendsTheRecordWithoutAppIdAndLogsTheStatusLaterOnAnEventLoop) {
    // With the answer held, no status line can be written yet, so the check right after the call
    // sees exactly the three opening lines.
    downstream.reply({.raw = answer(201, "Created", "whatever"), .hold = true});
    const Config config = Config::of(settings("register-security", "/register-security/save"));
    RegisterSecurityAdapter adapter(config, loops, group);

    adapter.writeTrace(command(), "T1");
    // Returned while the service still holds its answer.
    EXPECT_EQ(lines({category, filterCategory}), head());
    // Waits until the request has arrived before the answer is let go, which shows that the call
    // returned without needing the answer.
    ASSERT_TRUE(downstream.server().wait_seen(1));
    downstream.server().release();

    const auto line = outcome();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, spdlog::level::info);
    EXPECT_EQ(line->message, "[PRV RS: T1] Traza de seguridad registrada. Status: 201");
    // The test runs on the calling thread, so a different thread name shows that the outcome was
    // written elsewhere.
    EXPECT_NE(line->thread, framework::log::thread_name());

    const auto seen = downstream.server().seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/register-security/save");
    EXPECT_EQ(seen[0].header("requestId"), "T1");
    // The settings do contain an app id, so its absence here is the adapter's choice and not a gap
    // in the configuration.
    EXPECT_FALSE(seen[0].has("appId"));
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // The same instant as 1748786607123 in the log, now as quoted text with milliseconds and a
    // numeric offset.
    EXPECT_EQ(seen[0].body, body("\"2025-06-01T14:03:27.123+00:00\""));
}

TEST_F(Trace, EveryOutcomeIsOneLineAndNothingReachesTheCaller) {
    // Longer than the 1000 characters kept in the log line, so the "400 long" row shows the cut.
    const std::string long_body(5000, 'z');
    struct Row {
        std::string name;
        Reply reply;
        spdlog::level::level_enum level;
        std::string message;  // whole line, or its start for failures with a description after it
        // True where the exchange itself failed: the line then goes on with the failure's type and
        // description, and only its start can be compared.
        bool attached;
    };
    // The 302 row gives a Location that must not be followed, since the expected line reports 302
    // itself. The last two rows get no answer at all: one reply is held past the read timeout, the
    // other is dropped.
    const std::vector<Row> rows{
        {"204",
         {.raw = answer(204, "No Content", "")},
         spdlog::level::info,
         "[PRV RS: T1] Traza de seguridad registrada. Status: 204",
         false},
        {"302",
         {.raw = answer(302, "Found", "", std::nullopt, "Location: http://127.0.0.1:1/x\r\n")},
         spdlog::level::info,
         "[PRV RS: T1] Traza de seguridad registrada. Status: 302",
         false},
        {"500 html",
         {.raw = answer(500, "Error", "<html/>", "text/html; charset=UTF-8")},
         spdlog::level::err,
         "[ERROR: T1] Error HTTP 500 del servicio de register security. Se recibio una respuesta HTML no esperada del "
         "servicio.",
         false},
        {"400 long",
         {.raw = answer(400, "Bad", long_body, "application/json")},
         spdlog::level::err,
         "[ERROR: T1] Error HTTP no manejado del servicio de register security. Status: 400. Body: " +
             long_body.substr(0, 1000),
         false},
        {"400 empty",
         {.raw = answer(400, "Bad", "")},
         spdlog::level::err,
         "[ERROR: T1] Error HTTP no manejado del servicio de register security. Status: 400. Body: ",
         false},
        {"no answer in time",
         {.hold = true},
         spdlog::level::err,
         "[ERROR: T1] Error de comunicacion con el servicio de register security: ",
         true},
        {"closed",
         {.drop = true},
         spdlog::level::err,
         "[ERROR: T1] Error de comunicacion con el servicio de register security: ",
         true},
    };
    const Config config = Config::of(settings("register-security", "/register-security/save"));
    // One adapter serves all rows, so the table also shows that an error answer does not spoil the
    // next call.
    RegisterSecurityAdapter adapter(config, loops, group);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // outcome() returns the first match, so a line left over from the previous row would be
        // taken for this one's.
        capture->clear();
        downstream.reply(row.reply);
        EXPECT_NO_THROW(adapter.writeTrace(command(), "T1"));
        // Waiting here also keeps the next row from changing the scripted reply while this request
        // is still under way.
        const auto line = outcome();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->level, row.level);
        if (row.attached) {
            EXPECT_TRUE(line->message.starts_with(row.message)) << line->message;
            // The failure is attached: its type follows the line.
            EXPECT_NE(line->message.find("\nmarrowgate::infrastructure::client::rest::ExchangeError: "),
                      std::string::npos)
                << line->message;
        } else {
            EXPECT_EQ(line->message, row.message);
        }
        // The filter's outbound line has its own category and is not counted.
        EXPECT_EQ(capture->lines(category).size(), 3u);  // mapping, call, outcome
    }
}

TEST_F(Trace, AClientThatCannotBeMadeIsLoggedAndTheCallerGoesOn) {
    struct Row {
        std::string name;
        std::optional<std::string> url;
        // Text that the line must contain besides its prefix. It is empty for "refused", where the
        // search then matches any line.
        std::string inLine;
    };
    const std::vector<Row> rows{
        {"unset", std::nullopt, "quarkus.rest-client.register-security.url"},
        {"not a URL", "::nope", "not a valid URL"},
        {"refused", "http://127.0.0.1:" + std::to_string(tests::support::closed_port()) + "/x", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        capture->clear();
        // Built by hand instead of through settings(), which would fill in the URL; the "unset"
        // row needs the key to be absent.
        framework::config::Map values{{"app.appId", "MARROWGATE"}};
        if (row.url) values["quarkus.rest-client.register-security.url"] = *row.url;
        const Config config = Config::of(values);
        // Construction must succeed even with an unusable URL, since the problem is expected as a
        // log line of the call. The adapter lives for one row, and outcome() waits for its line
        // before it goes.
        RegisterSecurityAdapter adapter(config, loops, group);
        EXPECT_NO_THROW(adapter.writeTrace(command(), "T1"));
        const auto line = outcome();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->level, spdlog::level::err);
        // A refused connection happens after the client was made, so it is logged as a
        // communication failure; an unset or malformed URL already fails while the call is
        // prepared.
        const std::string prefix =
            row.name == "refused" ? "[ERROR: T1] Error de comunicacion con el servicio de register security: "
                                  : "[ERROR: T1] Error al preparar la llamada para registrar la traza de seguridad: ";
        EXPECT_TRUE(line->message.starts_with(prefix)) << line->message;
        EXPECT_NE(line->message.find(row.inLine), std::string::npos) << line->message;
    }
}

}  // namespace
}  // namespace tests::clients
