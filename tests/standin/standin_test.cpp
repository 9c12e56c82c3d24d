// The downstream stand-in as marrowgate's tests use it: a child process on a
// free port, scripted and read back through its control endpoint.
#include "tests/support/standin.hpp"

#include "common/model/response/service_status_response.hpp"
#include "framework/client/rest_client.hpp"
#include "framework/json/json.hpp"
#include "marrowgate/infrastructure/client/accounts/dto/respone/customer_account_response.hpp"

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <sys/socket.h>
#include <sys/time.h>

namespace {

using namespace std::chrono_literals;
namespace client = framework::client;
namespace json = framework::json;
using tests::support::Standin;
using tests::support::StandinOptions;
using tests::support::StandinScript;

// One request in the terms send() needs: service picks the URL, method decides whether body is
// sent at all, and path_values are handed to the client to fill the rest of the path.
struct Call {
    std::string service;
    std::string method;
    std::vector<std::string> path_values;  // one-time password only
    std::string body;
};

// A call of a service as marrowgate's client makes it.
Call call_of(std::string_view service) {
    // The order of the six values is the order of the path parts.
    // RecordKeepsWhatEachServiceReceived relies on it when it replaces index 2 and compares the
    // whole target.
    if (service == "otp")
        return {"otp", "GET", {"12345678", "FINTECH1", "USRSTANDIN", "10.0.0.1", "2", "APIFICACION"}, ""};
    if (service == "customer-accounts")
        return {"customer-accounts", "POST", {}, R"({"rif":"V12345678","bankCode":"0102"})"};
    if (service == "encode-value") return {"encode-value", "POST", {}, R"({"sapp":"USRSTANDIN"})"};
    if (service == "register-security") return {"register-security", "POST", {}, R"({"codBan":"01","login":"u"})"};
    if (service == "get-service-status")
        return {
            "get-service-status",
            "POST",
            {},
            R"({"applicationId":"T1","transactionId":"T1","bankService":{"bankCode":"01","serviceCode":"APIFI","eventCode":"P2PVUEL"}})"};
    if (service == "user-login")
        return {
            "user-login",
            "POST",
            {},
            R"({"dataRequest":{"requestId":"T1","sourceChannelCode":"CPROD","dataUser":{"customerId":"123","customerIdType":"V"}}})"};
    // Reached by validate-profile and by any name not matched above, so a new service needs its
    // own branch before this line.
    return {"validate-profile", "POST", {}, R"({"customerId":"V123","ipAddress":"10.0.0.1","hash":"abc"})"};
}

// One child process serves the whole suite, so scripts and recorded requests would carry over from
// test to test if SetUp did not undo them. Tests that need their own start settings, or that stop
// the process, use plain TEST and build a Standin themselves.
class StandinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<Standin>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    // Cleaning up before a test rather than after it also covers a test that an ASSERT ended early
    // with its script still in place.
    void SetUp() override {
        standin_->reset();
        standin_->clear_requests();
    }

    static client::Result send(const Call& call, std::string_view request_id = "T1") {
        client::RestClient c{standin_->url(call.service)};
        // These views point into call.path_values, so the Call must live until the request is
        // built. It does even for a temporary, which lasts to the end of the caller's full
        // expression.
        std::vector<std::string_view> values(call.path_values.begin(), call.path_values.end());
        auto request = c.request(call.method, values);
        // An empty id leaves the header out altogether instead of sending it empty; the record
        // test needs a request without it.
        if (!request_id.empty()) request.headers.set("requestId", request_id);
        request.headers.set("appId", "MARROWGATE");
        if (call.method == "POST") {
            request.body = call.body;
            request.content_type = "application/json";
        }
        return c.send(std::move(request));
    }
    // A string literal converts to string_view but not to Call, so send("otp") lands here and goes
    // out with the usual body and the default request id T1.
    static client::Result send(std::string_view service) { return send(call_of(service)); }

