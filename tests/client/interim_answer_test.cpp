// Interim answers (1xx) before the real one, on both sides of the client.
#include "framework/client/rest_client.hpp"
#include "tests/support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>

#include <future>

namespace fc = framework::client;
using tests::support::answer;
using tests::support::Reply;
using tests::support::Seen;
using tests::support::TestServer;

namespace {

// One loop thread, for the asynchronous side.
class Loop {
public:
    // Members are initialized in declaration order, so thread_ must stay last: run() needs the
    // context and the guard in place, or it could return at once for lack of work.
    Loop() : guard_(ioc_.get_executor()), thread_([this] { ioc_.run(); }) {}
    ~Loop() {
        // Without this reset run() would not return and the join would hang. There is no stop(),
        // so the thread first finishes the work that is left; the tests destroy the client before
        // the loop.
        guard_.reset();
        thread_.join();
    }
    fc::ClientSettings settings() {
        fc::ClientSettings s;
        s.executors = [this] { return boost::asio::any_io_executor(ioc_.get_executor()); };
        return s;
    }

private:
    boost::asio::io_context ioc_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

enum class Side { blocking, async };

// Blocks on either side, so one test body serves both. In the asynchronous case the promise can be
// a local captured by reference, because f.get() holds the function until the callback has set the
// value.
fc::Result call(Side side, fc::RestClient& client, fc::OutboundRequest request) {
    if (side == Side::blocking) return client.send(std::move(request));
    std::promise<fc::Result> p;
    auto f = p.get_future();
    client.send_async(std::move(request), [&p](fc::Result r) { p.set_value(std::move(r)); });
    return f.get();
}

// Text for failed assertions: the failure's own message, or else the index of the alternative that
// was held.
std::string describe(const fc::Result& r) {
    if (auto* f = std::get_if<fc::ExchangeFailure>(&r)) return "failure: " + f->message;
    return "index " + std::to_string(r.index());
}

// The parameter picks the side in call(), so each test below runs once blocking and once
// asynchronously.
class InterimAnswers : public ::testing::TestWithParam<Side> {};

TEST_P(InterimAnswers, AreReadPastAndNeverReachTheNextCall) {
    const std::string early = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    struct Case {
        std::string name;
        std::string interim;
        std::chrono::milliseconds pause;
    };
    // The 150 ms pause lets the client meet the interim bytes with no answer behind them; with no
    // pause, the answer can already be there when the 103 is read.
    const std::vector<Case> cases = {
        {"103, then the answer later", early, std::chrono::milliseconds(150)},
        {"100, then the answer later", cont, std::chrono::milliseconds(150)},
        {"100 and 103 together, then the answer later", cont + early, std::chrono::milliseconds(150)},
        {"103 and the answer together", early, std::chrono::milliseconds(0)},
    };
    // Server, client and counter are new for each case, so the connection and request counts start
    // from zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        std::atomic<int> n{0};
        TestServer server([&](const Seen&) {
            // The two replies differ in their body: if the first exchange left its real answer
            // unread on the connection, the second call would return "first".
            if (++n == 1)
                return Reply{.raw = c.interim, .pause = c.pause, .then = answer(200, "OK", "first", "text/plain")};
            return Reply{.raw = answer(200, "OK", "second", "text/plain")};
        });
        fc::RestClient client{server.url("/x"), loop.settings()};
        auto first = call(GetParam(), client, client.request("GET"));
        // A fatal check, because std::get on the wrong alternative would throw and hide the
        // description.
        ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(first)) << describe(first);
        EXPECT_EQ(std::get<fc::BodyAnswer>(first).status, 200);
        EXPECT_EQ(std::get<fc::BodyAnswer>(first).body, "first");
        auto second = call(GetParam(), client, client.request("GET"));
        ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(second)) << describe(second);
        EXPECT_EQ(std::get<fc::BodyAnswer>(second).body, "second");
        EXPECT_EQ(server.connections(), 1);  // the same kept-alive connection
        EXPECT_EQ(server.seen().size(), 2u);
    }
}

