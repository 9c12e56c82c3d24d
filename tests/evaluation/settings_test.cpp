// Settings that change the program's behaviour at its edges: client URLs that
// cannot be used, and many evaluations at once on a fresh process.
#include "tests/evaluation/fixture.hpp"

#include <gmock/gmock.h>

#include <future>
#include <thread>

namespace tests::evaluation {
namespace {

namespace json = boost::json;

class Settings : public EvaluationTest {};

// The trace never changes the answer, even when its client cannot be made.
TEST_F(Settings, UnusableTraceUrlKeepsTheAnswer) {
    for (const std::string url : {"not a url", "ftp://127.0.0.1/x"}) {
        Marrowgate mg(std::map<std::string, std::string>{{"quarkus.rest-client.register-security.url", url}});
        for (int round = 0; round < 2; ++round) {  // also after the first failed use
            Call call;
            const auto answer = mg.evaluate(call);
            ASSERT_EQ(answer.status, 200) << url << answer.body;
            EXPECT_EQ(answer.json().at("customerPositionState").at("record"), 5);
            EXPECT_EQ(mg.await_lines("[ERROR: " + call.requestId +
                                     "] Error al preparar la llamada para registrar la traza de seguridad: ")
                          .size(),
                      1u)
                << url << "\n"
                << mg.output();
        }
    }
}

// A blocking client whose URL cannot be used fails the request as an internal failure.
TEST_F(Settings, UnusableAccountsUrlIsAnInternalFailure) {
    Marrowgate mg(std::map<std::string, std::string>{{"quarkus.rest-client.customer-accounts.url", "not a url"}});
    Call call;
    const auto answer = mg.evaluate(call);
    EXPECT_EQ(answer.status, 500) << answer.body;
    EXPECT_EQ(
        answer.json().at("statusResponse"),
        (json::object{
            {"status", "error"}, {"statusCode", "500"}, {"message", "Uso interno"}, {"traceId", call.requestId}}));
}

// Many first requests at once on a new process: every client is created once,
// and each answer and each outbound call belongs to its own request.
TEST_F(Settings, ConcurrentEvaluationsStayApart) {
    Marrowgate mg;
    constexpr int kCalls = 24;
    std::vector<Call> calls(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        calls[i].id = std::to_string(20000000 + i);
        calls[i].requestId = new_request_id();
    }
    std::vector<std::future<Answer>> answers;
    for (auto& call : calls)
        answers.push_back(std::async(std::launch::async, [&mg, &call] { return mg.evaluate(call); }));
    for (int i = 0; i < kCalls; ++i) {
        const auto answer = answers[i].get();
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.status_member("traceId"), calls[i].requestId);
        EXPECT_EQ(answer.json().at("customerPositionState").at("record"), 5);
    }
    for (const auto& call : calls) {
        const auto accounts = received("customer-accounts", call.requestId);
        ASSERT_EQ(accounts.size(), 1u);
        EXPECT_EQ(json::parse(accounts[0].body).at("rif"), json::string("V" + call.id));
        const auto trace = await_received("register-security", call.requestId);
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(json::parse(trace[0].body).at("cedRifCli"), std::stoi(call.id));
        EXPECT_EQ(redis().command({"SCARD", "GetAccountsUserDataRedis:sid:V" + call.id + "SES01"}).as_integer(), 1);
    }
}

}  // namespace
}  // namespace tests::evaluation