    // A raw request to the stand-in (paths and methods no client of marrowgate makes).
    static client::Result raw(std::string method, std::string target, std::string body = {}) {
        // The target is appended as written, with no path values for the client to encode. That is
        // how a%2Fb and an empty part between two slashes can be sent on purpose.
        client::RestClient c{standin_->base_url() + target};
        auto request = c.request(std::move(method));
        // No body means no content type either, as in the GET and DELETE rows of the tables below.
        if (!body.empty()) {
            request.body = std::move(body);
            request.content_type = "application/json";
        }
        return c.send(std::move(request));
    }

    // An empty string comes back both for an answer without a body and for a failed exchange, so a
    // test that must tell these apart looks at the variant itself.
    static std::string body_of(const client::Result& result) {
        if (auto* a = std::get_if<client::BodyAnswer>(&result)) return a->body;
        if (auto* a = std::get_if<client::ErrorAnswer>(&result)) return a->body;
        return {};
    }
    // 0 means that no HTTP answer came at all. No real status has that value, so a comparison with
    // an expected status fails visibly.
    static int status_of(const client::Result& result) {
        if (auto* a = std::get_if<client::BodyAnswer>(&result)) return a->status;
        if (auto* a = std::get_if<client::EmptyAnswer>(&result)) return a->status;
        if (auto* a = std::get_if<client::ErrorAnswer>(&result)) return a->status;
        return 0;
    }

    // Static because SetUpTestSuite runs before any fixture object exists, and a pointer so that
    // the process starts and ends at those two points and not with the program.
    static inline std::unique_ptr<Standin> standin_;
};

// Descends one object member per name. The result refers into v, so v must outlive its use: a
// parsed temporary is fine within a single expression, while longer use needs a named tree. A
// missing member throws with its name, which fails the running test.
const json::Value& at(const json::Value& v, std::initializer_list<std::string_view> path) {
    const json::Value* here = &v;
    for (auto name : path) {
        here = here->find(name);
        if (!here) throw std::runtime_error("missing member " + std::string(name));
    }
    return *here;
}

// ---- default answers: marrowgate's clients read each one as a success ----

TEST_F(StandinTest, DefaultAnswersHaveTheShapesMarrowgateReads) {
    // Accounts: five, mixed currencies, balances as decimal text, all 23 members.
    {
        auto result = send("customer-accounts");
        ASSERT_TRUE(std::holds_alternative<client::BodyAnswer>(result));
        const auto& answer = std::get<client::BodyAnswer>(result);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.content_type, "application/json");
        // The raw text is searched so that the two decimals count: 1234.5 would be the same amount
        // but would fail here.
        EXPECT_NE(answer.body.find(R"("saldoDisponible":1234.50)"), std::string::npos);
        EXPECT_NE(answer.body.find(R"("saldoDisponible":0.00)"), std::string::npos);
        auto tree = json::parse(answer.body);
        const auto& data = at(tree, {"data"}).as_array();
        ASSERT_EQ(data.size(), 5u);
        EXPECT_EQ(at(tree, {"record"}), json::Value(5));
        std::set<std::string> currencies;
        for (const auto& account : data) {
            EXPECT_EQ(account.as_object().size(), 23u);
            EXPECT_EQ(at(account, {"cuenta"}).as_string().size(), 20u);
            EXPECT_TRUE(at(account, {"saldoDisponible"}).is_number());
            EXPECT_FALSE(at(account, {"tipoCta"}).as_string().empty());
            currencies.insert(at(account, {"moneda"}).as_string());
        }
        // The set folds the five accounts into their distinct currencies, so both a missing
        // currency and an additional one fail.
        EXPECT_EQ(currencies, (std::set<std::string>{"EUR", "USD", "VES"}));
    }
    // Service status: active (anything but "I").
    EXPECT_EQ(at(json::parse(body_of(send("get-service-status"))), {"status"}), json::Value("A"));
    // User login: a found user, names in the nested dataUser, which the client prefers.
    {
        auto tree = json::parse(body_of(send("user-login")));
        EXPECT_TRUE(at(tree, {"statusResponse"}).is_object());
        EXPECT_EQ(at(tree, {"dataResponse", "dataUser", "usernameKvo"}), json::Value("USRSTANDIN"));
        EXPECT_EQ(at(tree, {"dataResponse", "dataUser", "usernameKVOE"}), json::Value("USRSTANDINE"));
        EXPECT_EQ(at(tree, {"dataResponse", "usernameKvo"}), json::Value("USRSTANDIN"));
    }
    // Value encoding: a non-empty encoded text.
    {
        const auto tree = json::parse(body_of(send("encode-value")));
        const auto& encoded = at(tree, {"pruebaResult"});
        ASSERT_TRUE(encoded.is_string());
        EXPECT_FALSE(encoded.as_string().empty());
    }
    // One-time password: status 200 is what counts as valid.
    EXPECT_EQ(status_of(send("otp")), 200);
    // Profile: valid only with hasError false and the 32-bit integer 0 at the end of the path.
    {
        auto tree = json::parse(body_of(send("validate-profile")));
        EXPECT_EQ(at(tree, {"hasError"}), json::Value(false));
        // The name respuesta stands twice because one object of that name holds another; dropping
        // one of them would end the walk at the wrong level.
        const auto& stausu = at(tree, {"data", "ostrevo", "respuesta", "respuesta", "stausu"});
        EXPECT_TRUE(stausu.is_int32());
        EXPECT_EQ(stausu, json::Value(0));
    }
    // Security trace: accepted.
    EXPECT_EQ(status_of(send("register-security")), 200);
}

