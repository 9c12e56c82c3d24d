// The whole system with marker values for every secret it handles: the
// database password, the Redis password (Redis asks for it), the one-time
// password and an Authorization header. Both programs log at DEBUG; no log
// line and no answer may hold any marker in clear, on success or failure.
#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"
#include "tests/support/servers.hpp"
#include "tests/support/standin.hpp"

#include <gtest/gtest.h>
#include <boost/beast/http/write.hpp>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tests::support::Process;
using namespace std::chrono_literals;

namespace {

const std::string kDbPassword = "PgMarker7Qx3";
const std::string kRedisPassword = "RedisMarker4Zk8";
const std::string kOtp = "73914682";
const std::string kAuthorization = "Bearer AuthMarker9Xw2";
const std::vector<std::string> kMarkers = {kDbPassword, kRedisPassword, kOtp, "AuthMarker9Xw2"};

std::string body_with(const std::string& otp) {
    return R"({"customerPositionState":{"customerReference":{"customerIdType":"J","customerId":"123456789"}},)"
           R"("device":{"deviceType":"Mobile","deviceDescription":"Pixel 8","deviceIp":"127.0.0.1","deviceSessionReference":"prueba"},)"
           R"("tokenAssignmentInstance":{"tokenIdentificationCode":")" +
           otp + R"("}})";
}

struct Answer {
    unsigned status = 0;
    std::string text;  // status line, headers and body
};

Answer evaluate(unsigned short port, const std::string& trace) {
    const std::string body = body_with(kOtp);
    tests::support::RawClient client(port, 10s);
    client.send("POST /customer/position/evaluate HTTP/1.1\r\nHost: test\r\nContent-Type: application/json\r\n"
                "requestId: " +
                trace +
                "\r\nappId: MARROWGATE\r\ncustomerReferenceFintechId: FINTECH01\r\n"
                "Authorization: " +
                kAuthorization + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    auto answer = client.read();
    if (!answer) return {};
    std::ostringstream text;
    text << *answer;
    return {answer->result_int(), text.str()};
}

std::string work_dir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

class SecretsInTheWholeSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pg_ = new tests::support::PostgresServer({.password = kDbPassword});
        const std::string db = std::string(TEST_SOURCE_DIR) + "/config/marrowgate/db/demo.sql";
        ::setenv("PGPASSWORD", kDbPassword.c_str(), 1);
        const std::string psql = "psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(pg_->port()) +
                                 " -U " + pg_->options().user + " -d " + pg_->options().database + " -f '" + db +
                                 "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(psql.c_str()), 0);
        redis_ = new tests::support::RedisServer({.password = kRedisPassword});
        standin_ = new tests::support::Standin();

        std::map<std::string, std::string> env = {
            {"PATH", "/usr/bin:/bin"},
            {"QUARKUS_HTTP_PORT", "0"},
            {"QUARKUS_LOG_LEVEL", "DEBUG"},
            {"QUARKUS_DATASOURCE_JDBC_URL", pg_->jdbc_url()},
            {"QUARKUS_DATASOURCE_USERNAME", pg_->options().user},
            {"QUARKUS_DATASOURCE_PASSWORD", kDbPassword},
            {"QUARKUS_REDIS_HOSTS", redis_->url()},
            {"QUARKUS_REDIS_PASSWORD", kRedisPassword},
        };
        for (const auto& setting : standin_->marrowgate_settings()) {
            // "-Dquarkus.rest-client.<key>.url=<url>" as an environment variable
            const auto eq = setting.find('=');
            std::string name = setting.substr(2, eq - 2);
            for (auto& c : name)
                c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
            env[name] = setting.substr(eq + 1);
        }
        marrowgate_ = new Process(MARROWGATE_BIN, {}, env, work_dir("secrets-mg"));
        ASSERT_TRUE(marrowgate_->wait_listening(20s)) << marrowgate_->output();
        mg_port_ = marrowgate_->port();

        fennelport_ = new Process(FENNELPORT_BIN, {},
                                  {{"PATH", "/usr/bin:/bin"},
                                   {"QUARKUS_HTTP_PORT", "0"},
                                   {"QUARKUS_LOG_LEVEL", "DEBUG"},
                                   {"QUARKUS_REST_CLIENT_CUSTOMER_ACCOUNTS_URL",
                                    "http://127.0.0.1:" + std::to_string(mg_port_) + "/customer/position/evaluate"}},
                                  work_dir("secrets-fp"));
        ASSERT_TRUE(fennelport_->wait_listening(20s)) << fennelport_->output();
        fp_port_ = fennelport_->port();
    }
    static void TearDownTestSuite() {
        delete fennelport_;
        delete marrowgate_;
        delete standin_;
        delete redis_;
        delete pg_;
    }
    void TearDown() override { standin_->reset(); }

    static void expect_no_marker(const std::string& where, const std::string& text) {
        for (const auto& marker : kMarkers)
            EXPECT_EQ(text.find(marker), std::string::npos) << where << " holds " << marker << ":\n" << text;
    }

    static inline tests::support::PostgresServer* pg_ = nullptr;
    static inline tests::support::RedisServer* redis_ = nullptr;
    static inline tests::support::Standin* standin_ = nullptr;
    static inline Process* marrowgate_ = nullptr;
    static inline Process* fennelport_ = nullptr;
    static inline unsigned short mg_port_ = 0;
    static inline unsigned short fp_port_ = 0;
};