namespace tests::evaluation {
namespace {

// The lifetime of both cache entries follows app.redis.expiration; below 1 it is 300 s.
struct ExpiryCase {
    std::string setting;
    std::int64_t ttl;
    friend std::ostream& operator<<(std::ostream& out, const ExpiryCase& c) { return out << c.setting; }
};

class Expiry : public EvaluationTest, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(Expiry, BothCachesLiveAsSet) {
    Marrowgate mg(std::map<std::string, std::string>{{"app.redis.expiration", GetParam().setting}});
    Call call;
    ASSERT_EQ(mg.evaluate(call).status, 200);
    const auto near = [&](const std::string& key) {
        const auto ttl = redis().command({"TTL", key}).as_integer();
        EXPECT_LE(ttl, GetParam().ttl) << key;
        EXPECT_GT(ttl, GetParam().ttl - 10) << key;
    };
    near("PostgreConfig:MARROWGATE");
    const auto ids = redis().command({"SMEMBERS", "GetAccountsUserDataRedis:sid:V12345678SES01"}).elements;
    ASSERT_EQ(ids.size(), 1u);
    const std::string hash = "GetAccountsUserDataRedis:" + *ids[0].string();
    near(hash);
    near(hash + ":idx");
    near("GetAccountsUserDataRedis:sid:V12345678SES01");
}

INSTANTIATE_TEST_SUITE_P(Settings, Expiry,
                         ::testing::Values(ExpiryCase{"600", 600}, ExpiryCase{"0", 300}, ExpiryCase{"-5", 300}));

// The settings that fill outbound requests reach the services as set.
TEST_F(EvaluationTest, OutboundSettingsReachTheServices) {
    Marrowgate mg(std::map<std::string, std::string>{
        {"app.appId", "OTRAAPP"},
        {"app.otp.channel", "9"},
        {"app.otp.servicio", "SRVX"},
        {"app.register-security.bank-cod", "007"},
        {"app.register-security.cur-cod", "USD"},
        {"app.register-security.event-cod", "EVX"},
        {"app.register-security.sp", "spOtro"},
        {"app.account-client.availability.schedule.param.cod-ban", "02"},
        {"app.account-client.availability.schedule.param.cod-eve", "EVE"},
        {"app.account-client.availability.schedule.param.cod-serv", "SERV"},
    });
    Call call;
    ASSERT_EQ(mg.evaluate(call).status, 200);
    const auto& id = call.requestId;
    for (std::string_view service :
         {"get-service-status", "user-login", "encode-value", "otp", "validate-profile", "customer-accounts"}) {
        const auto seen = received(service, id);
        ASSERT_EQ(seen.size(), 1u) << service;
        EXPECT_EQ(seen[0].header("appId"), "OTRAAPP") << service;
    }
    // The event-code setting fills serviceCode and the service-code setting eventCode.
    EXPECT_EQ(boost::json::parse(received("get-service-status", id)[0].body).at("bankService"),
              boost::json::parse(R"({"bankCode":"02","serviceCode":"EVE","eventCode":"SERV"})"));
    EXPECT_EQ(boost::json::parse(received("user-login", id)[0].body).at("dataRequest").at("sourceChannelCode"), "EVX");
    EXPECT_TRUE(received("otp", id)[0].path.ends_with("/9/SRVX"));
    const auto trace = await_received("register-security", id);
    ASSERT_EQ(trace.size(), 1u);
    const auto sent = boost::json::parse(trace[0].body);
    EXPECT_EQ(sent.at("codBan"), "007");
    EXPECT_EQ(sent.at("codMon"), "USD");
    EXPECT_EQ(sent.at("codEve"), "EVX");
    EXPECT_EQ(sent.at("codEve2"), "EVX");
    EXPECT_EQ(sent.at("sp"), "spOtro");
    EXPECT_FALSE(trace[0].header("appId").has_value());
}

}  // namespace
}  // namespace tests::evaluation

namespace tests::evaluation {
namespace {

// app.appId without a value: no blocking call can be prepared; the first one fails.
TEST_F(EvaluationTest, EmptyAppIdSettingFailsTheFirstCall) {
    Marrowgate mg(std::map<std::string, std::string>{{"app.appId", ""}});
    Call call;
    const auto answer = mg.evaluate(call);
    EXPECT_EQ(answer.status, 503) << answer.body;
    EXPECT_EQ(
        mg.await_lines("[ERROR: " + call.requestId + "] Error de comunicacion con el servicio de estado: ").size(), 1u)
        << mg.shown(call.requestId);
    EXPECT_TRUE(received("get-service-status", call.requestId).empty());
}

}  // namespace
}  // namespace tests::evaluation
