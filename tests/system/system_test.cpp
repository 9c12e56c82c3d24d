// The whole system: the real fennelport in front of the real marrowgate, with
// the downstream stand-in and throwaway PostgreSQL and Redis. One set of
// servers per suite; tests that stop one of them start it again.
#include "framework/json/json.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/servers.hpp"
#include "tests/support/standin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tests::support::Process;
using tests::support::StandinScript;

// The one-time password of every evaluation here: it must reach the OTP
// service in clear and never show in a log line.
constexpr std::string_view kToken = "90817263";
// Looked for together with its key, so a match proves that the body line was logged with the field
// masked. Checking only that the clear password is absent would also pass if the body were not
// logged at all.
constexpr std::string_view kMaskedToken = R"("tokenIdentificationCode":"********")";

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up later,
// when the tables or rows it should have made are needed.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file of marrowgate's database folder, without psql's include lines.
std::string databaseScript(const std::string& name) {
    // TEST_SOURCE_DIR is fixed when the test is built, so the scripts are found whatever folder
    // the test is started from.
    std::istringstream in(readFile(std::filesystem::path(TEST_SOURCE_DIR) / "config/marrowgate/db" / name));
    std::string out, line;
    // \ir is a command of the psql program, not SQL, so the server would refuse it. Only lines
    // that begin with it are dropped; an indented one would stay. The files those lines name are
    // not read here, so the caller has to run each script it needs, in order.
    while (std::getline(in, line))
        if (line.rfind("\\ir ", 0) != 0) out += line + "\n";
    return out;
}

// Every check off, and items that fit no customer, with no "all".
constexpr const char* kNoItemApplication = R"(
INSERT INTO application_config (app_name, api_name, type, event, encryption_data, configuration)
VALUES ('SIN_ITEM', 'marrowgate', 'external', 'CPROD', true,
  '{"validationRules": {"serviceStatus": false, "getUserLogin": false, "encodeValue": false,
                        "validateOtp": false, "validateProfile": false},
    "aliases": {"J": "J"},
    "configuration": {"OTRA_J": {"cacheable": false, "bankCode": "01"}}}');
)";

struct Evaluation {
    std::string traceId;
    std::string appId = "MARROWGATE";
    std::string customerIdType = "J";
    std::string customerId = "123456789";
    std::string deviceIp = "127.0.0.1";
    std::optional<std::string> productReferenceSearch;
    std::optional<std::string> fintechId = "FIN01";  // the customerReferenceFintechId header
};

// Values are pasted into the JSON without escaping, so a quote or backslash in a field would break
// the body.
std::string bodyOf(const Evaluation& e) {
    std::string body = R"({"customerPositionState":{"customerReference":{"customerIdType":")" + e.customerIdType +
                       R"(","customerId":")" + e.customerId + R"("}},)" +
                       R"("device":{"deviceType":"Mobile","deviceDescription":"Pixel 8","deviceIp":")" + e.deviceIp +
                       R"(","deviceSessionReference":"prueba"},)" +
                       R"("tokenAssignmentInstance":{"tokenIdentificationCode":")" + std::string(kToken) + "\"}";
    // An unset reference leaves the key out altogether, while a value of blanks still sends it.
    // The built-in answer for a product reference depends on that difference.
    if (e.productReferenceSearch) body += R"(,"productReferenceSearch":")" + *e.productReferenceSearch + "\"";
    return body + "}";
}

struct Answer {
    unsigned status = 0;  // 0: no answer within the client's read time-out
    std::string body;
};

// One evaluation as a channel sends it; the 5 s read time-out is far below
// fennelport's own time-outs, so a hung call shows as no answer.
Answer evaluate(unsigned short port, const Evaluation& e) {
    const std::string body = bodyOf(e);
    tests::support::RawClient client(port, 5s);
    // The head is written by hand so that a header can be truly absent: with fintechId unset the
    // whole line is left out, not sent empty. Content-Length is the size in bytes of the body
    // built above, and the empty line before the body ends the headers.
    client.send("POST /customer/position/evaluate HTTP/1.1\r\nHost: test\r\nContent-Type: application/json\r\n"
                "requestId: " +
                e.traceId + "\r\nappId: " + e.appId + "\r\n" +
                (e.fintechId ? "customerReferenceFintechId: " + *e.fintechId + "\r\n" : std::string()) +
                "customerReferenceUser: usuario1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
    // No answer becomes the default Answer with status 0, which equals no expected status, so the
    // caller's status check fails instead of the helper.
    auto answer = client.read();
    if (!answer) return {};
    return {answer->result_int(), answer->body()};
}

// Bodies are compared as text, so the order of the keys here is part of what the tests check.
std::string errorBody(const std::string& code, const std::string& message, const std::string& traceId) {
    return R"({"statusResponse":{"status":"error","statusCode":")" + code + R"(","message":")" + message +
           R"(","traceId":")" + traceId + R"("}})";
}

