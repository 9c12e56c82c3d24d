// The real fennelport program in front of a small fake marrowgate: start-up,
// health, a forwarded evaluation and the answers of the HTTP layer.
#include "tests/support/process.hpp"
#include "front_fixture.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <thread>

using tests::support::answer;
using tests::support::Reply;
using tests::support::Seen;
using tests::support::TestServer;
using tests::support::http_get;
using tests::support::Process;
using namespace std::chrono_literals;

namespace {

// The word from-channel in traceId is a slot that the fake fills with the caller's requestId. A
// caller that sends from-channel as its id gets this text back byte for byte. The values 0.00 and
// "BS " (with its trailing space) would come out changed if the front parsed and rewrote numbers
// or trimmed strings.
const std::string kMarrowgateAnswer =
    R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Operacion exitosa","traceId":"from-channel"},)"
    R"("customerPositionState":{"record":2,"bankingProducts":[)"
    R"({"productNumber":"0102************1234","productType":"DDA","balance":0.84,"currency":"BS "},)"
    R"({"productNumber":"********************","productType":"DDA","balance":0.00,"currency":"USD"}]}})";

// The process id in the name keeps test programs running side by side apart. Repeated calls in one
// program return the same directory, since create_directories accepts one that already exists.
std::string emptyDir() {
    auto dir = std::filesystem::temp_directory_path() / ("fp-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A status of 0 means that no answer could be read, so a comparison with a real HTTP status fails.
struct Post {
    unsigned status = 0;
    std::string body;
};

// Writes the request by hand. The caller's headers must be whole lines, each ending in CRLF,
// because Content-Length is appended directly behind them; a missing line end would merge the two.
// An empty body is sent with Content-Length: 0.
Post post(unsigned short port, std::string_view body, std::string_view headers) {
    tests::support::RawClient client(port);
    client.send("POST /customer/position/evaluate HTTP/1.1\r\nHost: test\r\n" + std::string(headers) +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
    auto answer = client.read();
    if (!answer) return {};
    return {answer->result_int(), answer->body()};
}

// One front process and one fake marrowgate serve the whole suite, so log output and recorded
// requests pile up from test to test. Tests therefore look for their own request ids, or count
// from a value taken beforehand.
class RunningFront : public ::testing::Test {
protected:
    // The fake has to exist first because its URL goes into the environment of the process.
    static void SetUpTestSuite() {
        // Answers with the trace id it was sent, so each caller can tell its own answer.
        marrowgate_ = new TestServer([](const Seen& seen) {
            // Works on a copy, as the constant is also the expected value in a test. With
            // requestId c-3-1, the answer carries "traceId":"c-3-1".
            std::string body = kMarrowgateAnswer;
            body.replace(body.find("from-channel"), std::string("from-channel").size(), seen.header("requestId"));
            return Reply{answer(200, "OK", body, "application/json")};
        });
        // Port 0 lets the system choose a free port, so the real number has to be asked from the
        // process once it listens.
        process_ = new Process(
            FENNELPORT_BIN, {},
            {{"PATH", "/usr/bin:/bin"},
             {"QUARKUS_HTTP_PORT", "0"},
             {"QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL", marrowgate_->url("/customer/position/evaluate")}},
            emptyDir());
        // A failed fatal assertion leaves this function at once: port_ then stays 0 and the output
        // of the process is printed as the reason.
        ASSERT_TRUE(process_->wait_listening(15s)) << process_->output();
        port_ = process_->port();
    }
    // Takes things down in reverse order: the process that was given the fake's URL goes before
    // the fake itself.
    static void TearDownTestSuite() {
        delete process_;
        process_ = nullptr;
        delete marrowgate_;
        marrowgate_ = nullptr;
    }
    // These are static because gtest builds a new fixture object for each test, while the process
    // and the fake must outlive them.
    static inline Process* process_ = nullptr;
    static inline TestServer* marrowgate_ = nullptr;
    static inline unsigned short port_ = 0;
};

TEST_F(RunningFront, StartsOnItsPortWithoutAStartLineOfItsOwn) {
    // The start line follows the listener and goes out through the log writer.
    EXPECT_TRUE(process_->wait_output("fennelport 1.0.0 started in ", std::chrono::seconds(10)));
    const auto out = process_->output();
    EXPECT_NE(out.find("fennelport 1.0.0 started in "), std::string::npos) << out;
    EXPECT_EQ(out.find("Running"), std::string::npos) << out;
}

TEST_F(RunningFront, HealthEndpoints) {
    auto live = http_get(port_, "/actuator/health/live");
    EXPECT_EQ(live.status, 200);
    EXPECT_NE(live.body.find(R"("name":"API")"), std::string::npos) << live.body;
    EXPECT_NE(live.body.find(R"("application":"fennelport")"), std::string::npos) << live.body;
    EXPECT_NE(live.body.find(R"("version":"1.0.0")"), std::string::npos) << live.body;

    auto ready = http_get(port_, "/actuator/health/ready");
    EXPECT_EQ(ready.status, 200);
    // Both fragments are required: an empty list of checks must still be reported as UP.
    EXPECT_EQ(ready.body.find(R"("checks":[])") != std::string::npos &&
                  ready.body.find(R"("status":"UP")") != std::string::npos,
              true)
        << ready.body;

    auto started = http_get(port_, "/actuator/health/started");
    EXPECT_EQ(started.status, 200);
    EXPECT_NE(started.body.find("Contexto de aplicación (CDI) iniciado."), std::string::npos) << started.body;

    auto all = http_get(port_, "/actuator/health");
    EXPECT_EQ(all.status, 200);
    EXPECT_NE(all.body.find("Application Startup"), std::string::npos) << all.body;
}

// Sending from-channel as the requestId makes the fake's replacement change nothing, which is what
// allows the whole body to be compared with the constant.
TEST_F(RunningFront, ForwardedEvaluationKeepsTheAnswerDigitForDigit) {
    // The fake also holds requests of earlier tests, so the wait below is for one more than this
    // count rather than for a fixed number.
    const auto before = marrowgate_->seen().size();
    const auto got = post(port_, tests::front::kValidBody,
                          "Content-Type: application/json\r\nrequestId: from-channel\r\nappId: APP1\r\n");
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, kMarrowgateAnswer);
    ASSERT_TRUE(marrowgate_->wait_seen(before + 1));
    const auto seen = marrowgate_->seen().back();
    EXPECT_EQ(seen.header("requestId"), "from-channel");
    EXPECT_EQ(seen.header("appId"), "APP1");
    // A header the caller left out must stay out of the forwarded request, not arrive there with
    // an empty value.
    EXPECT_FALSE(seen.has("customerReferenceUser"));
    // These digits must reach marrowgate, yet the last check of this test demands that they do not
    // show up in the process output.
    EXPECT_NE(seen.body.find("90817263"), std::string::npos);
    // The HTTP answer can arrive before its log line is written. Waiting for the response line
    // first means the output copied below already contains it when the digits are searched for.
    ASSERT_TRUE(process_->wait_output("[PRV RS from-channel: Respuesta del servicio de marrowgate]", 5s));
    const auto out = process_->output();
    EXPECT_NE(out.find("[from-channel] Peticion REST a: POST " + marrowgate_->url("/customer/position/evaluate")),
              std::string::npos);
    EXPECT_EQ(out.find("90817263"), std::string::npos);
}

// Sends 8 times 4, so 32 requests, with ids from c-0-0 to c-7-3. A mix-up between requests in
// flight would put a foreign id into an answer.
TEST_F(RunningFront, ConcurrentEvaluationsKeepTheirOwnTraceIds) {
    constexpr int kThreads = 8, kEach = 4;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread appends to its own inner vector and the outer
    // one does not move. That needs no lock, and the joins make the results visible to the checks.
    std::vector<std::vector<std::string>> got(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run.
        threads.emplace_back([t, &got] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = "c-" + std::to_string(t) + "-" + std::to_string(i);
                const auto answer = post(port_, tests::front::kValidBody,
                                         "Content-Type: application/json\r\nrequestId: " + id + "\r\n");
                // A failed request still adds an entry, an empty one. Index i thus keeps matching
                // request i, and the check below fails on the text instead of reading past the
                // end.
                got[t].push_back(answer.status == 200u ? answer.body : std::string());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const std::string id = "c-" + std::to_string(t) + "-" + std::to_string(i);
            // The closing quote makes the whole id count: without it, c-1-1 would also match
            // c-1-10 if kEach were raised.
            EXPECT_NE(got[t][i].find(R"("traceId":")" + id + "\""), std::string::npos) << got[t][i];
            EXPECT_TRUE(process_->wait_output("[" + id + "] Peticion REST a: POST", 5s)) << id;
        }
    }
}

TEST_F(RunningFront, AnswersOfTheHttpLayer) {
    // The code field is a fragment that the body must contain, which may span several JSON
    // members.
    struct Case {
        std::string name;
        std::string request;
        unsigned status;
        std::string code;  // empty: no body
    };
    const std::string body = tests::front::kValidBody;
    // The head must end in CRLF, as the length line follows directly. For "{bad" it adds
    // Content-Length: 4 and the blank line.
    const auto with = [](std::string head, std::string_view content) {
        return head + "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n" + std::string(content);
    };
    // The 400 cases differ in their bodies: broken JSON gives code 400, a missing body gives VDE01
    // and names request, and valid JSON of the wrong shape gives no body. In the text/plain case
    // the fragment has the quote and comma right after obligatorio, so no field name may follow
    // there.
    const std::vector<Case> cases = {
        {"unknown path", "GET /nothing/here HTTP/1.1\r\nHost: t\r\n\r\n", 404, "\"statusCode\":\"404\""},
        {"wrong method", "GET /customer/position/evaluate HTTP/1.1\r\nHost: t\r\n\r\n", 405, "\"statusCode\":\"405\""},
        {"not JSON",
         with("POST /customer/position/evaluate HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n", "{bad"),
         400, R"("statusCode":"400","message":"Solicitud invalida")"},
        {"text body",
         with("POST /customer/position/evaluate HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n", body), 400,
         R"("statusCode":"VDE01","message":"Error en dato de entrada obligatorio",)"},
        {"no body",
         with("POST /customer/position/evaluate HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n", ""), 400,
         R"("statusCode":"VDE01","message":"Error en dato de entrada obligatorio: request")"},
        {"wrong shape",
         with("POST /customer/position/evaluate HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n", "[]"), 400,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tests::support::RawClient client(port_);
        client.send(c.request);
        auto answer = client.read();
        // Stops the test before the empty result would be dereferenced; the cases after it are
        // then not run.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), c.status);
        if (c.code.empty()) {
            EXPECT_TRUE(answer->body().empty()) << answer->body();
        } else {
            EXPECT_NE(answer->body().find(c.code), std::string::npos) << answer->body();
            // These requests carry no requestId, so the value cannot be predicted and just its
            // presence is checked.
            EXPECT_NE(answer->body().find(R"("traceId":")"), std::string::npos) << answer->body();
        }
    }
    // Looked up once after the loop, so it covers what the refusals above have logged by then:
    // none may appear as an error of this handler on that thread.
    EXPECT_EQ(process_->output().find("GlobalExceptionHandler] (executor-thread-1) [ERROR: "), std::string::npos);
}

TEST_F(RunningFront, TraceIdIsSetBeforeRouteMatching) {
    struct Case {
        std::string name;
        std::string request;
        std::optional<std::string> traceId;  // nothing: 20 generated letters and digits
    };
    // A requestId made of blanks must be treated like a missing one, so a generated id is expected
    // there too.
    const std::vector<Case> cases = {
        {"unknown path with requestId", "GET /nothing HTTP/1.1\r\nHost: t\r\nrequestId: abc-1\r\n\r\n", "abc-1"},
        {"unknown path without requestId", "GET /nothing HTTP/1.1\r\nHost: t\r\n\r\n", std::nullopt},
        {"wrong method with blank requestId",
         "PUT /customer/position/evaluate HTTP/1.1\r\nHost: t\r\nrequestId:   \r\nContent-Length: 0\r\n\r\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tests::support::RawClient client(port_);
        client.send(c.request);
        auto answer = client.read();
        ASSERT_TRUE(answer);
        // Read into the record instead of searched as text, because a generated id has to be taken
        // out before its length and characters can be checked.
        const auto body = framework::json::read<fennelport::domain::model::CustomerResponse>(answer->body());
        ASSERT_TRUE(body.statusResponse && body.statusResponse->traceId);
        const auto& traceId = *body.statusResponse->traceId;
        if (c.traceId) {
            EXPECT_EQ(traceId, *c.traceId);
        } else {
            EXPECT_EQ(traceId.size(), 20u);
            // The unsigned char parameter matters: isalnum is undefined for negative values, which
            // a plain char can hold for bytes above 127.
            EXPECT_TRUE(std::all_of(traceId.begin(), traceId.end(), [](unsigned char ch) { return std::isalnum(ch); }))
                << traceId;
        }
        // No header line for a request that matched no route.
        EXPECT_EQ(process_->output().find("[PRV RQ: " + traceId + "]"), std::string::npos);
    }
}

// The body is left empty on purpose of no forwarding: the header line must appear even for a
// request that is refused with 400. The id hdr-1 is used by no other test here, so the wait cannot
// match an older line.
TEST_F(RunningFront, HeaderLineOfAnEvaluationMasksCredentials) {
    post(port_, "", "Content-Type: application/json\r\nrequestId: hdr-1\r\nAuthorization: Bearer abc\r\n");
    ASSERT_TRUE(process_->wait_output("[PRV RQ: hdr-1] \n Headers: \n", 5s)) << process_->output();
    const auto out = process_->output();
    EXPECT_NE(out.find("Authorization: **********"), std::string::npos) << out;
    EXPECT_EQ(out.find("Bearer abc"), std::string::npos);
}

// The other server holds the port before the front starts and does accept connections there. The
// wait must still report false, as the listener is not the started process. The marrowgate URL is
// well formed, so the taken port is what ends the start.
TEST(FrontStart, AnotherListenerOnItsPortIsNotTakenForIt) {
    TestServer other([](const Seen&) { return Reply{answer(200, "OK", "{}", "application/json")}; });
    Process process(FENNELPORT_BIN, {},
                    {{"PATH", "/usr/bin:/bin"},
                     {"QUARKUS_HTTP_PORT", std::to_string(other.port())},
                     {"QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL",
                      "http://127.0.0.1:" + std::to_string(tests::support::closed_port()) + "/x"}},
                    emptyDir());
    EXPECT_FALSE(process.wait_listening(15s)) << process.output();
    EXPECT_EQ(process.wait_exit(15s), 1) << process.output();
    EXPECT_NE(process.output().find("Address already in use"), std::string::npos) << process.output();
}

// Covers text that is no URL as well as a well-formed one with the scheme ftp. Port 0 rules out a
// port clash as the cause of the exit. The exit is awaited before the output is searched, so the
// missing start line is not merely late.
TEST(FrontStart, UnusableMarrowgateUrlStopsTheStart) {
    for (const std::string url : {"not a url", "", "ftp://marrowgate/x"}) {
        SCOPED_TRACE(url);
        Process process(
            FENNELPORT_BIN, {},
            {{"PATH", "/usr/bin:/bin"}, {"QUARKUS_HTTP_PORT", "0"}, {"QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL", url}},
            emptyDir());
        EXPECT_EQ(process.wait_exit(15s), 1) << process.output();
        EXPECT_NE(process.output().find("Failed to start application"), std::string::npos) << process.output();
        EXPECT_EQ(process.output().find("started in"), std::string::npos) << process.output();
    }
}

}  // namespace
