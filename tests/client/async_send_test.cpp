/*
 * Runs RestClient::send_async against a local TestServer whose handler scripts each reply. Loops
 * supplies the threads on which completions run, send turns the completion callback into a future
 * that also carries the completing thread's id, and expect unwraps the result variant. Tests
 * declare Loops before the server and the client, so it is destroyed after them and the executor
 * given out by settings outlives the client. Held replies let a test look at a call in mid-flight
 * until release is called. The server's connection and request counts then show what was reused,
 * queued or never sent.
 */
#include "framework/client/rest_client.hpp"
#include "tests/support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include "framework/log/log.hpp"

#include <future>
#include <set>

namespace fc = framework::client;
using tests::support::answer;
using tests::support::Reply;
using tests::support::Seen;
using tests::support::TestServer;

namespace {

// Two event-loop threads standing in for the service's shared loops.
class Loops {
public:
    // The guard keeps run() from returning while there is no work yet. The threads start in the
    // body, after every member is constructed, because they use mutex_ and ids_ at once.
    Loops() : guard_(ioc_.get_executor()) {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] {
                {
                    std::lock_guard lock(mutex_);
                    // Registered before run(), so a completion on this thread already finds its
                    // own id in the set.
                    ids_.insert(std::this_thread::get_id());
                }
                ioc_.run();
            });
    }
    ~Loops() {
        guard_.reset();
        // Stops without draining: handlers still queued are not run, and the joins below wait only
        // for the one in progress.
        ioc_.stop();
        for (auto& t : threads_) t.join();
    }
    fc::ClientSettings settings() {
        fc::ClientSettings s;
        // Captures this, so a client built from these settings must not outlive the Loops object.
        s.executors = [this] { return boost::asio::any_io_executor(ioc_.get_executor()); };
        return s;
    }
    bool is_loop_thread(std::thread::id id) {
        std::lock_guard lock(mutex_);
        return ids_.count(id) == 1;
    }

private:
    boost::asio::io_context ioc_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::set<std::thread::id> ids_;
};

struct Done {
    fc::Result result;
    std::thread::id thread;
};

// Sends and hands back a future of the completion.
std::future<Done> send(fc::RestClient& client, fc::OutboundRequest request) {
    // Shared with the callback because send returns before the completion may have run. If the
    // callback were destroyed without being called, the promise would go with it and get() would
    // throw broken_promise; a second completion would make set_value throw.
    auto promise = std::make_shared<std::promise<Done>>();
    auto future = promise->get_future();
    client.send_async(std::move(request), [promise](fc::Result r) {
        promise->set_value(Done{std::move(r), std::this_thread::get_id()});
    });
    return future;
}

// A wrong alternative is recorded as a non-fatal failure and a static empty T is returned, so the
// caller's field checks still run instead of std::get throwing. Otherwise the reference points
// into r and is valid only as long as r is.
template <class T>
const T& expect(const fc::Result& r) {
    static const T empty{};
    EXPECT_TRUE(std::holds_alternative<T>(r))
        << (std::holds_alternative<fc::ExchangeFailure>(r) ? std::get<fc::ExchangeFailure>(r).message
                                                           : "index " + std::to_string(r.index()));
    return std::holds_alternative<T>(r) ? std::get<T>(r) : empty;
}

TEST(RestClientAsync, ReturnsAtOnceAndCompletesLaterOnAnEventLoopThread) {
    Loops loops;
    TestServer server(
        [](const Seen&) { return Reply{.raw = answer(201, "Created", "saved", "text/plain"), .hold = true}; });
    std::thread::id hook_thread;
    auto settings = loops.settings();
    // The hook writes hook_thread without a lock, which fits the check below that it runs on the
    // calling thread.
    settings.hooks = {
        {.priority = 5000, .call = [&](fc::OutboundRequest&) { hook_thread = std::this_thread::get_id(); }}};
    fc::RestClient client{server.url("/register-security/save"), std::move(settings)};

    auto req = client.request("POST");
    req.body = "{}";
    req.content_type = "application/json";
    auto done = send(client, std::move(req));
    EXPECT_EQ(hook_thread, std::this_thread::get_id());  // hooks run before send_async returns
    // Waits until the request has arrived, so the timeout on the next line shows a held answer and
    // not a request still on its way.
    ASSERT_TRUE(server.wait_seen(1));
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);  // still held by the server

    server.release();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A future gives up its value once, so the result and the thread id are kept together in d.
    auto d = done.get();
    EXPECT_EQ(expect<fc::BodyAnswer>(d.result).status, 201);
    EXPECT_NE(d.thread, std::this_thread::get_id());
    EXPECT_TRUE(loops.is_loop_thread(d.thread));
    EXPECT_EQ(server.seen()[0].body, "{}");
}