// The stand-in's five accounts as marrowgate answers them: numbers masked,
// balances as the accounts service wrote them.
std::string productsAnswer(const std::string& traceId) {
    // Written as literal text because the comparison is of bytes, not of parsed JSON: a balance
    // such as 1234.50 that went through a number type and came back as 1234.5 would be equal as a
    // number but fails here.
    return R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Operacion exitosa","traceId":")" +
           traceId +
           R"("},"customerPositionState":{"record":5,"bankingProducts":[)"
           R"({"productNumber":"0102************2345","productType":"CTE","balance":1234.50,"currency":"VES"},)"
           R"({"productNumber":"0102************7890","productType":"AHO","balance":0.00,"currency":"VES"},)"
           R"({"productNumber":"********************","productType":"CTE","balance":98765.43,"currency":"USD"},)"
           R"({"productNumber":"0102************3579","productType":"AHO","balance":15.75,"currency":"EUR"},)"
           R"({"productNumber":"********************","productType":"CTE","balance":1000000.00,"currency":"USD"}]}})";
}

// Expected in two situations: when marrowgate reports a failed downstream call, and when
// fennelport cannot reach marrowgate at all. The channel cannot tell them apart by this body.
const std::string kGatewayMessage = "Incidencia con la resolución de CI";

// The process id keeps two runs of the tests at the same time out of each other's folders. An
// existing folder is not an error, which a restarted marrowgate relies on, as it gets the same one
// again.
std::string workingDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