TEST_F(SecretsInTheWholeSystem, NoLogLineAndNoAnswerHoldsASecret) {
    struct Case {
        std::string name;
        std::string service;  // scripted to fail; empty: all answer normally
        tests::support::StandinScript script;
        unsigned status;
    };
    const std::vector<Case> cases = {
        {"full evaluation", "", {}, 200},
        {"one-time password refused", "otp", {.status = 403}, 401},
        {"one-time password service fails", "otp", {.status = 500}, 503},
        {"one-time password service drops the call", "otp", {.mode = "close"}, 503},
        {"customer accounts fail", "customer-accounts", {.status = 500}, 503},
        {"customer accounts answer HTML", "customer-accounts", {.mode = "html"}, 503},
        {"security trace fails", "register-security", {.status = 500}, 200},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin_->reset();
        standin_->clear_requests();
        if (!c.service.empty()) standin_->script(c.service, c.script);
        for (const auto port : {fp_port_, mg_port_}) {
            const std::string trace = "secret-case-" + std::to_string(++n);
            const auto answer = evaluate(port, trace);
            EXPECT_EQ(answer.status, c.status) << answer.text;
            expect_no_marker("answer", answer.text);
            // The trace id's last log line is written before the answer; give the console a moment.
            EXPECT_TRUE(marrowgate_->wait_output("[" + trace, 5s));
        }
        // The secrets did reach their destinations: the marker OTP went to the OTP service.
        const auto otp_calls = standin_->requests("otp");
        ASSERT_FALSE(otp_calls.empty());
        EXPECT_NE(otp_calls.back().path.find("/" + kOtp + "/"), std::string::npos) << otp_calls.back().path;
    }
    // Redis asked for its password and the configuration came from the database: both were used.
    EXPECT_EQ(tests::support::http_get(mg_port_, "/actuator/health/ready").status, 200);
    std::this_thread::sleep_for(300ms);  // the security trace is sent after the answer
    // The header line was written, masked.
    EXPECT_NE(marrowgate_->output().find(std::string(kAuthorization.size(), '*')), std::string::npos);
    EXPECT_NE(fennelport_->output().find(std::string(kAuthorization.size(), '*')), std::string::npos);
    expect_no_marker("marrowgate's log", marrowgate_->output());
    expect_no_marker("fennelport's log", fennelport_->output());
}

}  // namespace
