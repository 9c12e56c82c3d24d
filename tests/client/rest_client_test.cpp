#include "framework/client/rest_client.hpp"
#include "tests/support/test_server.hpp"

#include <gtest/gtest.h>

#include <set>

#include <sys/socket.h>

namespace fc = framework::client;
using tests::support::answer;
using tests::support::Reply;
using tests::support::Seen;
using tests::support::TestServer;

namespace {

// The answer limit is what ends a call to a server that stays silent, so such a case costs about
// 300 ms. The connect limit is longer because a loopback connect normally succeeds or is refused
// at once.
fc::ClientSettings short_limits() {
    return fc::ClientSettings{.connect_timeout = std::chrono::milliseconds(2000),
                              .answer_timeout = std::chrono::milliseconds(300)};
}

TEST(RestClientUrl, MissingOrUnusableBaseUrlFailsAtCreation) {
    // Covers empty and relative text, schemes other than http and https, a missing host and port
    // 0. The constructor itself throws, so no client exists whose calls could only fail later.
    for (std::string_view bad : {"", "not a url", "/relative/path", "ftp://host/file", "http://", "http:///path",
                                 "mailto:someone@example.com", "http://host:0/"}) {
        SCOPED_TRACE(std::string(bad));
        EXPECT_THROW(fc::RestClient{bad}, fc::InvalidClientUrl);
    }
    // An IPv6 literal and a query are accepted. Neither address needs a listener, because
    // construction alone is tested.
    EXPECT_NO_THROW(fc::RestClient{"https://example.com"});
    EXPECT_NO_THROW(fc::RestClient{"http://[::1]:8080/x?y=1"});
}

// Values are data, not path text: a slash, percent sign, question mark or hash inside one must not
// alter the structure of the URL.
TEST(RestClientUrl, PathValuesAreEncodedAsOneSegmentEach) {
    struct Case {
        std::string_view base;
        std::vector<std::string_view> values;
        std::string_view expected;
    };
    // Each value adds one slash and its encoded bytes, so "a/b" becomes a%2Fb, the two UTF-8 bytes
    // C3 B1 become %C3%B1, and an empty value still adds its slash: /p with two empty values gives
    // /p//. Values go in before an existing query, so /p?q=1 with "v" gives /p/v?q=1.
    const std::vector<Case> cases = {
        {"http://h:1/security/otp/validate",
         {"123456", "app", "user", "10.0.0.1", "2", "APIFICACION"},
         "http://h:1/security/otp/validate/123456/app/user/10.0.0.1/2/APIFICACION"},
        {"http://h:1/security/otp/validate",
         {"a/b", "50%", "", "x y", "\xC3\xB1", "?#"},
         "http://h:1/security/otp/validate/a%2Fb/50%25//x%20y/%C3%B1/%3F%23"},
        {"http://h:1/base/", {"v"}, "http://h:1/base/v"},  // exactly one slash after the base path
        {"http://h:1", {"v", "w"}, "http://h:1/v/w"},
        {"http://h:1/user/login/", {}, "http://h:1/user/login/"},  // no values: base unchanged
        {"http://h:1/p?q=1", {"v"}, "http://h:1/p/v?q=1"},
        {"http://h:1/p", {"", ""}, "http://h:1/p//"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base));
        fc::RestClient client{c.base};
        auto r = client.request("GET", std::span<const std::string_view>(c.values));
        // Compares the encoded text. A decoded comparison could not tell a%2Fb from two segments a
        // and b.
        EXPECT_EQ(r.url.buffer(), c.expected);
        EXPECT_EQ(r.method, "GET");
    }
}

// Checks the same encoding after the trip over the wire. Decoding %2F would turn one segment into
// two, and collapsing the double slash would lose the empty value and shift those after it.
TEST(RestClientUrl, EncodedPathReachesTheServerUnchanged) {
    TestServer server([](const Seen&) { return Reply{.raw = answer(200, "OK", "ok", "text/plain")}; });
    fc::RestClient client{server.url("/security/otp/validate")};
    auto result = client.send(client.request("GET", {"a/b", "", "c d"}));
    ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(result));
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].target, "/security/otp/validate/a%2Fb//c%20d");
}