class System : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pg_ = std::make_unique<tests::support::PostgresServer>();
        pg_->execute(databaseScript("schema.sql"));
        pg_->execute(databaseScript("demo.sql"));
        pg_->execute(kNoItemApplication);
        redis_ = std::make_unique<tests::support::RedisServer>();
        standin_ = std::make_unique<tests::support::Standin>();
        // Kept while marrowgate is stopped: fennelport's URL names it.
        marrowgatePort_ = std::make_unique<tests::support::ReservedPort>();
        // A failed ASSERT in startMarrowgate returns from that function only, so the set-up goes
        // on from here and the failure is reported beside whatever follows from it.
        startMarrowgate();
        front_ = std::make_unique<Process>(
            FENNELPORT_BIN, std::vector<std::string>{},
            std::map<std::string, std::string>{
                {"PATH", "/usr/bin:/bin"},
                {"QUARKUS_HTTP_PORT", "0"},
                {"QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL",
                 "http://127.0.0.1:" + std::to_string(marrowgatePort_->number()) + "/customer/position/evaluate"}},
            workingDir("system-fp"));
        // Fennelport was given port 0, so the system picks a free one and the number is known only
        // once it listens; reading the port before this wait would be too early.
        ASSERT_TRUE(front_->wait_listening(15s)) << front_->output();
        frontPort_ = front_->port();
    }
    // Callers go before the servers they call, so neither program loses a service while it still
    // runs. Resetting an empty pointer does nothing, which covers a set-up that stopped half-way.
    static void TearDownTestSuite() {
        front_.reset();
        marrowgate_.reset();
        marrowgatePort_.reset();
        standin_.reset();
        redis_.reset();
        pg_.reset();
    }
    // Scripts and recorded calls of the test before are dropped here. The logs of the two programs
    // and marrowgate's cached configurations are kept from test to test, so a test must not count
    // on an empty log or a cold cache.
    void SetUp() override {
        ASSERT_TRUE(front_ && marrowgate_) << "the system did not start";
        standin_->reset();
        standin_->clear_requests();
    }

    // Every rule of the demo configuration on; the maintenance window always
    // open, so the service-status call is made at any hour.
    static void startMarrowgate() {
        auto args = standin_->marrowgate_settings();
        args.push_back("-Dapp.account-client.availability.schedule.begin=00:00:00");
        args.push_back("-Dapp.account-client.availability.schedule.finish=00:00:00");
        // The new Process is built before the assignment destroys the old one, and both would use
        // the same reserved port. On a restart the old program must therefore have exited before
        // this function is called.
        marrowgate_ = std::make_unique<Process>(
            MARROWGATE_BIN, args,
            std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"},
                                               {"QUARKUS_HTTP_PORT", std::to_string(marrowgatePort_->number())},
                                               {"QUARKUS_DATASOURCE_JDBC_URL", pg_->jdbc_url()},
                                               {"QUARKUS_DATASOURCE_USERNAME", pg_->options().user},
                                               {"QUARKUS_DATASOURCE_PASSWORD", *pg_->options().password},
                                               {"QUARKUS_REDIS_HOSTS", redis_->url()}},
            workingDir("system-mg"));
        ASSERT_TRUE(marrowgate_->wait_listening(15s)) << marrowgate_->output();
        // Fennelport's URL was fixed with the reserved number and is not changed on a restart, so
        // a marrowgate on another port would be out of its reach.
        ASSERT_EQ(marrowgate_->port(), marrowgatePort_->number());
    }

    // Log lines are written in the background: wait for them.
    static bool reachedMarrowgate(const std::string& traceId) {
        // The closing bracket makes the match exact: looking for sys-full does not find a line of
        // sys-full-2.
        return marrowgate_->wait_output("[PRV RQ: " + traceId + "]", 5s);
    }

    // Neither marrowgate nor a downstream service saw these trace ids. A later
    // evaluation that does reach marrowgate flushes its log up to that point.
    template <class Cases>
    static void expectNeverForwarded(const Cases& cases, const std::string& controlId) {
        // The control request uses the defaults, so it has to be forwarded. Its 200 shows that
        // marrowgate is up, so silence about the other ids cannot come from a stopped server. It
        // must be sent after the cases: once its line is in the log, a line for an earlier request
        // would be there too.
        const auto control = evaluate(frontPort_, {.traceId = controlId});
        EXPECT_EQ(control.status, 200u) << control.body;
        ASSERT_TRUE(reachedMarrowgate(controlId));
        const auto out = marrowgate_->output();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The bare id is looked for, without the brackets of one log format, so any mention of
            // the request counts as forwarded.
            EXPECT_EQ(out.find(c.request.traceId), std::string::npos);
            EXPECT_EQ(downstreamCalls(c.request.traceId), 0u);
        }
    }

    // Downstream calls made for this trace id; the security trace of an
    // earlier test may still arrive, so the record is not simply empty.
    static std::size_t downstreamCalls(const std::string& traceId) {
        // Calls are told apart by the requestId header, which carries the channel's trace id
        // downstream.
        std::size_t n = 0;
        for (const auto& seen : standin_->requests())
            if (seen.header("requestId") == traceId) ++n;
        return n;
    }

    // Static because GoogleTest builds a new fixture object for each test, while these servers are
    // to be started once and shared.
    static inline std::unique_ptr<tests::support::PostgresServer> pg_;
    static inline std::unique_ptr<tests::support::RedisServer> redis_;
    static inline std::unique_ptr<tests::support::Standin> standin_;
    static inline std::unique_ptr<Process> marrowgate_;
    static inline std::unique_ptr<Process> front_;
    static inline std::unique_ptr<tests::support::ReservedPort> marrowgatePort_;
    // Read once in the suite's set-up. It stays right because no test restarts fennelport.
    static inline unsigned short frontPort_ = 0;
};

