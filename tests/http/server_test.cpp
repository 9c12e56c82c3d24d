/*
 * Runs a real HTTP server on a loopback port and drives it with raw socket clients, checking
 * status codes, exact bytes, connection closing, time-outs and limits. Tests on the fixture share
 * one set of routes and filters, registered before start() brings up the loops and then the
 * server. Tests of scarce resources build a small server of their own, which starts in its
 * constructor with chosen pool and server settings. Handlers report what they saw (thread name,
 * body size, context value) in the response body, so the client side can assert on it. Both
 * set-ups shut down in the order server, workers, loops.
 */
#include "tests/http/thread_starter.hpp"
#include "tests/support/http_client.hpp"

#include "framework/config/config.hpp"
#include "framework/http/context.hpp"
#include "framework/http/errors.hpp"
#include "framework/http/server.hpp"
#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace framework::http;
using framework::net::EventLoops;
using tests::support::RawClient;

// Stored in a request's context and looked up there by its type. The pre-matching filter writes
// it, the post-matching filter appends to it and the /context handler reads it back.
struct Seen {
    std::string value;
};

// googletest builds a fresh fixture for each test, so routes, pools and connection counts do not
// carry over. SetUp only registers routes; a test must call start() itself, which lets it pass its
// own settings or add routes first.
class ServerTest : public ::testing::Test {
protected:
    EventLoops loops{{.threads = 2}};
    WorkerPool workers{{.max_threads = 32}};
    Router router;
    // Null until start() runs, and port() dereferences it without a check, so clients can be
    // created only after start(). Declared last, so it is destroyed before the loops, workers and
    // router it was built with.
    std::unique_ptr<Server> server;

    void SetUp() override {
        // Answers name, query and X-Value joined by bars, with "-" for a missing header. The query
        // comes back undecoded: /echo/n0?a=1&b=%20 with X-Value: v gives "n0|a=1&b=%20|v".
        router.add("GET", "/echo/{name}", [](Request& r) {
            return Response::text(
                200, std::string(*r.param("name")) + "|" + r.query + "|" + r.headers.get("X-Value").value_or("-"));
        });
        // This route and /loop have the same handler and differ only in their options, so the
        // thread name in the body shows where the server chose to run it.
        router.add("GET", "/where", [](Request&) { return Response::text(200, framework::log::thread_name()); });
        router.add("GET", "/loop", [](Request&) { return Response::text(200, framework::log::thread_name()); },
                   {.filters = false, .blocking = false});
        // 32 MiB is far more than socket buffers normally take, so a client that does not read
        // leaves the answer partly unsent. The twin route below produces the same body on a loop
        // thread.
        router.add("GET", "/big", [](Request&) { return Response::text(200, std::string(32 * 1024 * 1024, 'z')); });
        router.add("GET", "/big-on-loop",
                   [](Request&) { return Response::text(200, std::string(32 * 1024 * 1024, 'z')); },
                   {.filters = false, .blocking = false});
        router.add("POST", "/body", [](Request& r) { return Response::text(200, std::to_string(r.body.size())); });
        router.add("GET", "/sleep", [](Request& r) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::stoi(r.headers.get("X-Sleep-Ms").value_or("0"))));
            return Response::text(200, "slept");
        });
        // Returns 500 unless the thread's current context is the one attached to this request,
        // then reports the Seen value. find() yields null when no filter stored one, which is
        // answered as "none".
        router.add("GET", "/context", [](Request& r) {
            std::this_thread::sleep_for(20ms);  // let other requests overlap with this one
            auto* context = RequestContext::current();
            if (context == nullptr || context != r.context) return Response::text(500, "no context");
            auto* seen = context->find<Seen>();
            return Response::text(200, seen ? seen->value : "none");
        });
        // The pre-matching filter runs on the loop, the post-matching one on the worker:
        // both write into the same request's context.
        router.add_pre_matching_filter(10, [](Request& r) -> std::optional<Response> {
            // get<Seen>() is used to write, so it has to supply the object when the context has
            // none yet; the later stages use find(), which lets them tell that no header was sent.
            if (auto v = r.headers.get("X-Value")) RequestContext::current()->get<Seen>().value = "pre:" + *v;
            return std::nullopt;
        });
        // The 16 characters kept are exactly "executor-thread-", without the thread's number, so
        // the result can be predicted whichever worker ran the request: X-Value 3-1 becomes
        // "pre:3-1,post:executor-thread-".
        router.add_filter(10, [](Request& r) -> std::optional<Response> {
            if (auto* seen = r.context->find<Seen>())
                seen->value += ",post:" + framework::log::thread_name().substr(0, 16);
            return std::nullopt;
        });
        // Rethrows the stored exception to pick an answer by its type. A missing path maps to 409
        // instead of the customary 404, so a test that sees 409 knows the answer came through this
        // handler.
        router.on_exception([](Request&, std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const NotFoundError&) {
                return Response::json(409, R"({"kind":"not-found"})");
            } catch (const MethodNotAllowedError&) {
                return Response::json(405, R"({"kind":"method"})");
            } catch (...) {
                return Response::json(500, R"({"kind":"other"})");
            }
        });
    }

    // Whatever host and port the caller set are overwritten: port 0 makes the kernel pick a free
    // one, read back through port(), so parallel test runs do not collide. The loops run before
    // the server that is built on them is started.
    void start(ServerSettings settings = {}) {
        settings.host = "127.0.0.1";
        settings.port = 0;
        loops.start();
        server = std::make_unique<Server>(loops, workers, router, settings);
        server->start();
    }

    // The server goes first, while the workers and loops it relies on still run. It is null if a
    // test never called start(). Tests that stop the server themselves get a second stop() here,
    // so stop() has to tolerate being repeated.
    void TearDown() override {
        if (server) server->stop();
        workers.stop();
        loops.stop();
    }

    std::uint16_t port() const { return server->port(); }
};