TEST(RestClientAsync, KeepsConnectionsAliveAndReportsEachKindOfAnswer) {
    Loops loops;
    std::atomic<int> n{0};
    TestServer server([&](const Seen&) {
        // Replies go by order of arrival. Each call below waits for its result before the next is
        // sent, so the first gets 204, the second 302, the third 500 and the fourth 200.
        switch (++n) {
            case 1: return Reply{.raw = answer(204, "No Content", "")};
            case 2: return Reply{.raw = answer(302, "Found", "", std::nullopt, "Location: /x\r\n")};
            case 3: return Reply{.raw = answer(500, "Error", "<p/>", "text/html; charset=UTF-8")};
            default: return Reply{.raw = answer(200, "OK", "fine")};
        }
    });
    fc::RestClient client{server.url("/t"), loops.settings()};
    EXPECT_EQ(expect<fc::EmptyAnswer>(send(client, client.request("POST")).get().result).status, 204);
    EXPECT_EQ(expect<fc::EmptyAnswer>(send(client, client.request("POST")).get().result).status, 302);
    auto error = send(client, client.request("POST")).get();
    EXPECT_EQ(expect<fc::ErrorAnswer>(error.result).status, 500);
    EXPECT_EQ(expect<fc::ErrorAnswer>(error.result).content_type, "text/html; charset=UTF-8");
    EXPECT_EQ(expect<fc::BodyAnswer>(send(client, client.request("POST")).get().result).body, "fine");
    // One connection for four calls: neither the answers without a body nor the 500 may cost the
    // client its connection.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.seen().size(), 4u);
}

TEST(RestClientAsync, BlockingAndAsynchronousCallsShareKeptAliveConnections) {
    Loops loops;
    TestServer server([](const Seen& s) { return Reply{.raw = answer(200, "OK", s.target)}; });
    fc::RestClient client{server.url("/s"), loops.settings()};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto v = std::to_string(i);
        // Even numbers take the blocking call and odd ones the asynchronous call, so every reuse
        // crosses from one kind to the other. The server echoes the target: i = 3 goes out
        // asynchronously and must bring back "/s/3", not a neighbour's answer.
        auto r = i % 2 == 0 ? client.send(client.request("GET", {v}))
                            : send(client, client.request("GET", {v})).get().result;
        EXPECT_EQ(expect<fc::BodyAnswer>(r).body, "/s/" + v);
    }
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.seen().size(), 6u);
}