TEST_F(StandinTest, MarrowgatesAnswerRecordsReadTheDefaults) {
    using marrowgate::infrastructure::client::accounts::dto::respone::CustomerAccountResponse;
    auto accounts = json::read<CustomerAccountResponse>(body_of(send("customer-accounts")));
    ASSERT_TRUE(accounts.data.has_value());
    ASSERT_EQ(accounts.data->size(), 5u);
    // The decimal must keep its scale through reading: 1234.50 may not come back as 1234.5, nor
    // 0.00 as 0.
    EXPECT_EQ(accounts.data->at(0).saldoDisponible->to_string(), "1234.50");
    EXPECT_EQ(accounts.data->at(1).saldoDisponible->to_string(), "0.00");
    // operator is a C++ keyword, hence the underscore in the field name. The value is text, so the
    // leading zero of 0412 survives.
    EXPECT_EQ(accounts.data->at(0).operator_, "0412");

    auto status = json::read<common::model::response::ServiceStatusResponse>(body_of(send("get-service-status")));
    EXPECT_EQ(status.status, "A");
}

// ---- which requests reach a service ----

TEST_F(StandinTest, ServesEachContractOnlyWithItsMethodAndPath) {
    // Two refusals are kept apart: 405 for a known path with the wrong method, 404 for a path that
    // matches nothing. GET /security/otp/validate gives 404 because its six path values are
    // missing, while POST with all six gives 405.
    struct Case {
        std::string method, target;
        int status;
        const char* service;  // recorded under, or null
    } cases[] = {
        {"GET", "/customer/accounts", 405, nullptr},
        {"POST", "/user/login", 404, nullptr},  // the contract's path ends in a slash
        {"POST", "/user/login/", 200, "user-login"},
        {"GET", "/security/otp/validate", 404, nullptr},
        {"POST", "/security/otp/validate/a/b/c/d/e/f", 405, nullptr},
        {"GET", "/security/otp/validate/a/b//d/e/f", 200, "otp"},  // an empty path value
        {"GET", "/security/otp/validate/a%2Fb/b/c/d/e/f", 200, "otp"},
        {"GET", "/nowhere", 404, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        // Clearing in each round lets the size check below count this row's request alone.
        standin_->clear_requests();
        auto result = raw(c.method, c.target, c.method == "POST" ? "{}" : "");
        EXPECT_EQ(status_of(result), c.status);
        auto seen = standin_->requests();
        if (c.service) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].service, c.service);
            // The target is recorded as sent, so a%2Fb stays encoded. Decoded before matching, it
            // would make seven path parts out of six.
            EXPECT_EQ(seen[0].target, c.target);
        } else {
            // A refused request leaves no trace in the record, so tests that count requests see
            // only those that reached a service.
            EXPECT_TRUE(seen.empty());
        }
    }
}

