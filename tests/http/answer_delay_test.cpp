// A pre-matching filter's answer sent after an AnswerDelay: it waits on the
// loop's timer, so one loop and one worker serve other requests meanwhile.
#include "tests/support/http_client.hpp"

#include "framework/http/context.hpp"
#include "framework/http/server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace framework::http;
using framework::net::EventLoops;
using tests::support::RawClient;

// One loop and one worker: whatever blocks either of them holds up every other request. The server
// is declared last and so destroyed first, before the router, workers and loops it was built from.
class AnswerDelayTest : public ::testing::Test {
protected:
    EventLoops loops{{.threads = 1}};
    WorkerPool workers{{.max_threads = 1}};
    Router router;
    std::unique_ptr<Server> server;

    void SetUp() override {
        router.add("GET", "/now", [](Request&) { return Response::text(200, "now"); });
        // Without the header the filter returns nothing and the request goes on to its route. With
        // it the filter answers by itself, which is why /late needs no route.
        router.add_pre_matching_filter(10, [](Request& r) -> std::optional<Response> {
            auto ms = r.headers.get("X-Delay-Ms");
            if (!ms) return std::nullopt;
            // The delay travels in the request's context, apart from the response. stoi throws on
            // text that is no number, so tests must send digits.
            r.context->set(AnswerDelay{std::chrono::milliseconds(std::stoi(*ms))});
            return Response::text(200, "late " + *ms);
        });
        loops.start();
        // Port 0 lets the system pick a free port; clients ask the server which one it got.
        server = std::make_unique<Server>(loops, workers, router, ServerSettings{.host = "127.0.0.1", .port = 0});
        server->start();
    }
    void TearDown() override {
        // The stop test has already stopped the server by now, so a second stop must do no harm.
        server->stop();
        workers.stop();
        loops.stop();
    }

    static std::string late(int ms) {
        return "GET /late HTTP/1.1\r\nHost: x\r\nX-Delay-Ms: " + std::to_string(ms) + "\r\n\r\n";
    }
};

TEST_F(AnswerDelayTest, DelayedAnswersHoldNeitherTheLoopNorTheWorker) {
    std::vector<std::unique_ptr<RawClient>> waiting;
    // Served one after another, these would take 20 x 1.5 s = 30 s, with /now behind them.
    for (int i = 0; i < 20; ++i) {
        waiting.push_back(std::make_unique<RawClient>(server->port(), 10s));
        waiting.back()->send(late(1500));
    }
    RawClient other(server->port());
    other.send("GET /now HTTP/1.1\r\nHost: x\r\n\r\n");
    auto now = other.read();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->body(), "now");
    EXPECT_EQ(server->connections(), 21u);  // the delayed ones still wait

    for (auto& client : waiting) {
        auto answer = client->read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200);
        EXPECT_EQ(answer->body(), "late 1500");
        EXPECT_TRUE(answer->keep_alive());
    }
    // The connection goes on after a delayed answer, delayed or not.
    waiting.front()->send(late(1));
    auto again = waiting.front()->read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body(), "late 1");
    waiting.front()->send("GET /now HTTP/1.1\r\nHost: x\r\n\r\n");
    auto plain = waiting.front()->read();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body(), "now");
}

TEST_F(AnswerDelayTest, StopSendsWaitingAnswersAtOnce) {
    RawClient client(server->port(), 30s);
    // Ten minutes: only the stop can bring this answer within the test's time.
    client.send(late(600'000));
    for (auto until = std::chrono::steady_clock::now() + 5s;
         server->connections() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);  // the request is in
    // Stopping runs on its own thread, so the client can read while it is under way.
    auto stopped = std::async(std::launch::async, [&] { server->stop(); });
    auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body(), "late 600000");
    EXPECT_FALSE(answer->keep_alive());
    // The future's destructor waits for the stop too, so a hanging stop would fail here and then
    // still hold the test.
    EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
}

TEST_F(AnswerDelayTest, ClientGoneWhileWaitingEndsTheConnection) {
    {
        // The inner scope closes the client long before its 300 ms are over.
        RawClient client(server->port());
        client.send(late(300));
    }
    // Sleeps past the 300 ms, so the delay has run out with the client gone before the count is
    // polled.
    std::this_thread::sleep_for(600ms);
    for (auto until = std::chrono::steady_clock::now() + 5s;
         server->connections() > 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server->connections(), 0u);
}

}  // namespace