TEST_F(System, FullEvaluationThroughBothServices) {
    const auto got = evaluate(frontPort_, {.traceId = "sys-full"});
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, productsAnswer("sys-full"));
    EXPECT_NE(got.body.find(R"("balance":0.00,)"), std::string::npos) << got.body;

    // Every downstream call of the evaluation carries the channel's trace id;
    // the security trace is sent after the answer, so it may come later.
    const std::vector<std::string> services = {"get-service-status", "user-login",        "encode-value",     "otp",
                                               "validate-profile",   "customer-accounts", "register-security"};
    ASSERT_TRUE(tests::support::eventually([&] { return standin_->requests("register-security").size() == 1; }));
    for (const auto& service : services) {
        SCOPED_TRACE(service);
        const auto seen = standin_->requests(service);
        // An ASSERT, so that seen[0] is not read from an empty list. Exactly one call also rules
        // out a retry or a step run twice.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].header("requestId"), "sys-full");
    }
    // The password went through both programs in clear...
    const auto otp = standin_->requests("otp").at(0);
    // The password and the fintech id are neighbouring segments of the request path, so this
    // checks both values and their order.
    EXPECT_NE(otp.path.find("/" + std::string(kToken) + "/FIN01/"), std::string::npos) << otp.path;

    // ...and shows masked in the body lines, never in clear, in both logs.
    ASSERT_TRUE(front_->wait_output(
        "[PRV RS sys-full: Respuesta del servicio de marrowgate] " + productsAnswer("sys-full") + "\n", 5s))
        << front_->output();
    ASSERT_TRUE(marrowgate_->wait_output("[PRV RS: sys-full] Traza de seguridad registrada", 5s))
        << marrowgate_->output();
    // The two waits above come first because an absence proves nothing in a log that is still
    // being written: a clear password in a late line would be missed.
    for (const auto* program : {front_.get(), marrowgate_.get()}) {
        const auto out = program->output();
        EXPECT_EQ(out.find(kToken), std::string::npos) << out;
        EXPECT_NE(out.find(kMaskedToken), std::string::npos) << out;
    }
    EXPECT_NE(front_->output().find("[sys-full] Peticion REST a: POST http://127.0.0.1:" +
                                    std::to_string(marrowgatePort_->number()) + "/customer/position/evaluate"),
              std::string::npos);

    // Again, with marrowgate's configuration now read from the cache.
    const auto again = evaluate(frontPort_, {.traceId = "sys-full-2"});
    EXPECT_EQ(again.status, 200u);
    EXPECT_EQ(again.body, productsAnswer("sys-full-2"));
    // The first evaluation of this test has already loaded the configuration, so this one has to
    // find it in the cache.
    EXPECT_TRUE(marrowgate_->wait_output("[PRV RQ: sys-full-2] Configuracion obtenida desde CACHE", 5s));
    EXPECT_EQ(front_->output().find(kToken), std::string::npos);
    EXPECT_EQ(marrowgate_->output().find(kToken), std::string::npos);
}