// ---- control endpoint ----

TEST_F(StandinTest, ScriptReplacesStatusBodyAndContentType) {
    standin_->script(
        "encode-value",
        {.status = 201, .body = R"({"pruebaResult":"abc"})", .contentType = "application/json;charset=UTF-8"});
    auto result = send("encode-value");
    ASSERT_TRUE(std::holds_alternative<client::BodyAnswer>(result));
    const auto& answer = std::get<client::BodyAnswer>(result);
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(answer.body, R"({"pruebaResult":"abc"})");
    EXPECT_EQ(answer.content_type, "application/json;charset=UTF-8");

    // A status alone keeps the default body; an empty content type sends none.
    standin_->script("get-service-status", {.status = 500, .contentType = ""});
    auto error = send("get-service-status");
    // The client sorts answers by status: 201 above arrived as a BodyAnswer, while 500 arrives as
    // an ErrorAnswer although its body is the same JSON as in the good case.
    ASSERT_TRUE(std::holds_alternative<client::ErrorAnswer>(error));
    EXPECT_EQ(std::get<client::ErrorAnswer>(error).status, 500);
    EXPECT_EQ(std::get<client::ErrorAnswer>(error).body, R"({"status":"A"})");
    EXPECT_FALSE(std::get<client::ErrorAnswer>(error).content_type.has_value());

    // Other services keep their defaults.
    EXPECT_EQ(status_of(send("otp")), 200);
}

TEST_F(StandinTest, ResetOfOneServiceAndOfAll) {
    standin_->script("otp", {.status = 403});
    standin_->script("user-login", {.mode = "null"});
    // Both services are scripted before this call, so the two checks after it show that one script
    // is gone and the other still works.
    standin_->reset("otp");
    EXPECT_EQ(status_of(send("otp")), 200);
    EXPECT_EQ(body_of(send("user-login")), "null");
    // The reset above removed this script, so it is set again; otherwise the full reset would have
    // only user-login left to undo.
    standin_->script("otp", {.status = 403});
    standin_->reset();
    EXPECT_EQ(status_of(send("otp")), 200);
    EXPECT_NE(body_of(send("user-login")), "null");
}

