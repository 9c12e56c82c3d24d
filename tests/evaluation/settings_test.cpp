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
                << url << "\n" << mg.output();
        }
    }
}

// A blocking client whose URL cannot be used fails the request as an internal failure.
TEST_F(Settings, UnusableAccountsUrlIsAnInternalFailure) {
    Marrowgate mg(std::map<std::string, std::string>{{"quarkus.rest-client.customer-accounts.url", "not a url"}});
    Call call;
    const auto answer = mg.evaluate(call);
    EXPECT_EQ(answer.status, 500) << answer.body;
    EXPECT_EQ(answer.json().at("statusResponse"),
              (json::object{{"status", "error"}, {"statusCode", "500"}, {"message", "Uso interno"}, {"traceId", call.requestId}}));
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
    for (auto& call : calls) answers.push_back(std::async(std::launch::async, [&mg, &call] { return mg.evaluate(call); }));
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