TEST_F(ServerTest, KeepAliveServesManyRequestsOnOneConnection) {
    start();
    RawClient client(port());
    for (int i = 0; i < 3; ++i) {
        client.send(client.get("/echo/n" + std::to_string(i) + "?a=1&b=%20", "X-Value: v\r\n"));
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200);
        // The query must arrive as sent: %20 is not turned into a space.
        EXPECT_EQ(answer->body(), "n" + std::to_string(i) + "|a=1&b=%20|v");
        EXPECT_TRUE(answer->keep_alive());
        EXPECT_EQ((*answer)[boost::beast::http::field::content_type], "text/plain;charset=UTF-8");
    }
    // Three requests leave a count of one, so the server kept the connection and did not count
    // requests.
    EXPECT_EQ(server->connections(), 1u);
}

// HTTP/1.0 closes unless the client asks for keep-alive, and HTTP/1.1 stays open unless it asks
// for close. The answer's own headers must agree with what then happens to the socket.
TEST_F(ServerTest, ConnectionPersistenceFollowsVersionAndHeader) {
    start();
    struct Case {
        std::string request;
        bool stays_open;
    };
    const std::vector<Case> cases = {
        {"GET /where HTTP/1.0\r\n\r\n", false},
        {"GET /where HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET /where HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"GET /where HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
        // Blocking and non-blocking routes alike.
        {"GET /loop HTTP/1.0\r\n\r\n", false},
        {"GET /loop HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        RawClient client(port(), 2s);
        client.send(c.request);
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200);
        EXPECT_EQ(answer->keep_alive(), c.stays_open);
        if (c.stays_open) {
            // A second round trip proves that the connection is really usable, not merely
            // announced as persistent.
            client.send(c.request);
            ASSERT_TRUE(client.read());
        } else {
            EXPECT_TRUE(client.closed_by_peer());
        }
    }
}

// rfind(prefix, 0) can match only at position 0, so comparing it with 0 is a "starts with" test;
// the number after the prefix is left open. Both requests use one connection, so the thread is
// chosen per route, not per connection.
TEST_F(ServerTest, BlockingRoutesRunOnWorkersOthersOnTheLoop) {
    start();
    RawClient client(port());
    client.send(client.get("/where"));
    auto blocking = client.read();
    ASSERT_TRUE(blocking);
    EXPECT_EQ(blocking->body().rfind("executor-thread-", 0), 0u) << blocking->body();
    client.send(client.get("/loop"));
    auto on_loop = client.read();
    ASSERT_TRUE(on_loop);
    EXPECT_EQ(on_loop->body().rfind("eventloop-thread-", 0), 0u) << on_loop->body();
}

// Even requests go to a worker and odd ones are answered on the loop, all sent in one burst. A
// loop answer may be ready before the worker answer ahead of it, and must still wait its turn.
// Request 0 gives "p0||-" because it has neither a query nor an X-Value header.
TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
    start();
    RawClient client(port());
    std::string burst;
    for (int i = 0; i < 20; ++i) burst += client.get(i % 2 ? "/loop" : "/echo/p" + std::to_string(i));
    client.send(burst);
    for (int i = 0; i < 20; ++i) {
        auto answer = client.read();
        ASSERT_TRUE(answer) << i;
        if (i % 2 == 0)
            EXPECT_EQ(answer->body(), "p" + std::to_string(i) + "||-");
        else
            EXPECT_EQ(answer->body().rfind("eventloop-thread-", 0), 0u);
    }
}

TEST_F(ServerTest, UnmatchedPathAndMethodGoToTheExceptionHandler) {
    start();
    RawClient client(port());
    client.send(client.get("/nothing/here"));
    auto missing = client.read();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->result_int(), 409);
    EXPECT_EQ(missing->body(), R"({"kind":"not-found"})");
    EXPECT_EQ((*missing)[boost::beast::http::field::content_type], "application/json");
    // The two body bytes belong to a request that no handler takes. They must still be consumed,
    // or the next request on this connection would be parsed starting from "{}".
    client.send("PUT /body HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
    auto wrong = client.read();
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->result_int(), 405);
    // The exception handler sets only a status and a body, so the Allow header has to be added
    // outside it, from the methods registered for the path.
    EXPECT_EQ((*wrong)[boost::beast::http::field::allow], "POST");
    // The connection goes on serving.
    client.send(client.get("/echo/ok"));
    ASSERT_TRUE(client.read());
}