// The client asked for no upgrade, so a 101 cannot be read past like other interim answers: what
// follows it would no longer be HTTP/1.1. The call fails, and the second call needs a fresh
// connection, which makes two.
TEST_P(InterimAnswers, UnrequestedProtocolSwitchFailsAndTheConnectionIsDropped) {
    Loop loop;
    std::atomic<int> n{0};
    TestServer server([&](const Seen&) {
        if (++n == 1)
            return Reply{.raw =
                             "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"};
        return Reply{.raw = answer(200, "OK", "fine")};
    });
    fc::RestClient client{server.url("/x"), loop.settings()};
    auto first = call(GetParam(), client, client.request("GET"));
    ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(first)) << describe(first);
    EXPECT_EQ(std::get<fc::ExchangeFailure>(first).kind, fc::FailureKind::protocol);
    EXPECT_NE(std::get<fc::ExchangeFailure>(first).message.find("101"), std::string::npos);
    auto second = call(GetParam(), client, client.request("GET"));
    ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(second)) << describe(second);
    EXPECT_EQ(std::get<fc::BodyAnswer>(second).body, "fine");
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.seen().size(), 2u);
}

TEST_P(InterimAnswers, TheAnswerTimeLimitCoversTheInterimAnswersToo) {
    Loop loop;
    TestServer server([](const Seen&) {
        return Reply{.raw = "HTTP/1.1 100 Continue\r\n\r\n",
                     .pause = std::chrono::milliseconds(1500),
                     .then = answer(200, "OK", "late")};
    });
    auto settings = loop.settings();
    // The 100 arrives at once and the answer after 1500 ms. If the interim answer ended the 300 ms
    // limit, the call would succeed with "late" instead of timing out.
    settings.answer_timeout = std::chrono::milliseconds(300);
    fc::RestClient client{server.url("/x"), settings};
    auto result = call(GetParam(), client, client.request("GET"));
    ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result)) << describe(result);
    EXPECT_EQ(std::get<fc::ExchangeFailure>(result).kind, fc::FailureKind::timeout);
}

TEST_P(InterimAnswers, AStreamOfInterimAnswersEndsTheCallAndItsConnection) {
    const std::string early = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    std::string burst;
    // One early answer is 61 bytes, so the burst comes to 62,464 bytes.
    for (int i = 0; i < 1024; ++i) burst += early;
    struct Case {
        std::string name;
        std::string flood;
        std::chrono::milliseconds every;
        fc::FailureKind kind;
    };
    // The slow case sends 61 bytes every 5 ms, about 3,660 bytes in the 300 ms allowed, so the
    // time limit is reached first. Its gaps are far shorter than the limit, so a limit that
    // restarted with each interim answer would never expire.
    const std::vector<Case> cases = {
        // Their bytes together pass the limit on an answer's header long before the time limit.
        {"as fast as they are read", burst, std::chrono::milliseconds(0), fc::FailureKind::protocol},
        {"one every few milliseconds", early, std::chrono::milliseconds(5), fc::FailureKind::timeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        std::atomic<int> n{0};
        TestServer server([&](const Seen&) {
            if (++n == 1) return Reply{.flood = c.flood, .flood_every = c.every};
            return Reply{.raw = answer(200, "OK", "fine")};
        });
        auto settings = loop.settings();
        settings.answer_timeout = std::chrono::milliseconds(300);
        fc::RestClient client{server.url("/x"), settings};
        auto first = call(GetParam(), client, client.request("GET"));
        ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(first)) << describe(first);
        // The kind tells which limit ended the call, so a timeout in the fast case counts as a
        // failure of the test.
        EXPECT_EQ(std::get<fc::ExchangeFailure>(first).kind, c.kind) << describe(first);
        // The flooded connection is not reused.
        auto second = call(GetParam(), client, client.request("GET"));
        ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(second)) << describe(second);
        EXPECT_EQ(std::get<fc::BodyAnswer>(second).body, "fine");
        // The second call succeeds on a new connection, so bytes still arriving from the flood
        // cannot be taken for its answer.
        EXPECT_EQ(server.connections(), 2);
    }
}

// The lambda gives the name suffix, so a run shows up as BothSides/InterimAnswers.<test>/Async,
// not as an index. Suffixes must be unique, so another Side value would need its own name here.
INSTANTIATE_TEST_SUITE_P(BothSides, InterimAnswers, ::testing::Values(Side::blocking, Side::async),
                         [](const auto& info) { return info.param == Side::blocking ? "Blocking" : "Async"; });

}  // namespace