TEST_F(StandinTest, UnusableControlRequestsAreRefusedAndChangeNothing) {
    standin_->script("otp", {.status = 403});
    struct Case {
        std::string method, target, body;
        int status;
        std::string message_part;
    } cases[] = {
        {"PUT", "/_control/otp", "not json", 400, "JSON"},
        {"PUT", "/_control/otp", "[]", 400, "object"},
        {"PUT", "/_control/otp", R"({"delay":5})", 400, "unknown script member 'delay'"},
        {"PUT", "/_control/otp", R"({"status":"x"})", 400, "status"},
        {"PUT", "/_control/otp", R"({"mode":"slow"})", 400, "unknown mode 'slow'"},
        {"PUT", "/_control/otp", R"({"status":99})", 400, "between 100 and 999"},
        {"PUT", "/_control/otp", R"({"status":1000})", 400, "between 100 and 999"},
        {"PUT", "/_control/otp", R"({"delayMs":-1})", 400, "delayMs"},
        {"PUT", "/_control/otp", R"({"mode":"html","body":"<p>"})", 400, "only in mode normal"},
        {"PUT", "/_control/otp", R"({"mode":"close","status":500})", 400, "mode close"},
        {"PUT", "/_control/otp", R"({"mode":"truncated","body":"x"})", 400, "only in mode normal"},
        {"PUT", "/_control/nope", "{}", 404, "unknown service 'nope'"},
        {"DELETE", "/_control/nope", "", 404, "unknown service 'nope'"},
        {"GET", "/_control/requests?service=nope", "", 404, "unknown service 'nope'"},
        {"GET", "/_control/otp", "", 405, "method"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
        auto result = raw(c.method, c.target, c.body);
        ASSERT_TRUE(std::holds_alternative<client::ErrorAnswer>(result));
        EXPECT_EQ(std::get<client::ErrorAnswer>(result).status, c.status);
        EXPECT_NE(std::get<client::ErrorAnswer>(result).body.find(c.message_part), std::string::npos)
            << std::get<client::ErrorAnswer>(result).body;
    }
    EXPECT_EQ(status_of(send("otp")), 403);
}

// ---- fault modes ----

TEST_F(StandinTest, FaultModes) {
    struct Case {
        const char* name;
        StandinScript script;
        std::function<void(const client::Result&)> check;
    } cases[] = {
        {"close",
         {.mode = "close"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::ExchangeFailure>(r));
             EXPECT_EQ(std::get<client::ExchangeFailure>(r).kind, client::FailureKind::closed);
         }},
        {"truncated",
         {.mode = "truncated"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::ExchangeFailure>(r));
             EXPECT_EQ(std::get<client::ExchangeFailure>(r).kind, client::FailureKind::closed);
         }},
        {"empty",
         {.mode = "empty"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::EmptyAnswer>(r));
             EXPECT_EQ(std::get<client::EmptyAnswer>(r).status, 200);
         }},
        {"empty with an error status",
         {.status = 503, .mode = "empty"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::ErrorAnswer>(r));
             EXPECT_EQ(std::get<client::ErrorAnswer>(r).status, 503);
             EXPECT_EQ(std::get<client::ErrorAnswer>(r).body, "");
         }},
        {"null",
         {.mode = "null"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::BodyAnswer>(r));
             EXPECT_EQ(std::get<client::BodyAnswer>(r).body, "null");
             EXPECT_EQ(std::get<client::BodyAnswer>(r).content_type, "application/json");
         }},
        {"malformed",
         {.mode = "malformed"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::BodyAnswer>(r));
             EXPECT_EQ(std::get<client::BodyAnswer>(r).status, 200);
             EXPECT_THROW(json::parse(std::get<client::BodyAnswer>(r).body), json::SyntaxError);
         }},
        {"html with a status",
         {.status = 502, .mode = "html"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::ErrorAnswer>(r));
             const auto& a = std::get<client::ErrorAnswer>(r);
             EXPECT_EQ(a.status, 502);
             EXPECT_EQ(a.content_type, "text/html;charset=UTF-8");
             EXPECT_NE(a.body.find("<html>"), std::string::npos);
             EXPECT_NE(a.body.find("502 Bad Gateway"), std::string::npos);
         }},
        {"html without a status",
         {.mode = "html"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::ErrorAnswer>(r));
             EXPECT_EQ(std::get<client::ErrorAnswer>(r).status, 500);
         }},
        {"normal",
         {.mode = "normal"},
         [](const client::Result& r) {
             ASSERT_TRUE(std::holds_alternative<client::BodyAnswer>(r));
             EXPECT_EQ(std::get<client::BodyAnswer>(r).body, R"({"pruebaResult":"VVNSU1RBTkRJTg=="})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin_->script("encode-value", c.script);
        c.check(send("encode-value"));
        // The request is recorded whatever the answer.
        EXPECT_EQ(standin_->requests("encode-value").size(), 1u);
        standin_->clear_requests();
    }
}

// What a client of mode truncated receives: the header announces the whole
// default body, half of it follows, then the close.
TEST_F(StandinTest, TruncatedSendsHalfTheAnnouncedBody) {
    const std::string whole = body_of(send("encode-value"));
    ASSERT_FALSE(whole.empty());
    const struct {
        const char* name;
        StandinScript script;
        std::string statusLine, contentType;
    } cases[] = {
        {"default answer", {.mode = "truncated"}, "HTTP/1.1 200 OK", "application/json"},
        {"scripted status and type",
         {.status = 503, .contentType = "text/plain", .mode = "truncated"},
         "HTTP/1.1 503 Service Unavailable",
         "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin_->script("encode-value", c.script);
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), standin_->port()});
        const std::string request = "POST /security/encode HTTP/1.1\r\nHost: t\r\nContent-Type: "
                                    "application/json\r\nContent-Length: 2\r\n\r\n{}";
        boost::asio::write(socket, boost::asio::buffer(request));
        // Every byte until the stand-in closes; a stand-in that keeps the connection open fails after 5 s.
        timeval limit{.tv_sec = 5, .tv_usec = 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(socket.native_handle(), buffer, sizeof buffer, 0)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(n, 0) << "no close within 5 s";
        const auto end = bytes.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << bytes;
        const std::string head = bytes.substr(0, end + 2);
        EXPECT_TRUE(head.starts_with(c.statusLine + "\r\n")) << head;
        EXPECT_NE(head.find("\r\nContent-Type: " + c.contentType + "\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n"), std::string::npos) << head;
        EXPECT_EQ(bytes.substr(end + 4), whole.substr(0, whole.size() / 2));
    }
}