// 24 client threads send three requests each over their own connection, with and without the
// header in turn. A context shared between overlapping requests, or kept from the previous request
// on the connection, would show up as a wrong body.
TEST_F(ServerTest, EachConcurrentRequestSeesOnlyItsOwnContext) {
    start();
    constexpr int clients = 24;
    std::vector<std::future<std::vector<std::string>>> results;
    for (int c = 0; c < clients; ++c)
        results.push_back(std::async(std::launch::async, [this, c] {
            // Results are collected as strings and checked on the main thread. googletest's ASSERT
            // macros return without a value, so they cannot be used in a lambda that returns a
            // vector.
            std::vector<std::string> bodies;
            RawClient client(port());
            for (int round = 0; round < 3; ++round) {
                // Every other request carries no header: it must not see an earlier request's value.
                bool with_value = (c + round) % 2 == 0;
                // The value names client and round, so a leaked one can be traced to its source.
                // Client 3 sends no header in round 0, "3-1" in round 1 and none again in round 2.
                std::string value = std::to_string(c) + "-" + std::to_string(round);
                client.send(client.get("/context", with_value ? "X-Value: " + value + "\r\n" : ""));
                auto answer = client.read();
                bodies.push_back(answer ? answer->body() : "no answer");
                std::string expected = with_value ? "pre:" + value + ",post:executor-thread-" : "none";
                // Only the start is compared, because the full body depends on nothing else of
                // interest. A mismatch keeps the received text and adds the expected one, which
                // makes the final comparison with "ok" print both.
                if (bodies.back().rfind(expected, 0) != 0)
                    bodies.back() += " (expected " + expected + ")";
                else
                    bodies.back() = "ok";
            }
            return bodies;
        }));
    for (auto& r : results)
        for (const auto& body : r.get()) EXPECT_EQ(body, "ok");
}

// Each entry breaks one rule of the request line, the headers or the framing. After such input the
// server cannot tell where the next request would begin, so it must answer 400, announce the close
// and carry it out. A missing Host is refused here for HTTP/1.1 but served for HTTP/1.0 in the
// persistence test.
TEST_F(ServerTest, MalformedRequestsGet400AndAClose) {
    start();
    const std::vector<std::string> malformed = {
        "THIS IS NOT HTTP\r\n\r\n",
        "GET /where HTTP/9.9\r\n\r\n",
        "GET /where HTTP/1.1\r\nNo colon here\r\n\r\n",
        "GET /where HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
        "GET /where HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
        "POST /body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET where HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n",
        std::string("GET /where HTTP/1.1\r\nHost: \0x\r\n\r\n", 34),
        // One Host in HTTP/1.1, never two.
        "GET /where HTTP/1.1\r\n\r\n",
        "GET /where HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
        "GET /where HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n",
        // Folded header lines.
        "GET /where HTTP/1.1\r\nHost: x\r\nX-Value: a\r\n b\r\n\r\n",
        "GET /where HTTP/1.1\r\nHost: x\r\nX-Value: a\r\n\tb\r\n\r\n",
        "GET /where HTTP/1.1\r\nX-Value: a\r\n Host: x\r\n\r\n",
    };
    for (const auto& bytes : malformed) {
        SCOPED_TRACE(bytes);
        RawClient client(port(), 2s);
        client.send(bytes);
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 400);
        EXPECT_FALSE(answer->keep_alive());
        EXPECT_TRUE(client.closed_by_peer());
    }
    // And the server still serves.
    RawClient client(port());
    // A new connection is needed for this check, since the ones above have been closed.
    client.send(client.get("/echo/alive"));
    auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
}

// Builds a complete request whose declared length matches the bytes that follow, so the size is
// the one thing a test varies.
std::string post_body(std::size_t size) {
    return "POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
           std::string(size, 'b');
}

// The limit is inclusive: 10485760 bytes are served and 10485761 get 413. It applies to a declared
// length and equally to a chunked body, whose size is known only as the chunks arrive.
TEST_F(ServerTest, BodyLimitIsTenMebibytes) {
    start();
    constexpr std::size_t limit = 10 * 1024 * 1024;
    {
        RawClient client(port());
        client.send(post_body(limit));
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200);
        EXPECT_EQ(answer->body(), std::to_string(limit));
    }
    {
        RawClient client(port());
        // The server may refuse on the declared length and close while the body is still being
        // written, so the send is allowed to fail. The answer is what counts.
        client.try_send(post_body(limit + 1));
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 413);
        EXPECT_TRUE(client.closed_by_peer());
    }
    {
        // Without a declared length: chunks adding up to one byte too many.
        RawClient client(port());
        std::string chunk(1024 * 1024, 'c');
        std::string request = "POST /body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        char size_line[32];
        // Chunk sizes are written in hexadecimal: 1 MiB becomes "100000" followed by the line end.
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
        // Ten chunks of 1 MiB reach the limit exactly; the one-byte chunk added next goes past it.
        for (int i = 0; i < 10; ++i) request += size_line + chunk + "\r\n";
        request += "1\r\nx\r\n0\r\n\r\n";
        client.try_send(request);
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 413);
    }
}

// The limit covers the header section as a whole, not just single lines: 2000 short headers of 16
// to 19 bytes add up to about 36 KiB. A 30 KiB target counts as well. With a 19 KiB value still
// served, the bound lies between those sizes.
TEST_F(ServerTest, OversizedHeadersGet431) {
    start();
    struct Case {
        std::string name;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"one long header", "GET /where HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(30 * 1024, 'h') + "\r\n\r\n"},
        {"many headers",
         [] {
             std::string r = "GET /where HTTP/1.1\r\nHost: x\r\n";
             for (int i = 0; i < 2000; ++i) r += "X-H" + std::to_string(i) + ": vvvvvvvv\r\n";
             return r + "\r\n";
         }()},
        {"long target", "GET /" + std::string(30 * 1024, 't') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port());
        client.try_send(c.request);
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 431);
        EXPECT_TRUE(client.closed_by_peer());
    }
    // Just under the limit is served.
    RawClient client(port());
    client.send("GET /where HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(19 * 1024, 'h') + "\r\n\r\n");
    auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
}