// One row per kind of answer the callers must tell apart.
TEST(RestClientAnswers, EachKindOfAnswerIsReportedApart) {
    // With its quotes the body is 1502 bytes, and it has to come back whole even though the status
    // is an error.
    const std::string big(1500, 'x');
    struct Case {
        std::string name;
        std::string raw;
        // 0 is a body answer, 1 an empty one, 2 an error answer and 3 a failure. Reordering the
        // variant would shift these numbers.
        std::size_t kind;  // index in fc::Result
        int status;
        std::optional<std::string> content_type;
        std::string body;
        bool close_after = false;
    };
    // Below 400 the body decides: with one the kind is 0, without one it is 1, redirects included.
    // From 400 up the kind is 2 even when the body is empty, as for 503. The chunked row joins its
    // chunks of 3 and 2 bytes to "abcde". The last row has no length, so only the close marks the
    // end of its body and close_after has to be set.
    const std::vector<Case> cases = {
        {"200 body", answer(200, "OK", R"({"a":1})", "application/json"), 0, 200, "application/json", R"({"a":1})"},
        {"200 empty", answer(200, "OK", ""), 1, 200, std::nullopt, ""},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 1, 204, std::nullopt, ""},
        {"302 not followed", answer(302, "Found", "", std::nullopt, "Location: /elsewhere\r\n"), 1, 302, std::nullopt,
         ""},
        {"302 with body", answer(302, "Found", "moved", "text/plain", "Location: /elsewhere\r\n"), 0, 302, "text/plain",
         "moved"},
        {"404 html", answer(404, "Not Found", "<html>x</html>", "text/html; charset=UTF-8"), 2, 404,
         "text/html; charset=UTF-8", "<html>x</html>"},
        {"500 json", answer(500, "Server Error", "\"" + big + "\"", "application/json"), 2, 500, "application/json",
         "\"" + big + "\""},
        {"503 empty", answer(503, "Unavailable", ""), 2, 503, std::nullopt, ""},
        {"400 chunked", "HTTP/1.1 400 Bad\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 2,
         400, std::nullopt, "abcde"},
        {"200 ended by close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil-close", 0, 200, std::nullopt,
         "until-close", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](const Seen&) { return Reply{.raw = c.raw, .close_after = c.close_after}; });
        fc::RestClient client{server.url("/x")};
        auto result = client.send(client.request("GET"));
        // The message is read only at index 3, since std::get<3> throws on the other alternatives.
        // Stopping here on a mismatch also means the visitor below runs with the expected type.
        ASSERT_EQ(result.index(), c.kind) << (result.index() == 3 ? std::get<3>(result).message : "");
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                // std::visit compiles the lambda for each alternative, so the choice of fields has
                // to be made at compile time. At run time this branch is not reached, because the
                // table expects no index above 2.
                if constexpr (std::is_same_v<T, fc::ExchangeFailure>) {
                    FAIL();
                } else {
                    EXPECT_EQ(r.status, c.status);
                    // An empty answer is compared by status alone; the content type and body
                    // columns of those rows are not looked at.
                    if constexpr (!std::is_same_v<T, fc::EmptyAnswer>) {
                        EXPECT_EQ(r.content_type, c.content_type);
                        EXPECT_EQ(r.body, c.body);
                    }
                }
            },
            result);
        EXPECT_EQ(server.seen().size(), 1u);  // a redirect is never followed
    }
}

// The two headers differ only in case, so the lookup by "X-A" has to find both and list them as
// sent, 1 before 2. A missing Content-Type is reported as no value rather than as an empty string.
TEST(RestClientAnswers, AnswerHeadersAreKeptInOrder) {
    TestServer server(
        [](const Seen&) { return Reply{.raw = "HTTP/1.1 200 OK\r\nX-A: 1\r\nx-a: 2\r\nContent-Length: 1\r\n\r\nz"}; });
    fc::RestClient client{server.url()};
    auto result = client.send(client.request("GET"));
    ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(result));
    auto& a = std::get<fc::BodyAnswer>(result);
    EXPECT_EQ(a.headers.values("X-A"), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(a.content_type.has_value());
}