TEST_F(StandinTest, DelayedAnswersHoldNoLoopWhileOthersAnswerAtOnce) {
    // More delayed requests than the stand-in has event loops: if a delay held
    // a loop, the undelayed request below would wait behind them.
    standin_->script("validate-profile", {.delayMs = 5000});
    const int delayed = 2 * static_cast<int>(std::thread::hardware_concurrency()) + 2;
    std::vector<std::future<client::Result>> pending;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < delayed; ++i)
        pending.push_back(std::async(std::launch::async, [] { return send("validate-profile"); }));
    // The delayed requests are recorded on arrival, before their answers.
    for (auto until = started + 4s; standin_->requests("validate-profile").size() < static_cast<std::size_t>(delayed) &&
                                    std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(standin_->requests("validate-profile").size(), static_cast<std::size_t>(delayed));

    EXPECT_EQ(status_of(send("otp")), 200);
    int still_waiting = 0;
    for (auto& p : pending) still_waiting += p.wait_for(0s) == std::future_status::timeout;
    EXPECT_EQ(still_waiting, delayed);

    for (auto& p : pending) {
        auto result = p.get();
        EXPECT_EQ(status_of(result), 200);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5000ms);
}

TEST_F(StandinTest, ManyDelayedRequestsAllAnswerAfterAboutOneDelay) {
    // A stand-in with a small worker pool and more than twice as many
    // requests waiting at once: were each delay to hold a worker, they would
    // take at least three turns of the delay.
    constexpr int workers = 4;
    Standin standin({.settings = {"-Dquarkus.thread-pool.max-threads=" + std::to_string(workers)}});
    constexpr auto delay = 2000ms;
    standin.script("validate-profile", {.delayMs = delay.count()});
    const int requests = 2 * workers + 1;
    client::RestClient shared{standin.url("validate-profile")};  // one pool, as marrowgate's workers share
    auto call = [&shared] {
        auto request = shared.request("POST");
        request.body = call_of("validate-profile").body;
        request.content_type = "application/json";
        return shared.send(std::move(request));
    };
    std::vector<std::future<client::Result>> pending;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) pending.push_back(std::async(std::launch::async, call));
    int answered = 0;
    for (auto& p : pending) answered += status_of(p.get()) == 200;
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answered, requests);
    EXPECT_GE(took, delay);
    EXPECT_LT(took, 5 * delay / 2);
}

TEST_F(StandinTest, DelayedCloseClosesAfterTheDelay) {
    // Designated initializers must follow the order in which the members are declared, hence
    // delayMs before mode.
    standin_->script("otp", {.delayMs = 300, .mode = "close"});
    const auto started = std::chrono::steady_clock::now();
    auto result = send("otp");
    // Only the lower bound is checked, so a slow machine cannot fail this test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    ASSERT_TRUE(std::holds_alternative<client::ExchangeFailure>(result));
    EXPECT_EQ(std::get<client::ExchangeFailure>(result).kind, client::FailureKind::closed);
}

// ---- record ----