// Covers the states a quiet connection can be in. Both time-outs are set to the same short value,
// so the test does not depend on which of them applies to which state.
TEST_F(ServerTest, StalledAndIdleClientsAreDropped) {
    start({.idle_timeout = 300ms, .request_timeout = 300ms});
    // Partial headers, partial body, a connection that never sends, and one idle after an answer.
    RawClient partial_headers(port());
    partial_headers.send("GET /where HTTP/1.1\r\nHo");
    RawClient partial_body(port());
    partial_body.send("POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    RawClient silent(port());
    RawClient idle(port());
    idle.send(idle.get("/where"));
    ASSERT_TRUE(idle.read());

    for (auto* client : {&partial_headers, &partial_body, &silent, &idle}) EXPECT_TRUE(client->closed_by_peer());
    // A client can see the close slightly before the server has updated its count, hence the short
    // wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server->connections(), 0u);
}

// The request time-out must run over the whole request and not restart with each byte. The idle
// time-out of 5 s is long enough to play no part. Sent at one byte per 100 ms, the request line
// alone would take about 1.9 s, against the 400 ms allowed.
TEST_F(ServerTest, ClientTrickleDoesNotOutliveTheRequestTimeout) {
    start({.idle_timeout = 5s, .request_timeout = 400ms});
    RawClient client(port(), 3s);
    // A byte every 100 ms keeps the socket busy but the request never completes in time.
    std::string request = client.get("/where");
    bool cut = false;
    for (char c : request) {
        if (!client.try_send(std::string(1, c))) {
            cut = true;
            break;
        }
        std::this_thread::sleep_for(100ms);
        // The first write after the peer has closed can still succeed locally, so a failed send
        // alone could notice the cut late. The server's own count shows it sooner; the pause
        // before gives the server time to accept the connection.
        if (server->connections() == 0) {
            cut = true;
            break;
        }
    }
    EXPECT_TRUE(cut);
}

// The client holds back its body until the interim 100 arrives. If the server waited for the body
// first, both sides would wait for each other. The final "5" is the length of "hello".
TEST_F(ServerTest, ExpectContinueGetsAnInterimAnswer) {
    start();
    RawClient client(port());
    client.send("POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    auto interim = client.read();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->result_int(), 100);
    client.send("hello");
    auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body(), "5");
}

TEST_F(ServerTest, OrderlyStopLetsTheRequestInFlightFinish) {
    start({.grace_period = 5s});
    RawClient busy(port());
    RawClient idle(port());
    idle.send(idle.get("/where"));
    ASSERT_TRUE(idle.read());

    busy.send(busy.get("/sleep", "X-Sleep-Ms: 400\r\n"));
    std::this_thread::sleep_for(100ms);  // the request is on its worker now
    // stop() blocks while the request finishes, so it runs on another thread and leaves this one
    // free to watch both clients.
    auto stopped = std::async(std::launch::async, [this] { server->stop(); });

    // The idle connection is closed at once, the busy one gets its answer, then a close.
    EXPECT_TRUE(idle.closed_by_peer());
    // About 300 ms of the handler's sleep remain at this point, so stop() must still be waiting.
    // Reading the idle client's close first shows that idle connections do not have to wait for
    // the busy one.
    EXPECT_NE(stopped.wait_for(0ms), std::future_status::ready);
    auto answer = busy.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
    EXPECT_EQ(answer->body(), "slept");
    // The request itself did not ask for a close; the stopping server has to announce it in the
    // answer.
    EXPECT_FALSE(answer->keep_alive());
    EXPECT_TRUE(busy.closed_by_peer());
    stopped.get();
    EXPECT_EQ(server->connections(), 0u);
    // RawClient connects in its constructor, so the refusal surfaces there: the port no longer
    // listens once stop() has returned.
    EXPECT_THROW(RawClient late(port()), boost::system::system_error);
}

// The handler sleeps for 1500 ms and stop() begins after about 100 ms with 200 ms of grace, so the
// grace period ends long before the answer could exist.
TEST_F(ServerTest, StopGivesUpOnRequestsPastTheGracePeriod) {
    start({.grace_period = 200ms});
    RawClient busy(port());
    busy.send(busy.get("/sleep", "X-Sleep-Ms: 1500\r\n"));
    std::this_thread::sleep_for(100ms);
    server->stop();
    // Stopped before the handler ended: the client gets no answer, the connection is cut.
    EXPECT_FALSE(busy.read());
}

TEST_F(ServerTest, IdleConnectionsHoldNoThread) {
    start();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawClient>(port()));
        // Ten of the 200 clients (0, 20, 40 and so on) make one request on a loop route and then
        // go idle, so both unused connections and ones idle after an answer are covered.
        if (i % 20 == 0) {
            idle.back()->send(idle.back()->get("/loop"));
            ASSERT_TRUE(idle.back()->read());
        }
    }
    // Served on the loops only: no worker was ever started for them.
    EXPECT_EQ(workers.threads(), 0u);
    RawClient client(port());
    client.send(client.get("/echo/x"));
    ASSERT_TRUE(client.read());
    // The pool starts threads on demand: the first blocking request brings it from zero to one.
    EXPECT_EQ(workers.threads(), 1u);
    // The kernel completes a connect before the server accepts it, so the count can lag behind the
    // clients. This waits up to 200 times 5 ms, about one second, for 200 idle clients plus the
    // one above.
    for (int i = 0; i < 200 && server->connections() < 201; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server->connections(), 201u);
}