// Checks the request from the server's side. The Host value has to carry the port, since it is not
// the default one for http, and the body has to arrive byte for byte. The 201 without a body comes
// back as an EmptyAnswer.
TEST(RestClientRequest, MethodHeadersAndBodyGoOutAsGiven) {
    TestServer server([](const Seen&) { return Reply{.raw = answer(201, "Created", "")}; });
    fc::RestClient client{server.url("/customer/accounts")};
    auto req = client.request("POST");
    req.headers.add("requestId", "T1");
    req.headers.add("appId", "MARROWGATE");
    req.body = R"({"x":null})";
    req.content_type = "application/json";
    auto result = client.send(std::move(req));
    ASSERT_TRUE(std::holds_alternative<fc::EmptyAnswer>(result));
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/customer/accounts");
    EXPECT_EQ(seen[0].header("requestId"), "T1");
    EXPECT_EQ(seen[0].header("appId"), "MARROWGATE");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen[0].body, R"({"x":null})");
}

TEST(RestClientFailures, NoAnswerIsAFailureThatNamesTheCause) {
    {
        fc::RestClient client{"http://127.0.0.1:" + std::to_string(tests::support::closed_port()) + "/x",
                              short_limits()};
        auto result = client.send(client.request("GET"));
        ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result));
        auto& f = std::get<fc::ExchangeFailure>(result);
        EXPECT_EQ(f.kind, fc::FailureKind::connect);
        EXPECT_NE(f.message.find("refused"), std::string::npos) << f.message;
    }
    {
        fc::RestClient client{"http://no-such-host.invalid/x", short_limits()};
        auto result = client.send(client.request("GET"));
        ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result));
        EXPECT_EQ(std::get<fc::ExchangeFailure>(result).kind, fc::FailureKind::resolve);
    }
    {
        // A listener whose accept queue is full and never drained drops new
        // SYNs, so the connect never completes.
        namespace asio = boost::asio;
        asio::io_context ioc;
        asio::ip::tcp::acceptor full(ioc);
        full.open(asio::ip::tcp::v4());
        full.bind({asio::ip::make_address("127.0.0.1"), 0});
        full.listen(0);
        const auto port = full.local_endpoint().port();
        std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers;
        for (int i = 0; i < 4; ++i) {
            auto s = std::make_unique<asio::ip::tcp::socket>(ioc);
            s->open(asio::ip::tcp::v4());
            s->non_blocking(true);
            const asio::ip::tcp::endpoint to{asio::ip::make_address("127.0.0.1"), port};
            (void)::connect(s->native_handle(), to.data(), static_cast<socklen_t>(to.size()));  // never waits
            fillers.push_back(std::move(s));
        }
        auto settings = short_limits();
        settings.connect_timeout = std::chrono::milliseconds(300);
        fc::RestClient client{"http://127.0.0.1:" + std::to_string(port) + "/x", settings};
        auto result = client.send(client.request("GET"));
        ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result));
        EXPECT_EQ(std::get<fc::ExchangeFailure>(result).kind, fc::FailureKind::timeout)
            << std::get<fc::ExchangeFailure>(result).message;
        EXPECT_EQ(std::get<fc::ExchangeFailure>(result).message.rfind("connect to", 0), 0u)
            << std::get<fc::ExchangeFailure>(result).message;
    }
    struct Case {
        std::string name;
        Reply reply;
        fc::FailureKind kind;
    };
    const std::vector<Case> cases = {
        {"never answers", Reply{.hold = true}, fc::FailureKind::timeout},
        {"closes without answer", Reply{.drop = true}, fc::FailureKind::closed},
        {"closes inside the body",
         Reply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", .close_after = true},
         fc::FailureKind::closed},
        {"not HTTP", Reply{.raw = "hello there\r\n\r\n", .close_after = true}, fc::FailureKind::protocol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](const Seen&) { return c.reply; });
        fc::RestClient client{server.url("/x"), short_limits()};
        auto result = client.send(client.request("GET"));
        ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result));
        auto& f = std::get<fc::ExchangeFailure>(result);
        EXPECT_EQ(f.kind, c.kind) << f.message;
        EXPECT_FALSE(f.message.empty());
        EXPECT_EQ(server.seen().size(), 1u);  // never sent twice
    }
}