TEST_F(StandinTest, RecordKeepsWhatEachServiceReceived) {
    auto otp = call_of("otp");
    // The slash and the space are there to be encoded: unencoded, the slash would split this value
    // into two path parts and the route would no longer match.
    otp.path_values[2] = "user/with slash";
    send(otp, "T-otp");
    send(call_of("user-login"), "T-login");
    send(call_of("otp"), "");

    auto all = standin_->requests();
    ASSERT_EQ(all.size(), 3u);
    // The sequence number runs across services, so otp, user-login and otp again come back in the
    // order in which they were sent.
    EXPECT_LT(all[0].seq, all[1].seq);
    EXPECT_LT(all[1].seq, all[2].seq);

    const auto& first = all[0];
    EXPECT_EQ(first.service, "otp");
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.target, "/security/otp/validate/12345678/FINTECH1/user%2Fwith%20slash/10.0.0.1/2/APIFICACION");
    // The decoded path can no longer tell the slash inside the value from a separator, so anything
    // that splits path values must use target.
    EXPECT_EQ(first.path, "/security/otp/validate/12345678/FINTECH1/user/with slash/10.0.0.1/2/APIFICACION");
    // Header lookup ignores case: the client set requestId and the test asks for requestid.
    EXPECT_EQ(first.header("requestid"), "T-otp");
    EXPECT_EQ(first.header("appId"), "MARROWGATE");
    EXPECT_EQ(first.body, "");

    const auto& login = all[1];
    EXPECT_EQ(login.service, "user-login");
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.path, "/user/login/");
    EXPECT_EQ(login.body, call_of("user-login").body);
    EXPECT_EQ(login.header("Content-Type"), "application/json");
    EXPECT_EQ(login.header("requestId"), "T-login");

    // The header is absent, which is not the same as present with an empty text.
    EXPECT_FALSE(all[2].header("requestId").has_value());

    auto only_otp = standin_->requests("otp");
    ASSERT_EQ(only_otp.size(), 2u);
    // Filtering by service keeps whole entries and their order: the two otp requests are entries 0
    // and 2 of the full list.
    EXPECT_EQ(only_otp[0], all[0]);
    EXPECT_EQ(only_otp[1], all[2]);

    standin_->clear_requests("otp");
    EXPECT_TRUE(standin_->requests("otp").empty());
    // What remains is the user-login request, so clearing one service leaves the others' records
    // alone.
    EXPECT_EQ(standin_->requests().size(), 1u);
    standin_->clear_requests();
    EXPECT_TRUE(standin_->requests().empty());
}

TEST(StandinRecord, KeepsOnlyTheLastRequestsOfEachService) {
    // The limit is a start setting, so the suite's shared process cannot be used here.
    Standin standin({.settings = {"-Dstandin.record-limit=3"}});
    client::RestClient c{standin.url("encode-value")};
    // Five requests meet a limit of 3: the first two are pushed out, and n = 3, 4, 5 remain,
    // oldest first.
    for (int i = 1; i <= 5; ++i) {
        auto request = c.request("POST");
        request.body = "{\"n\":" + std::to_string(i) + "}";
        c.send(std::move(request));
    }
    auto seen = standin.requests("encode-value");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].body, R"({"n":3})");
    EXPECT_EQ(seen[1].body, R"({"n":4})");
    EXPECT_EQ(seen[2].body, R"({"n":5})");
    // After clearing, the ring fills from its start again.
    standin.clear_requests();
    auto request = c.request("POST");
    request.body = R"({"n":6})";
    c.send(std::move(request));
    seen = standin.requests("encode-value");
    // Exactly one entry may come back; the cleared ones, n = 3 to 5, must not show up again next
    // to the new one.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"n":6})");
}

TEST(StandinRecord, LimitZeroRecordsNothing) {
    Standin standin({.settings = {"-Dstandin.record-limit=0"}});
    client::RestClient c{standin.url("get-service-status")};
    // Turning the record off must not affect serving: the request is still answered with a body.
    EXPECT_TRUE(std::holds_alternative<client::BodyAnswer>(c.send(c.request("POST"))));
    EXPECT_TRUE(standin.requests().empty());
}

// ---- start-up and stop ----