// Writing to a client that does not read must block neither a loop nor other clients. After 300 ms
// without completing, the write is abandoned and the connection dropped, whichever kind of thread
// produced the answer.
TEST_F(ServerTest, AClientThatDoesNotReadItsAnswerBlocksNobody) {
    start({.write_timeout = 300ms});
    // Neither reads: one answer comes from a worker, the other from the loop.
    RawClient stuck_worker(port(), 100ms);
    stuck_worker.send(stuck_worker.get("/big"));
    RawClient stuck_loop(port(), 100ms);
    stuck_loop.send(stuck_loop.get("/big-on-loop"));
    std::this_thread::sleep_for(50ms);
    // Clients on both loops are still served at once.
    for (int i = 0; i < 4; ++i) {
        RawClient other(port());
        other.send(other.get("/loop"));
        auto answer = other.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 200);
    }
    // Past the write time-out both stuck connections are dropped.
    for (int i = 0; i < 200 && server->connections() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server->connections(), 0u);
}

// Ends with the blank line that closes the header section, so callers append chunks directly.
std::string chunked_head() { return "POST /body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"; }

// A chunked body has lines of its own, outside the header section and not counted as body bytes,
// so they need their own bound. The cases put endless input at each place where such a line can
// stand. Zeros as filler keep the chunk size at 0, so the length of the line is what must be
// refused, not an overflowing number.
TEST_F(ServerTest, ChunkedLinesThatNeverEndGet400) {
    start();
    struct Case {
        std::string name;
        std::string start;  // then filler without an end of line
        char filler;
    };
    const std::vector<Case> cases = {
        {"chunk-size line", chunked_head(), '0'},
        {"chunk extension", chunked_head() + "5;name=", 'v'},
        {"extension of the last chunk", chunked_head() + "5\r\nhello\r\n0;e=", 'v'},
        {"trailer line", chunked_head() + "5\r\nhello\r\n0\r\nX-Trailer: ", 'v'},
        {"many trailer lines", chunked_head() + "0\r\n", '\n'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port(), 3s);
        client.send(c.start);
        // Well past the bound, in pieces as a client would send them.
        std::string piece(1024, c.filler);
        if (c.filler == '\n')
            for (std::size_t i = 0; i + 8 <= piece.size(); i += 8) piece.replace(i, 8, "X-T: v\r\n");
        // The sending happens in the loop condition: up to 64 pieces of 1 KiB, stopping early once
        // the server has closed. For the newline filler, which only marks the case, each piece was
        // first rewritten as 128 complete trailer lines of 8 bytes.
        for (int i = 0; i < 64 && client.try_send(piece); ++i) {
        }
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 400);
        EXPECT_FALSE(answer->keep_alive());
    }
    // Extensions and trailers of a sane size are read as before.
    RawClient client(port());
    // The extension and the trailer do not count towards the body: 5 bytes of "hello" and 3 of
    // "abc" give 8.
    client.send(chunked_head() + "5;name=value\r\nhello\r\n3\r\nabc\r\n0\r\nX-Trailer: v\r\n\r\n");
    auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
    EXPECT_EQ(answer->body(), "8");
}

// Without chunked as the last coding, the end of the body cannot be determined. "xchunked" checks
// that the name is compared whole and not by its ending, and "chunked, identity" that the last
// position matters.
TEST_F(ServerTest, TransferCodingNotEndingInChunkedGets400) {
    start();
    // The bytes after the header must never be served as a next request.
    const std::string smuggled = "GET /echo/smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::vector<std::string> codings = {"gzip", "xchunked", "chunked, identity", "chunked;q=1"};
    for (const auto& coding : codings)
        for (bool with_length : {false, true}) {
            SCOPED_TRACE(coding + (with_length ? " with Content-Length" : ""));
            RawClient client(port(), 2s);
            std::string request = "POST /body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding + "\r\n";
            // The length covers the trailing request exactly, so a server that fell back to
            // Content-Length would accept the message. It must be refused all the same.
            if (with_length) request += "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
            client.try_send(request + "\r\n" + smuggled);
            auto answer = client.read();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->result_int(), 400);
            EXPECT_FALSE(answer->keep_alive());
            EXPECT_TRUE(client.closed_by_peer());
        }
    // Codings before a final chunked are fine for the framing.
    RawClient client(port());
    // The gzip coding is not undone: "abc" is no gzip data, yet the handler receives its 3 bytes.
    // Only the chunk framing is removed.
    client.send("POST /body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
    EXPECT_EQ(answer->body(), "3");
}

// Shutting down just the write side gives the server an end of input while the client can still
// read the 400. The entries end inside the headers, the request line, a sized body, a chunk, and
// after the last chunk but before the closing blank line.
TEST_F(ServerTest, ARequestCutShortByTheClientGets400) {
    start();
    const std::vector<std::string> partial = {
        "GET /where HTTP/1.1\r\nHost: x\r\n",
        "GET /wh",
        "POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc",
        chunked_head() + "5\r\nhel",
        chunked_head() + "5\r\nhello\r\n0\r\n",
    };
    for (const auto& bytes : partial) {
        SCOPED_TRACE(bytes);
        RawClient client(port(), 2s);
        client.send(bytes);
        ::shutdown(client.socket().native_handle(), SHUT_WR);
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 400);
        EXPECT_TRUE(client.closed_by_peer());
    }
    // A connection closed between requests gets nothing.
    RawClient client(port(), 2s);
    client.send(client.get("/where"));
    ASSERT_TRUE(client.read());
    ::shutdown(client.socket().native_handle(), SHUT_WR);
    // The end of input falls on a request boundary here, so nothing was cut short and there is no
    // request to answer.
    EXPECT_TRUE(client.closed_by_peer());
}