// The body echoes the target, which ties each answer to its own request: value 3 has to return
// "/3". Five calls one after the other need just one connection, as each is finished before the
// next begins.
TEST(RestClientPool, KeptAliveConnectionIsReused) {
    TestServer server([](const Seen& s) { return Reply{.raw = answer(200, "OK", s.target, "text/plain")}; });
    fc::RestClient client{server.url()};
    for (int i = 0; i < 5; ++i) {
        auto result = client.send(client.request("GET", {std::to_string(i)}));
        ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(result));
        EXPECT_EQ(std::get<fc::BodyAnswer>(result).body, "/" + std::to_string(i));
    }
    EXPECT_EQ(server.connections(), 1);
}

// Here the answer announces the close in a header, so the client can discard the connection
// without waiting to see it closed. Three calls make three connections.
TEST(RestClientPool, ConnectionTheServerMeansToCloseIsNotReused) {
    TestServer server([](const Seen&) {
        return Reply{.raw = answer(200, "OK", "x", std::nullopt, "Connection: close\r\n"), .close_after = true};
    });
    fc::RestClient client{server.url()};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(client.send(client.request("GET"))));
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(server.seen().size(), 3u);
}

TEST(RestClientPool, PooledConnectionClosedByThePeerIsReplacedTransparently) {
    // The server closes quietly after each answer, as an idle time-out would.
    TestServer server([](const Seen&) { return Reply{.raw = answer(200, "OK", "x"), .close_after = true}; });
    fc::RestClient client{server.url()};
    for (int i = 0; i < 3; ++i) {
        // POST makes a repeated request matter. The dead connection has to be noticed before the
        // request is written to it; after that, the loss would be a failure, as in the next test.
        auto result = client.send(client.request("POST"));
        ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(result)) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the FIN arrive
    }
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(server.seen().size(), 3u);  // each request exactly once
}

TEST(RestClientPool, RequestLostOnAReusedConnectionIsNotSentAgain) {
    // Second request: the server reads it, then closes without answering. It may
    // have acted on it, so the client must report the failure, not resend.
    std::atomic<int> n{0};
    TestServer server([&](const Seen&) {
        // The count runs over the whole test: request 1 is answered, 2 is dropped and 3 is
        // answered again, which shows that one lost connection does not spoil the client.
        if (++n == 2) return Reply{.drop = true};
        return Reply{.raw = answer(200, "OK", "x")};
    });
    fc::RestClient client{server.url()};
    ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(client.send(client.request("POST"))));
    auto second = client.send(client.request("POST"));
    ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(second));
    EXPECT_EQ(std::get<fc::ExchangeFailure>(second).kind, fc::FailureKind::closed);
    EXPECT_EQ(server.seen().size(), 2u);
    ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(client.send(client.request("POST"))));
    EXPECT_EQ(server.seen().size(), 3u);
}

// Lower numbers run first and equal ones keep their listed order. The list reads 5000, 10, 5000,
// yet "appId" has to come before "log", and "log" before "second at 5000".
TEST(RestClientHooks, RunInPriorityOrderOnTheCallingThreadWithTheCompleteRequest) {
    TestServer server([](const Seen&) { return Reply{.raw = answer(200, "OK", "x")}; });
    std::vector<std::string> order;
    std::string url_seen;
    std::thread::id hook_thread;
    fc::ClientSettings settings{
        .hooks = {
            {.priority = 5000,
             .call =
                 [&](fc::OutboundRequest& r) {
                     order.push_back("log");
                     url_seen = std::string(r.url.buffer());
                     hook_thread = std::this_thread::get_id();
                     // The lookup uses another case than the header was added with, so it also
                     // checks that names match without regard to case.
                     EXPECT_EQ(r.headers.get("APPID"), "MARROWGATE");  // added by the earlier hook
                 }},
            {.priority = 10,
             .call =
                 [&](fc::OutboundRequest& r) {
                     order.push_back("appId");
                     // Adds the header only when it is absent, so a value set by the caller would
                     // stay and no second copy appears.
                     if (!r.headers.contains("appId")) r.headers.add("appId", "MARROWGATE");
                 }},
            {.priority = 5000, .call = [&](fc::OutboundRequest&) { order.push_back("second at 5000"); }},
        }};
    // The hooks refer to order, url_seen and hook_thread, which are declared before the client and
    // therefore outlive it.
    fc::RestClient client{server.url("/security/otp/validate"), std::move(settings)};
    // Two calls show that the hooks run anew for each request. Clearing the list first keeps the
    // first round out of the second comparison.
    for (int call = 0; call < 2; ++call) {
        order.clear();
        auto result = client.send(client.request("GET", {"12 34"}));
        ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(result));
        EXPECT_EQ(order, (std::vector<std::string>{"appId", "log", "second at 5000"}));
    }
    // The hook saw the finished URL, with the path value "12 34" already added and encoded as
    // 12%2034.
    EXPECT_EQ(url_seen, server.url("/security/otp/validate/12%2034"));
    EXPECT_EQ(hook_thread, std::this_thread::get_id());
    ASSERT_EQ(server.seen().size(), 2u);
    EXPECT_EQ(server.seen()[0].header("appId"), "MARROWGATE");
    EXPECT_TRUE(client.settings().hooks.empty());  // held by the client, not handed out
}