TEST(StandinStart, ScriptFileAppliesAtStart) {
    Standin standin({.scripts = R"({"otp":{"status":403},"user-login":{"mode":"empty"}})"});
    client::RestClient otp{standin.url("otp")};
    // All six path values are needed even though their content does not matter here; with fewer,
    // the path would not match and the answer would be 404 instead of the scripted 403.
    auto result = otp.send(otp.request("GET", {"1", "2", "3", "4", "5", "6"}));
    ASSERT_TRUE(std::holds_alternative<client::ErrorAnswer>(result));
    EXPECT_EQ(std::get<client::ErrorAnswer>(result).status, 403);
    client::RestClient login{standin.url("user-login")};
    EXPECT_TRUE(std::holds_alternative<client::EmptyAnswer>(login.send(login.request("POST"))));
    // A reset goes back to the built-in default, not to the file's script.
    standin.reset();
    auto after = otp.send(otp.request("GET", {"1", "2", "3", "4", "5", "6"}));
    ASSERT_TRUE(std::holds_alternative<client::BodyAnswer>(after));
    EXPECT_EQ(std::get<client::BodyAnswer>(after).status, 200);
    EXPECT_TRUE(std::holds_alternative<client::BodyAnswer>(login.send(login.request("POST"))));
}

TEST(StandinStart, UnusableStartSettingsStopTheStart) {
    struct Case {
        StandinOptions options;
        std::string message_part;
    } cases[] = {
        {{.scripts = R"({"otp":{"mode":"slow"}})"}, "service otp: unknown mode 'slow'"},
        {{.scripts = R"({"nope":{}})"}, "unknown service 'nope'"},
        {{.scripts = "{"}, "is not JSON"},
        {{.settings = {"-Dstandin.record-limit=-1"}}, "standin.record-limit"},
        {{.settings = {"-Dquarkus.thread-pool.max-threads=0"}}, "quarkus.thread-pool.max-threads"},
        {{.settings = {"-Dstandin.script-file=/nonexistent/scripts.json"}}, "cannot read the script file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message_part);
        try {
            Standin standin(c.options);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

TEST(StandinStart, StopDoesNotWaitForLongDelays) {
    Standin standin;
    // The delay of 60 s lies far above the 5 s allowed for stopping, so a stop that waited for the
    // answer could not pass.
    standin.script("customer-accounts", {.delayMs = 60'000});
    // The URL is copied into the lambda, so the second thread never touches the Standin that this
    // thread is stopping.
    auto pending = std::async(std::launch::async, [url = standin.url("customer-accounts")] {
        client::RestClient c{url};
        return c.send(c.request("POST"));
    });
    for (auto until = std::chrono::steady_clock::now() + 5s;
         standin.requests().empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    // The clock starts only after the polling above, so the time spent waiting for the request to
    // arrive does not count as stopping time.
    const auto stopping = std::chrono::steady_clock::now();
    standin.stop();
    EXPECT_FALSE(standin.running());
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
    // The waiting request ends too (answered at once, or its connection closed).
    EXPECT_EQ(pending.wait_for(10s), std::future_status::ready);
    // With the process gone its record cannot be read any more, and the call throws instead of
    // returning an empty list that would look like no requests.
    EXPECT_THROW(standin.requests(), std::runtime_error);
}

TEST(StandinStart, MarrowgateSettingsNameEveryServiceUrl) {
    Standin standin;
    auto settings = standin.marrowgate_settings();
    // One setting per service, seven in all; a new service changes this count.
    ASSERT_EQ(settings.size(), 7u);
    const std::string base = standin.base_url();
    EXPECT_EQ(settings[0], "-Dquarkus.rest-client.customer-accounts.url=" + base + "/customer/accounts");
    // The URL ends before the six path values, which the client adds to each request.
    EXPECT_EQ(standin.url("otp"), base + "/security/otp/validate");
    EXPECT_EQ(standin.url("user-login"), base + "/user/login/");
    EXPECT_EQ(standin.url("register-security"), base + "/register-security/save");
    // A wrong name is reported as invalid_argument, distinct from the runtime_error used for a
    // failed start or a stopped process.
    EXPECT_THROW(standin.url("nope"), std::invalid_argument);
    // The port is chosen anew for each process, so the address it printed must be the one
    // base_url() hands out.
    EXPECT_NE(standin.output().find("downstream-standin listening on: " + base), std::string::npos);
}

}  // namespace