// Every byte the server sends until it closes (empty when it sends none);
// nothing when the connection is still open after the read time-out.
std::optional<std::string> read_to_close(RawClient& client) {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        // Reads the socket directly, because a body shorter than its Content-Length would not
        // parse as a complete message, and the test needs the exact bytes.
        ssize_t n = ::recv(client.socket().native_handle(), buffer, sizeof buffer, 0);
        // A reset counts as a close, since closing a socket that still has unread input can reset
        // the connection. Other errors, such as the time-out, mean that the end was not seen.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return bytes;
        if (n < 0) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST_F(ServerTest, AnswersThatCloseUnansweredOrCutTheirBody) {
    const std::string big(4 * 1024 * 1024, 'b');  // more than the socket takes at once: the rest goes out queued
    // The cut is a number of body bytes: 4 of "0123456789" sends "0123", 0 sends the head alone,
    // and 99 is past the end and sends all ten. The 4 MiB body cut at 3 MiB takes the path where
    // part of the answer has to wait for the socket.
    const struct {
        const char* name;
        std::string body;
        std::size_t cut;  // body bytes sent
    } cuts[] = {
        {"short body cut", "0123456789", 4},
        {"cut before the body", "0123456789", 0},
        {"cut past the end sends it whole", "0123456789", 99},
        {"large body cut", big, 3 * 1024 * 1024},
    };
    // Registered on top of the fixture's routes and before start(), once per thread kind, since
    // the two may send their answers along different paths. The lambdas own copies of body and cut
    // and do not refer to the loop's locals.
    for (bool blocking : {true, false}) {
        const RouteOptions options{.filters = false, .blocking = blocking};
        const std::string on = blocking ? "/worker" : "/loop";
        router.add(
            "GET", on + "/close", [](Request&) { return Response::close_without_answer(); }, options);
        for (std::size_t i = 0; i < std::size(cuts); ++i)
            router.add(
                "GET", on + "/cut/" + std::to_string(i),
                [body = cuts[i].body, cut = cuts[i].cut](Request&) {
                    return Response::cut_body(Response::text(200, body), cut);
                },
                options);
    }
    start();
    for (const std::string on : {"/worker", "/loop"}) {
        SCOPED_TRACE(on);
        {
            RawClient client(port());
            // A request behind it on the same connection is not served either.
            client.send(client.get(on + "/close") + client.get("/where"));
            // An empty string means closed without a byte, which differs from the empty optional
            // for a connection left open. It also rules out an answer to the /where request sent
            // behind the first.
            EXPECT_EQ(read_to_close(client), "");
        }
        for (std::size_t i = 0; i < std::size(cuts); ++i) {
            SCOPED_TRACE(cuts[i].name);
            RawClient client(port());
            client.send(client.get(on + "/cut/" + std::to_string(i)));
            const auto bytes = read_to_close(client);
            ASSERT_TRUE(bytes);
            // The head declares the full length even when the body is cut: 10 for the case that
            // sends 4 bytes. It carries no Connection header, so the client learns of the cut from
            // the close itself.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
                                     std::to_string(cuts[i].body.size()) + "\r\n\r\n";
            // substr limits the count to what is there, so a cut of 99 yields the whole body, the
            // same rule the server is expected to follow.
            const std::string sent = cuts[i].body.substr(0, cuts[i].cut);
            EXPECT_EQ(bytes->size(), head.size() + sent.size());
            // Compared inside EXPECT_TRUE so that a failure prints the first 200 bytes, not
            // several megabytes.
            EXPECT_TRUE(*bytes == head + sent) << bytes->substr(0, 200);
        }
    }
    // The server goes on serving other connections.
    RawClient client(port());
    client.send(client.get("/where"));
    ASSERT_TRUE(client.read());
}

// A server with a small pool, for the tests of what happens when it runs out.
struct SmallServer {
    EventLoops loops{{.threads = 2}};
    WorkerPool workers;
    Router router;
    std::unique_ptr<Server> server;
    // in_flight rises and falls with running handlers; peak keeps its highest value. Both are
    // atomic because handlers run on several workers at once.
    std::atomic<int> in_flight{0}, peak{0};  // of /sleep

    // Unlike the fixture, the server is already listening when construction ends. The handler
    // below captures this, so the object must stay where it was built.
    SmallServer(WorkerPoolSettings pool, ServerSettings settings, WorkerPool::ThreadStarter start = {})
        : workers(pool, std::move(start)) {
        router.add("GET", "/sleep", [this](Request& r) {
            int now = ++in_flight;
            // Raises the maximum without a lock. A failed exchange reloads seen: with now at 2 and
            // another thread having just stored 3, seen becomes 3 and the loop ends without
            // lowering the peak.
            for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::stoi(r.headers.get("X-Sleep-Ms").value_or("0"))));
            --in_flight;
            return Response::text(200, "slept");
        });
        router.add("GET", "/big", [](Request&) { return Response::text(200, std::string(8 * 1024 * 1024, 'z')); });
        router.add("POST", "/body", [](Request& r) { return Response::text(200, std::to_string(r.body.size())); });
        settings.host = "127.0.0.1";
        settings.port = 0;
        loops.start();
        server = std::make_unique<Server>(loops, workers, router, settings);
        server->start();
    }
    ~SmallServer() {
        server->stop();
        workers.stop();
        loops.stop();
    }
    std::uint16_t port() const { return server->port(); }
};