// The throwing hook is listed second but has priority 1, so it runs first. later_ran stays false
// only if the order is by priority and the exception stops the remaining hooks. The exception text
// reaches the caller inside a preparation failure, and send() itself does not throw.
TEST(RestClientHooks, ThrowingHookFailsTheCallBeforeAnythingIsSent) {
    TestServer server([](const Seen&) { return Reply{.raw = answer(200, "OK", "x")}; });
    bool later_ran = false;
    fc::ClientSettings settings{
        .hooks = {
            {.priority = 2, .call = [&](fc::OutboundRequest&) { later_ran = true; }},
            {.priority = 1, .call = [](fc::OutboundRequest&) { throw std::runtime_error("app.appId has no value"); }},
        }};
    fc::RestClient client{server.url(), std::move(settings)};
    auto result = client.send(client.request("POST"));
    ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result));
    auto& f = std::get<fc::ExchangeFailure>(result);
    EXPECT_EQ(f.kind, fc::FailureKind::preparation);
    EXPECT_NE(f.message.find("app.appId has no value"), std::string::npos);
    EXPECT_FALSE(later_ran);
    // Not even a connection is opened, so hooks run before the client connects.
    EXPECT_EQ(server.connections(), 0);
}

TEST(RestClientHooks, HeaderThatWouldSplitTheRequestIsRefusedBeforeSending) {
    TestServer server([](const Seen&) { return Reply{.raw = answer(200, "OK", "x")}; });
    fc::RestClient client{server.url()};
    // A line break would end the header early and let the rest pass as a header of its own. The
    // last value needs its explicit length of 3, since a string_view built from the literal alone
    // would stop at the NUL and hold just "a".
    for (std::string_view value :
         {std::string_view("a\r\nX-Injected: 1"), std::string_view("a\nb"), std::string_view("a\0b", 3)}) {
        auto req = client.request("GET");
        req.headers.add("requestId", value);
        // The value is accepted by add() and refused here, as a returned failure instead of an
        // exception.
        auto result = client.send(std::move(req));
        ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result));
        EXPECT_EQ(std::get<fc::ExchangeFailure>(result).kind, fc::FailureKind::preparation);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(RestClientConcurrency, ConcurrentCallersEachGetTheirOwnAnswer) {
    TestServer server([](const Seen& s) { return Reply{.raw = answer(200, "OK", s.target, "text/plain")}; });
    fc::RestClient client{server.url("/c")};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                auto v = std::to_string(t) + "-" + std::to_string(i);
                auto result = client.send(client.request("GET", {v}));
                auto* a = std::get_if<fc::BodyAnswer>(&result);
                // Each value is unique, so a mixed-up answer cannot match: thread 3 at step 7
                // accepts only "/c/3-7". A failed call counts as wrong too.
                if (!a || a->body != "/c/" + v) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // 8 threads with 40 calls each make 320, so no request was lost or repeated.
    EXPECT_EQ(server.seen().size(), 320u);
    // At most 8 calls are in flight at once. Fewer connections are fine, as a thread may take one
    // that another has just given back.
    EXPECT_LE(server.connections(), 8);  // connections are pooled, not one per call
}

}  // namespace