// Fennelport has two fixed answers of its own, one for a certain customer and one for a request
// with a product reference.
TEST_F(System, BuiltInAnswersNeverReachMarrowgate) {
    struct Case {
        std::string name;
        Evaluation request;
        std::string answer;
    };
    // The first case meets both conditions and expects the empty product list, so the customer is
    // tested before the reference. The second shows that a reference of three blanks still counts
    // as given: it is answered with the one fixed product.
    const std::vector<Case> cases = {
        {"customer V 5203716, product reference set too",
         {.traceId = "sys-builtin-empty",
          .customerIdType = "V",
          .customerId = "5203716",
          .productReferenceSearch = "ABC"},
         R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Cliente sin productos","traceId":"sys-builtin-empty"},)"
         R"("customerPositionState":{"record":0,"bankingProducts":[]}})"},
        {"product reference of blanks",
         {.traceId = "sys-builtin-product", .productReferenceSearch = "   "},
         R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Operacion Exitosa","traceId":"sys-builtin-product"},)"
         R"("customerPositionState":{"record":1,"bankingProducts":[{"productNumber":"****-****-****-3907","productType":"TDB"}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = evaluate(frontPort_, c.request);
        EXPECT_EQ(got.status, 200u);
        EXPECT_EQ(got.body, c.answer);
        // Fennelport writes this line even for an answer it builds itself, so the line is no sign
        // of a forwarded call; expectNeverForwarded settles that from the other side.
        EXPECT_TRUE(front_->wait_output("[PRV RQ " + c.request.traceId + ": Llamando al servicio de marrowgate]", 5s));
    }
    expectNeverForwarded(cases, "control-after-built-ins");
    EXPECT_EQ(front_->output().find(kToken), std::string::npos);
}

TEST_F(System, RequestsThatBreakARuleAreAnsweredByFennelportAlone) {
    struct Case {
        std::string name;
        Evaluation request;
        std::string code, message;
    };
    // VDE02 stands for a value that is not allowed and VDE01 for a mandatory one that is missing.
    // Two blanks as device address count as missing, hence VDE01.
    const std::vector<Case> cases = {
        {"customer id too short",
         {.traceId = "sys-rule-id", .customerId = "12"},
         "VDE02",
         "Error en valor permitido para campo: customerId"},
        {"unknown customer id type",
         {.traceId = "sys-rule-type", .customerIdType = "X"},
         "VDE02",
         "Error en valor permitido para campo: customerIdType"},
        {"blank device address",
         {.traceId = "sys-rule-ip", .deviceIp = "  "},
         "VDE01",
         "Error en dato de entrada obligatorio: deviceIp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = evaluate(frontPort_, c.request);
        EXPECT_EQ(got.status, 400u);
        EXPECT_EQ(got.body, errorBody(c.code, c.message, c.request.traceId));
    }
    expectNeverForwarded(cases, "control-after-rules");
}

TEST_F(System, EachFailureOfMarrowgateSeenThroughFennelport) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, StandinScript>> scripts;
        Evaluation request;
        unsigned status;
        std::string code, message;
    };
    // Codes in fennelport's table answer with its row; others with
    // marrowgate's status, code and text.
    const std::vector<Case> cases = {
        {"service in maintenance (VRN04)",
         {{"get-service-status", {.body = R"({"status":"I"})"}}},
         {.traceId = "sys-vrn04"},
         503,
         "VRN04",
         "Servicio en horario de mantenimiento"},
        {"no user (VRN19)",
         {{"user-login", {.body = "{}"}}},
         {.traceId = "sys-vrn19"},
         401,
         "AUTH01",
         "Usuario no existe"},
        {"empty user name (VRN20)",
         {{"user-login", {.body = R"({"dataResponse":{"usernameKvo":""}})"}}},
         {.traceId = "sys-vrn20"},
         401,
         "AUTH02",
         "Usuario no existe"},
        {"password refused (VRN07)",
         {{"otp", {.status = 403}}},
         {.traceId = "sys-vrn07"},
         401,
         "VRN07",
         "VRN07 – Codigo de OTP Invalido"},
        {"profile not valid (VRN01)",
         {{"validate-profile", {.body = R"({"hasError":true})"}}},
         {.traceId = "sys-vrn01"},
         401,
         "401",
         "VRN01 - Fallo en la validación del perfil del cliente"},
        {"no stored configuration",
         {},
         {.traceId = "sys-no-config", .appId = "NADIE"},
         400,
         "400",
         "Configuracion no encontrada"},
        {"no settings item", {}, {.traceId = "sys-no-item", .appId = "SIN_ITEM"}, 409, "CONFLICT", "Conflicto"},
        {"accounts service closes the connection",
         {{"customer-accounts", {.mode = "close"}}},
         {.traceId = "sys-accounts-close", .customerId = "223456789"},
         503,
         "503",
         kGatewayMessage},
        {"accounts service answers an HTML 500",
         {{"customer-accounts", {.status = 500, .mode = "html"}}},
         {.traceId = "sys-accounts-html", .customerId = "323456789"},
         503,
         "503",
         kGatewayMessage},
        {"user login answers malformed JSON",
         {{"user-login", {.mode = "malformed"}}},
         {.traceId = "sys-login-malformed"},
         503,
         "503",
         kGatewayMessage},
        {"password service answers 500",
         {{"otp", {.status = 500}}},
         {.traceId = "sys-otp-500"},
         503,
         "503",
         kGatewayMessage},
        // The fintech id is a path segment of the password check: without it there is no call to make.
        {"no fintech header",
         {},
         {.traceId = "sys-no-fintech", .fintechId = std::nullopt},
         503,
         "503",
         kGatewayMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole loop, so each case has to clear the scripts itself.
        // Otherwise the maintenance status of the first case would still hold and stop the next
        // one before its user login.
        standin_->reset();
        for (const auto& [service, script] : c.scripts) standin_->script(service, script);
        const auto got = evaluate(frontPort_, c.request);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, errorBody(c.code, c.message, c.request.traceId));
        // Fennelport can answer errors alone, so the body does not prove where the failure arose;
        // marrowgate's log line shows that the request got there.
        EXPECT_TRUE(reachedMarrowgate(c.request.traceId)) << marrowgate_->output();
    }
    EXPECT_EQ(front_->output().find(kToken), std::string::npos);
    EXPECT_EQ(marrowgate_->output().find(kToken), std::string::npos);
}