// Six clients could occupy both workers three times over if a worker waited for its answer to be
// written. The write time-out is 10 s and the check allows 3 s, so success cannot come from stuck
// connections being dropped.
TEST(ServerLimits, ClientsThatPipelineAndNeverReadHoldNoWorker) {
    SmallServer small({.max_threads = 2}, {.write_timeout = 10s});
    // More stuck clients than workers, each with a run of requests whose answers it never takes.
    std::vector<std::unique_ptr<RawClient>> stuck;
    for (int i = 0; i < 6; ++i) {
        stuck.push_back(std::make_unique<RawClient>(small.port(), 100ms));
        std::string burst;
        for (int r = 0; r < 8; ++r) burst += stuck.back()->get("/big");
        stuck.back()->send(burst);
    }
    std::this_thread::sleep_for(200ms);
    // A blocking route is still served long before the write time-out.
    RawClient other(small.port());
    other.send(other.get("/sleep"));
    ASSERT_TRUE(other.readable_within(3s));
    auto answer = other.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body(), "slept");
}

// Takes the limit from configuration text through to the running pool. Six requests of 100 ms
// arrive together; a peak of exactly 2 shows that the limit is both respected and used, as a pool
// working one at a time would peak at 1.
TEST(ServerLimits, MaxThreadsSettingServesSlowRequestsTwoAtATime) {
    framework::config::Problems problems;
    auto pool =
        worker_pool_settings(framework::config::Config::of({{"quarkus.thread-pool.max-threads", "2"}}), problems);
    ASSERT_FALSE(problems.any());
    SmallServer small(pool, {});
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<RawClient>(small.port()));
        clients.back()->send(clients.back()->get("/sleep", "X-Sleep-Ms: 100\r\n"));
    }
    for (auto& client : clients) {
        auto answer = client->read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body(), "slept");
    }
    EXPECT_EQ(small.peak.load(), 2);
    EXPECT_EQ(small.workers.threads(), 2u);
}

TEST(ServerLimits, AFullWorkerQueueGets503) {
    // One request may run and one may wait, so the third has no place. The first sleeps for 600 ms
    // and the third arrives after about 300 ms, while the other two still hold both places.
    SmallServer small({.max_threads = 1, .max_queued = 1}, {});
    RawClient running(small.port());
    running.send(running.get("/sleep", "X-Sleep-Ms: 600\r\n"));
    std::this_thread::sleep_for(150ms);  // on the worker now
    RawClient queued(small.port());
    queued.send(queued.get("/sleep"));
    std::this_thread::sleep_for(150ms);  // in the queue now
    RawClient refused(small.port());
    refused.send(refused.get("/sleep"));
    auto answer = refused.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 503);
    EXPECT_TRUE(refused.closed_by_peer());
    // Those already in are served.
    for (auto* client : {&running, &queued}) {
        auto served = client->read();
        ASSERT_TRUE(served);
        EXPECT_EQ(served->result_int(), 200);
    }
}

// Past the system's thread limit (a container's pids limit, RLIMIT_NPROC)
// a worker thread cannot start: its request still gets an answer, from a
// running worker or the overload answer a full queue gets; none is left hanging.
TEST(ServerLimits, RequestsWhoseWorkerThreadCannotStartAreAllAnswered) {
    using Refuse = tests::http::ThreadStarter::Refuse;
    struct Case {
        const char* name;
        int allowed;  // starts let through before every start is refused; -1: as `refuse` says
        Refuse refuse;
        std::chrono::milliseconds keep_alive;
        std::set<unsigned> statuses;  // what each answer may be
    };
    // With no thread at all, nothing can run a handler, so 503 is the sole outcome. One thread
    // kept for an hour works through the 30 requests of 5 ms by itself. A keep-alive of 0 ms makes
    // workers end at once, so new starts, half of them refused, keep being needed.
    const std::vector<Case> cases = {
        {"no thread starts", 0, Refuse::None, 1h, {503}},
        {"one thread starts", 1, Refuse::None, 1h, {200}},
        {"every second start refused, workers end at once", -1, Refuse::EverySecond, 0ms, {200, 503}},
    };
    constexpr int clients = 30;
    for (const auto& c : cases) {
        // Declared before the server that receives its starter, so it is destroyed after it. The
        // limits are set before the pool can ask for a thread.
        tests::http::ThreadStarter threads;
        if (c.allowed >= 0)
            threads.allow(c.allowed);
        else
            threads.refuse(c.refuse);
        SmallServer small({.max_threads = 8, .keep_alive = c.keep_alive}, {}, threads.starter());
        std::vector<std::unique_ptr<RawClient>> open;
        for (int i = 0; i < clients; ++i) {
            open.push_back(std::make_unique<RawClient>(small.port()));
            open.back()->send(open.back()->get("/sleep", "X-Sleep-Ms: 5\r\n"));
        }
        int answered = 0;
        for (auto& client : open) {
            auto answer = client->read();
            // A missing answer is skipped without ending the test, so the count below tells how
            // many requests were left hanging.
            if (!answer) continue;
            ++answered;
            EXPECT_TRUE(c.statuses.contains(answer->result_int())) << c.name << ": " << answer->result_int();
            if (answer->result_int() == 503) {
                EXPECT_TRUE(client->closed_by_peer()) << c.name;
            }
        }
        EXPECT_EQ(answered, clients) << c.name;
        // Guards the test itself: if no start had been refused, the answers would prove nothing
        // about the case.
        EXPECT_GT(threads.refused(), 0) << c.name;
    }
}

