#pragma once
// The real marrowgate against the downstream stand-in, a throwaway PostgreSQL
// (schema and demo row of config/marrowgate/db, plus rows of the tests) and a
// throwaway Redis. The servers are shared by the whole test program; one
// marrowgate runs per settings set and is shared by the cases that use it.
//
//   auto& mg = Marrowgate::standard();
//   auto call = Call{.otp = "481516"};
//   auto answer = mg.evaluate(call);                // call.requestId names its log lines
//   EXPECT_EQ(answer.status, 200);
//   auto seen = received("user-login", call.requestId);
#include "framework/redis/redis.hpp"
#include "tests/support/process.hpp"
#include "tests/support/servers.hpp"
#include "tests/support/standin.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tests::evaluation {

using namespace std::chrono_literals;

struct Answer {
    int status = 0;  // 0: nothing answered
    std::string headers;
    std::string body;
    // The body as JSON (throws on a body that is not).
    boost::json::value json() const;
    // statusResponse's member as text ("" when absent).
    std::string status_member(std::string_view member) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request on a fresh connection ("Connection: close").
Answer http(unsigned short port, const std::string& method, const std::string& target, const Headers& headers = {},
            const std::string& body = {});

// The shared servers, started on first use (from the test's main thread).
struct Backends {
    Backends();
    support::PostgresServer pg;
    support::RedisServer redis;
    support::Standin standin;
    std::shared_ptr<framework::redis::RedisPool> cache;
};
Backends& backends();

// A one-time password no other text of a log holds by chance.
inline constexpr std::string_view kOtp = "739153";

// One evaluation request. Empty requestId: a new one is drawn by evaluate().
struct Call {
    std::string requestId;
    std::optional<std::string> appId = "MARROWGATE";
    std::optional<std::string> fintechId = "FINTECH01";
    std::optional<std::string> user;  // header customerReferenceUser
    std::string idType = "V";
    std::string id = "12345678";
    // tokenAssignmentInstance.tokenIdentificationCode; the demo row asks for one.
    std::optional<std::string> otp = std::string(kOtp);
    std::optional<std::string> session = "SES01";
    std::string ip = "10.1.2.3";
};
std::string body_of(const Call& call);
std::string new_request_id();

// A configuration row of the tests' own: rules (step -> on), aliases and items
// given as JSON object texts.
struct AppRow {
    std::string name;
    bool encryption = true;
    std::string rules =
        R"({"serviceStatus":true,"getUserLogin":true,"encodeValue":true,"validateOtp":true,"validateProfile":true})";
    std::string aliases = R"({"V":"V","E":"V","J":"J"})";
    std::string items;  // default: one cacheable "all" item
};
std::string item_json(bool cacheable, std::string_view bankCode = "01");
// Inserts (or replaces) the row; returns its configuration JSON text.
std::string store_app(const AppRow& row);
// Rules with only the named steps on.
std::string only_steps(std::initializer_list<std::string_view> on);

class Marrowgate {
public:
    // settings: "key" -> value, over the base set (stores, stand-in URLs,
    // maintenance window covering the whole day).
    explicit Marrowgate(std::map<std::string, std::string> settings = {});

    // The instance with the base settings alone.
    static Marrowgate& standard();

    unsigned short port() const { return port_; }
    Answer evaluate(Call& call) const;
    Answer get(const std::string& target, const Headers& headers = {}) const;
    std::string output() const { return process_->output(); }
    // Lines of the output holding `part`.
    std::vector<std::string> lines(std::string_view part) const;
    // The same once at least `count` of them are written (lines reach the
    // output a moment after the answer), or after the time limit.
    std::vector<std::string> await_lines(std::string_view part, std::size_t count = 1,
                                         std::chrono::milliseconds limit = 3s) const;
    // The lines holding `part`, one per line, for failure messages.
    std::string shown(std::string_view part) const {
        std::string text;
        for (const auto& line : await_lines(part, 1000, 200ms)) text += line + "\n";
        return text;
    }
    bool wait_output(const std::string& text, std::chrono::milliseconds limit = 5s) const {
        return process_->wait_output(text, limit);
    }

private:
    unsigned short port_ = 0;
    std::unique_ptr<support::Process> process_;
};

// A port on which nothing listens.
unsigned short closed_port();

// What a stand-in service received for one request id, oldest first.
std::vector<support::StandinRequest> received(std::string_view service, const std::string& requestId);
// Waits until the service received something for the request id.
std::vector<support::StandinRequest> await_received(std::string_view service, const std::string& requestId,
                                                    std::chrono::milliseconds limit = 5s);

// Every test starts with the stand-in's default answers and an empty Redis.
class EvaluationTest : public ::testing::Test {
protected:
    void SetUp() override;
    static support::Standin& standin() { return backends().standin; }
    static framework::redis::RedisPool& redis() { return *backends().cache; }
};

std::size_t count(const std::string& text, std::string_view part);

}  // namespace tests::evaluation