TEST_F(System, DatabaseDownGivesMarrowgatesInternalError) {
    ASSERT_EQ(evaluate(frontPort_, {.traceId = "sys-db-warm"}).status, 200u);  // MARROWGATE's configuration now cached
    // Starts the database again when a failed ASSERT or an exception leaves the test early, since
    // later tests share the server. At the normal end it is already running and the destructor
    // does nothing.
    struct Restart {
        ~Restart() {
            if (!pg_->running()) pg_->start();
        }
    } restart;
    pg_->stop();

    // OTRA_APP has not been asked for before in this test, so its configuration is not in the
    // cache and has to come from the stopped database. The HTTP status is 503 while the code in
    // the body is 500.
    const auto down = evaluate(frontPort_, {.traceId = "sys-db-down", .appId = "OTRA_APP"});
    EXPECT_EQ(down.status, 503u);
    EXPECT_EQ(down.body, errorBody("500", "Uso interno", "sys-db-down"));
    EXPECT_TRUE(reachedMarrowgate("sys-db-down"));

    // A cached configuration needs no database.
    const auto cached = evaluate(frontPort_, {.traceId = "sys-db-cached"});
    EXPECT_EQ(cached.status, 200u);
    EXPECT_EQ(cached.body, productsAnswer("sys-db-cached"));

    pg_->start();
    // Each try gets a new trace id, and the answer repeats it. If the third try succeeds, the body
    // must name sys-db-back-3, so the counter is used again in the last check.
    int attempt = 0;
    Answer back;
    EXPECT_TRUE(tests::support::eventually([&] {
        back = evaluate(frontPort_, {.traceId = "sys-db-back-" + std::to_string(++attempt), .appId = "OTRA_APP"});
        // No configuration is stored for OTRA_APP, so 400 is the sign of recovery: the query ran
        // and found no row. While the database cannot be used the answer is another one, and the
        // loop tries again.
        return back.status == 400u;
    })) << back.body;
    EXPECT_EQ(back.body, errorBody("400", "Configuracion no encontrada", "sys-db-back-" + std::to_string(attempt)));
}

TEST_F(System, MarrowgateStoppedGivesFennelportsGatewayAnswerAtOnce) {
    // A first call leaves a kept-alive connection in fennelport's client.
    ASSERT_EQ(evaluate(frontPort_, {.traceId = "sys-mg-before"}).status, 200u);
    marrowgate_->signal(SIGTERM);
    // The calls below must meet a stopped program and a later start needs the port free, so the
    // exit is awaited. The guard comes after this check, so it cannot start a second marrowgate
    // beside one that would not stop.
    ASSERT_TRUE(marrowgate_->wait_exit(15s).has_value());
    // Brings marrowgate back for the other tests if this one ends early. The flag is cleared
    // before the normal restart, so the destructor does not replace the program just started, nor
    // try again after a failed start.
    struct Restart {
        bool needed = true;
        ~Restart() {
            if (needed) startMarrowgate();
        }
    } restart;

    // Two calls because they can fail in different ways: the first may still pick the kept-alive
    // connection that marrowgate has closed, and the next has to open a new one to a port where
    // nobody listens. Both must give the same answer.
    for (const std::string id : {"sys-mg-down-1", "sys-mg-down-2"}) {
        SCOPED_TRACE(id);
        const auto got = evaluate(frontPort_, {.traceId = id});
        EXPECT_EQ(got.status, 503u);
        EXPECT_EQ(got.body, errorBody("503", kGatewayMessage, id));
        // Only the fixed start of the line is checked; the text after the colon depends on how the
        // connection failed.
        EXPECT_TRUE(front_->wait_output("[ERROR " + id + "] Error de comunicacion con el servicio: ", 5s))
            << front_->output();
    }
    EXPECT_EQ(front_->output().find(kToken), std::string::npos);

    // Back again: fennelport forwards as before.
    restart.needed = false;
    startMarrowgate();
    // Fennelport kept running all the while, so this shows that its client recovers from the dead
    // connections without a restart.
    const auto after = evaluate(frontPort_, {.traceId = "sys-mg-after"});
    EXPECT_EQ(after.status, 200u);
    EXPECT_EQ(after.body, productsAnswer("sys-mg-after"));
}

}  // namespace