TEST(RestClientAsync, FailuresCompleteTheCallInsteadOfBeingLost) {
    Loops loops;
    {
        fc::RestClient client{"http://127.0.0.1:" + std::to_string(tests::support::closed_port()) + "/x",
                              loops.settings()};
        auto d = send(client, client.request("POST")).get();
        EXPECT_EQ(expect<fc::ExchangeFailure>(d.result).kind, fc::FailureKind::connect);
        // Even a call that never got a connection completes on a loop thread, not inside
        // send_async.
        EXPECT_TRUE(loops.is_loop_thread(d.thread));
    }
    {
        TestServer server([](const Seen&) { return Reply{.hold = true}; });
        auto settings = loops.settings();
        // The server holds its reply and is never released, so this limit is what ends the call.
        settings.answer_timeout = std::chrono::milliseconds(300);
        fc::RestClient client{server.url("/x"), settings};
        auto d = send(client, client.request("POST")).get();
        EXPECT_EQ(expect<fc::ExchangeFailure>(d.result).kind, fc::FailureKind::timeout)
            << expect<fc::ExchangeFailure>(d.result).message;
    }
    {
        TestServer server([](const Seen&) { return Reply{.raw = answer(200, "OK", "x")}; });
        auto settings = loops.settings();
        // The hook throws on the calling thread, yet send_async must not let the exception out: it
        // comes back as a preparation failure on a loop thread, before a connection is opened.
        settings.hooks = {
            {.priority = 1, .call = [](fc::OutboundRequest&) { throw std::runtime_error("cannot prepare"); }}};
        fc::RestClient client{server.url("/x"), std::move(settings)};
        auto d = send(client, client.request("POST")).get();
        EXPECT_EQ(expect<fc::ExchangeFailure>(d.result).kind, fc::FailureKind::preparation);
        EXPECT_TRUE(loops.is_loop_thread(d.thread));
        EXPECT_EQ(server.connections(), 0);
    }
}

TEST(RestClientAsync, OverflowBeyondTheQueueIsLoggedAndCompletedAsAFailure) {
    framework::log::CaptureSink log;
    Loops loops;
    TestServer server([](const Seen&) { return Reply{.raw = answer(200, "OK", "x"), .hold = true}; });
    auto settings = loops.settings();
    // One call in flight and one waiting make room for two, so the third overflows for as long as
    // the server holds the first.
    settings.max_in_flight = 1;
    settings.max_waiting = 1;
    fc::RestClient client{server.url("/trace"), settings};

    auto first = send(client, client.request("POST"));
    auto second = send(client, client.request("POST"));  // waits behind the first
    auto third = send(client, client.request("POST"));   // no room left
    // The third call must finish while the first two are still pending, so this comes before
    // release().
    ASSERT_EQ(third.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto d = third.get();
    EXPECT_EQ(expect<fc::ExchangeFailure>(d.result).kind, fc::FailureKind::overflow);
    EXPECT_TRUE(loops.is_loop_thread(d.thread));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "framework.client.RestClient",
                             "Outbound call to http://127.0.0.1:" + std::to_string(server.port()) + " dropped"));
    // Exactly one warning: the queued second call must not be logged as dropped.
    EXPECT_EQ(log.count("dropped"), 1u);

    ASSERT_TRUE(server.wait_seen(1));
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    server.release();
    EXPECT_EQ(expect<fc::BodyAnswer>(first.get().result).status, 200);
    EXPECT_EQ(expect<fc::BodyAnswer>(second.get().result).status, 200);
    // The dropped call never reached the server.
    EXPECT_EQ(server.seen().size(), 2u);
}

TEST(RestClientAsync, ManySendsFromManyThreadsAllComplete) {
    Loops loops;
    TestServer server([](const Seen& s) { return Reply{.raw = answer(200, "OK", s.target)}; });
    auto settings = loops.settings();
    // With 100 sends and four in flight, up to 96 may be waiting at once. max_waiting keeps its
    // default, which has to hold them, or some would end as overflow failures.
    settings.max_in_flight = 4;
    fc::RestClient client{server.url("/m"), settings};
    std::mutex m;
    std::vector<std::future<Done>> futures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Each call gets its own number: thread 0 uses 0 to 24 and thread 3 uses 300 to
                // 324, so the last target is "/m/324". The lock is taken only after send returns,
                // so the sends themselves overlap and just the push_back is serialized.
                auto f = send(client, client.request("POST", {std::to_string(t * 100 + i)}));
                std::lock_guard lock(m);
                futures.push_back(std::move(f));
            }
        });
    for (auto& t : threads) t.join();
    std::set<std::string> bodies;
    for (auto& f : futures) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        bodies.insert(expect<fc::BodyAnswer>(f.get().result).body);
    }
    // The set drops duplicates, so 100 distinct bodies mean that no answer was lost or given to
    // two calls.
    EXPECT_EQ(bodies.size(), 100u);
    EXPECT_LE(server.connections(), 4);
}

}  // namespace