TEST(ServerLimits, PastMaxConnectionsClientsWaitForAFreeOne) {
    SmallServer small({}, {.max_connections = 2});
    // Held by pointer so that it can be closed in mid-test, which frees a place for the third
    // client.
    auto first = std::make_unique<RawClient>(small.port());
    RawClient second(small.port());
    for (auto* client : {first.get(), &second}) {
        client->send(client->get("/sleep"));
        ASSERT_TRUE(client->read());
    }
    // The third is left in the listen queue: no answer while both stay open.
    RawClient third(small.port());
    // Connecting and sending succeed although the server has not accepted this client, because the
    // kernel completes the handshake and buffers the bytes. Only the missing answer and the
    // unchanged count show that it is waiting.
    third.send(third.get("/sleep"));
    EXPECT_FALSE(third.readable_within(300ms));
    EXPECT_EQ(small.server->connections(), 2u);
    // Those already in go on being served.
    second.send(second.get("/sleep"));
    ASSERT_TRUE(second.read());
    // One closes: the waiting one gets in and is answered.
    first.reset();
    ASSERT_TRUE(third.readable_within(3s));
    auto answer = third.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
}

// Each body of 716800 bytes fits the budget of 1048576 alone, but two together do not. The holder
// has sent a single byte of its body, so the refusals depend on its declared length being charged
// in advance, not just on what has arrived.
TEST(ServerLimits, BodiesPastTheSharedLimitGet503) {
    constexpr std::size_t body = 700 * 1024;
    SmallServer small({}, {.max_buffered_body_bytes = 1024 * 1024});
    auto head = [](std::size_t size) {
        return "POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    };
    // One client holds most of the budget with an unfinished body.
    RawClient holder(small.port());
    holder.send(head(body) + "b");
    std::this_thread::sleep_for(150ms);
    struct Case {
        std::string name;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"declared length", head(body) + std::string(body, 'b')},
        {"chunks", chunked_head() +
                       [] {
                           std::string chunk(64 * 1024, 'c');
                           std::string all;
                           // "10000" is hexadecimal for 65536, the chunk's size. Beside the holder
                           // 331776 bytes remain, so by data alone five chunks fit and the sixth
                           // goes past.
                           for (int i = 0; i < 11; ++i) all += "10000\r\n" + chunk + "\r\n";
                           return all + "0\r\n\r\n";
                       }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient refused(small.port());
        refused.try_send(c.request);
        auto answer = refused.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result_int(), 503);
        EXPECT_FALSE(answer->keep_alive());
    }
    // The one already in is not harmed, and its bytes are given back when it is done.
    holder.send(std::string(body - 1, 'b'));
    auto held = holder.read();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->body(), std::to_string(body));
    RawClient later(small.port());
    // The holder's connection is still open, so this request fits only if the budget is returned
    // when a request ends and not when its connection closes.
    later.send(head(body) + std::string(body, 'b'));
    auto answer = later.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body(), std::to_string(body));
}

// Opens count connections at once without sending anything; how many the
// kernel completed (into the listen queue) within the time.
std::size_t connects_completed(std::uint16_t port, std::size_t count, std::chrono::milliseconds limit) {
    // Non-blocking sockets let all connects be pending at once; a blocking connect would stop at
    // the first one that the full queue leaves waiting. Running out of descriptors ends the
    // opening early, so the result can be lower than count.
    std::vector<int> fds;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::size_t i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        fds.push_back(fd);
    }
    std::size_t done = 0;
    std::vector<bool> connected(fds.size(), false);
    auto until = std::chrono::steady_clock::now() + limit;
    while (done < fds.size() && std::chrono::steady_clock::now() < until) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (connected[i]) continue;
            pollfd p{fds[i], POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // A finished non-blocking connect makes its socket writable, and a pending error of 0
            // means that it succeeded. The poll time-out of 0 keeps one waiting socket from
            // delaying the check of the others.
            if (::poll(&p, 1, 0) > 0 && ::getsockopt(fds[i], SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                error == 0) {
                connected[i] = true;
                ++done;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    // Closed only after counting, since closing earlier would give up places in the queue while
    // others are still trying.
    for (int fd : fds) ::close(fd);
    return done;
}

TEST(ServerLimits, TheListenQueueHoldsWhatTheSystemAllows) {
    struct Case {
        int backlog;
        std::size_t clients;
        std::size_t at_most;  // completed connections the queue can hold
    };
    std::size_t system_max = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> system_max;
    // Bounds the number of sockets opened: a system maximum of 4096 gives 1500 clients, a maximum
    // of 128 gives 128.
    std::size_t many = std::min<std::size_t>(system_max, 1500);
    // Nothing is accepted past the first connection, so every other client waits in the queue.
    const std::vector<Case> cases = {
        {-1, many, many},  // the system's maximum (4096 here), more than a fixed 1024
        {16, 200, 17 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backlog);
        SmallServer small({}, {.max_connections = 1, .backlog = c.backlog});
        RawClient first(small.port());
        first.send(first.get("/sleep"));
        ASSERT_TRUE(first.read());
        // With a backlog of 16 most of the 200 clients cannot get in, so the call uses its full
        // time, kept to 500 ms. Linux queues one connection more than the backlog, 17 here, and
        // the bound of 18 allows one beyond that. The large case returns as soon as all are
        // connected.
        std::size_t completed = connects_completed(small.port(), c.clients, c.backlog < 0 ? 5s : 500ms);
        EXPECT_LE(completed, c.at_most);
        if (c.backlog < 0) {
            // An upper bound alone would also hold for a queue that is too short, so the
            // system-maximum case must reach its full number.
            EXPECT_EQ(completed, c.clients);
        }
    }
}

TEST_F(ServerTest, ListenErrorForAPortInUse) {
    start();
    // Uses the port the kernel gave the running server, so the conflict is certain. The failure
    // must come out of start() as an exception to the caller and not surface later on a loop
    // thread.
    ServerSettings same{.host = "127.0.0.1", .port = port()};
    Server second(loops, workers, router, same);
    EXPECT_THROW(second.start(), ListenError);
}

}  // namespace
