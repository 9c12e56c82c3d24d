#include "framework/redis/redis.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/servers.hpp"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using framework::redis::Arg;
using framework::redis::Command;
using framework::redis::ConnectionError;
using framework::redis::RedisOptions;
using framework::redis::RedisPool;
using framework::redis::Reply;
using framework::redis::ReplyError;
using framework::redis::TimeoutError;
using framework::redis::WaitQueueFull;
using tests::support::eventually;
using Type = Reply::Type;
using namespace std::chrono_literals;

TEST(RedisUrl, ReadsEveryPart) {
    struct Case {
        std::string url;
        std::string host;
        unsigned short port;
        std::optional<std::string> user, password;
        int database;
    };
    const Case cases[] = {
        {"redis://cache.local:6380/2", "cache.local", 6380, {}, {}, 2},
        {"redis://cache.local", "cache.local", 6379, {}, {}, 0},
        {"redis://:pa%40ss@cache:1", "cache", 1, {}, "pa@ss", 0},
        {"redis://app:pw@cache:7/0", "cache", 7, "app", "pw", 0},
        {"redis://first:1,second:2", "first", 1, {}, {}, 0},
        {"redis://[::1]:7000", "::1", 7000, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto e = framework::redis::parse_redis_url(c.url);
        EXPECT_EQ(e.host, c.host);
        EXPECT_EQ(e.port, c.port);
        EXPECT_EQ(e.user, c.user);
        EXPECT_EQ(e.password, c.password);
        EXPECT_EQ(e.database, c.database);
    }
}

TEST(RedisUrl, RejectsUnusableUrlsWithoutShowingThem) {
    for (std::string url :
         {"http://u:TopSecret1@cache:6379", "redis://u:TopSecret1@cache:6379/x", "redis://u:TopSecret1@:6379",
          "redis://u:TopSecret1@cache:6379/-1", "redis://u:TopSecret1@cache:99999", "no url at all"}) {
        SCOPED_TRACE(url);
        try {
            framework::redis::parse_redis_url(url);
            ADD_FAILURE() << "accepted";
        } catch (const ConnectionError& e) {
            EXPECT_EQ(std::string(e.what()).find("TopSecret1"), std::string::npos) << e.what();
        }
    }
}

class RedisPoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<tests::support::RedisServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { pool.command({"FLUSHALL"}); }

    static RedisOptions options(RedisOptions o = {}) {
        if (o.hosts == RedisOptions{}.hosts) o.hosts = server->url();
        return o;
    }

    static inline std::unique_ptr<tests::support::RedisServer> server;
    RedisPool pool{options()};
};

TEST_F(RedisPoolTest, CommandsAreBinarySafeArgumentVectors) {
    // Spaces, CR LF, NUL and a format directive travel as one argument each.
    const std::string value = std::string("a b\r\n%s") + '\0' + "c \xc3\xb1";
    EXPECT_EQ(pool.command({"SET", "k one", value, "EX", "300"}), (Reply{.type = Type::Status, .text = "OK"}));
    EXPECT_EQ(pool.command({"GET", "k one"}).string(), value);
    auto ttl = pool.command({"TTL", "k one"}).as_integer();
    EXPECT_GT(ttl, 290);
    EXPECT_LE(ttl, 300);
    EXPECT_TRUE(pool.command({"GET", "nothing here"}).is_nil());
    EXPECT_EQ(pool.command({"GET", "nothing here"}).string(), std::nullopt);

    EXPECT_EQ(pool.command({"HSET", "h", "_class", "x.Y", "data", "[]"}).as_integer(), 2);
    EXPECT_EQ(pool.command({"HGETALL", "h"}), (Reply{.type = Type::Array,
                                                     .elements = {{.type = Type::String, .text = "_class"},
                                                                  {.type = Type::String, .text = "x.Y"},
                                                                  {.type = Type::String, .text = "data"},
                                                                  {.type = Type::String, .text = "[]"}}}));
    EXPECT_EQ(pool.command(Command{"SADD", "s", "1", "2", "1"}).as_integer(), 2);
    EXPECT_EQ(pool.command({"EXPIRE", "s", "60"}).as_integer(), 1);
    EXPECT_EQ(pool.command({"SMEMBERS", "s"}).elements.size(), 2u);
    EXPECT_THROW(pool.command({"GET", "h"}).string(), ReplyError);  // WRONGTYPE
    EXPECT_THROW(pool.command({"SMEMBERS", "s"}).string(), framework::redis::InvalidReply);
}

// Arguments given as views or as pieces of one argument, small and larger
// than what the client writes out at a time, arrive whole and unchanged.
TEST_F(RedisPoolTest, PiecedArgumentsArriveWhole) {
    const std::string binary = std::string("a\r\n$3\r\n") + '\0' + "\xc2\x85";
    const std::string large(700 * 1024, 'x');
    const std::string tail = binary + std::string(300 * 1024, '\0');
    struct Case {
        const char* name;
        std::vector<std::string_view> parts;
    };
    const Case cases[] = {
        {"no pieces", {}},
        {"one empty piece", {""}},
        {"binary pieces", {binary, "", binary}},
        {"large pieces", {large, binary, tail, large}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        for (auto p : c.parts) whole.append(p);
        const Arg value = Arg::pieces(c.parts);
        EXPECT_EQ(value.size(), whole.size());
        EXPECT_EQ(value.joined(), whole);
        EXPECT_EQ(pool.command({"SET", Arg::pieces(c.parts), value}).text, "OK");
        EXPECT_EQ(pool.command({"GET", whole}).string(), whole);
        const auto replies = pool.transaction({{"HSET", "h", "data", value}, {"SADD", "s", value}, {"HGET", "h", "data"}});
        ASSERT_EQ(replies.size(), 3u);
        EXPECT_EQ(replies[2].string(), whole);
        EXPECT_EQ(pool.command({"SISMEMBER", "s", whole}).as_integer(), 1);
        pool.command({"FLUSHALL"});
    }
    EXPECT_EQ(pool.stats().open, 1u);
}

// A loopback listener that takes one connection, reads `expect` bytes and
// answers `answer`: what the client sent, byte for byte.
class Recorder {
public:
    Recorder(std::size_t expect, std::string answer) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, expect, answer = std::move(answer)] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            char buf[65536];
            while (received_.size() < expect) {
                const ssize_t n = ::read(peer, buf, sizeof buf);
                if (n <= 0) break;
                received_.append(buf, static_cast<std::size_t>(n));
            }
            (void)!::write(peer, answer.data(), answer.size());
            char rest;
            (void)!::read(peer, &rest, 1);  // until the client closes
            ::close(peer);
        });
    }
    ~Recorder() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    // Valid once the client that sent them is gone.
    std::string received() {
        thread_.join();
        return received_;
    }

private:
    int listener_ = -1;
    unsigned short port_ = 0;
    std::string received_;
    std::thread thread_;
};

// What hiredis's own formatting gives for the command.
std::string formatted(const Command& args) {
    std::vector<const char*> values;
    std::vector<std::size_t> lengths;
    for (const auto& a : args) values.push_back(a.data()), lengths.push_back(a.size());
    char* text = nullptr;
    const long long n = redisFormatCommandArgv(&text, static_cast<int>(args.size()), values.data(), lengths.data());
    std::string out(text, static_cast<std::size_t>(n));
    redisFreeCommand(text);
    return out;
}

TEST(RedisWire, ViewsAndPiecesSendTheBytesHiredisFormats) {
    const std::string large = std::string(600 * 1024, 'v') + '\0' + "\r\n" + std::string(5, '\xc2');
    const std::vector<std::string_view> parts = {"k:", std::string_view(large).substr(0, 300000), "",
                                                 std::string_view(large).substr(300000)};
    const Command set{"SET", "k:" + large, "", std::string(1, '\0')};
    {
        Recorder server(formatted(set).size(), "+OK\r\n");
        {
            RedisPool pool({.hosts = server.url()});
            EXPECT_EQ(pool.command({"SET", Arg::pieces(parts), "", std::string_view("\0", 1)}).text, "OK");
        }
        EXPECT_EQ(server.received(), formatted(set));
    }
    const Command hset{"HSET", "h", "data", large};
    const std::string sent = formatted({"MULTI"}) + formatted(hset) + formatted(set) + formatted({"EXEC"});
    {
        Recorder server(sent.size(), "+OK\r\n+QUEUED\r\n+QUEUED\r\n*2\r\n:1\r\n+OK\r\n");
        {
            RedisPool pool({.hosts = server.url()});
            const std::vector<std::string_view> one = {large};
            const auto replies =
                pool.transaction({{"HSET", "h", "data", Arg::pieces(one)}, {"SET", Arg::pieces(parts), "", set[3]}});
            EXPECT_EQ(replies, (std::vector<Reply>{{.type = Type::Integer, .integer = 1},
                                                   {.type = Type::Status, .text = "OK"}}));
        }
        EXPECT_EQ(server.received(), sent);
    }
    {
        // The Command forms take the same way.
        Recorder server(sent.size(), "+OK\r\n+QUEUED\r\n+QUEUED\r\n*2\r\n:1\r\n+OK\r\n");
        {
            RedisPool pool({.hosts = server.url()});
            EXPECT_EQ(pool.transaction(std::vector<Command>{hset, set}).size(), 2u);
        }
        EXPECT_EQ(server.received(), sent);
    }
}

TEST_F(RedisPoolTest, ErrorReplyIsADistinctFailureAndKeepsTheConnection) {
    pool.command({"SET", "text", "v"});
    try {
        pool.command({"HGET", "text", "field"});
        FAIL() << "no failure";
    } catch (const ReplyError& e) {
        EXPECT_NE(std::string(e.what()).find("WRONGTYPE"), std::string::npos) << e.what();
    }
    EXPECT_THROW(pool.command({"NOSUCHCOMMAND"}), ReplyError);
    EXPECT_EQ(pool.stats().open, 1u);
    EXPECT_EQ(pool.command({"GET", "text"}).string(), "v");
}

TEST_F(RedisPoolTest, TransactionReturnsExecReplies) {
    auto replies = pool.transaction({{"HSET", "e:1", "id", "1", "data", "[]"},
                                     {"SADD", "e:sid", "1"},
                                     {"EXPIRE", "e:1", "100"},
                                     {"EXPIRE", "e:sid", "100"}});
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].as_integer(), 2);
    EXPECT_EQ(replies[1].as_integer(), 1);
    EXPECT_EQ(replies[2].as_integer(), 1);
    EXPECT_EQ(replies[3].as_integer(), 1);
    EXPECT_EQ(pool.command({"HGET", "e:1", "data"}).string(), "[]");
    EXPECT_TRUE(pool.transaction({}).empty());
}

// Replies inside replies: arrays holding texts, nils, empty arrays, and
// EXEC's array of them, each read into its own value.
TEST_F(RedisPoolTest, NestedRepliesKeepTheirShape) {
    pool.command({"SET", "k", "v"});
    const Reply text{.type = Type::String, .text = "v"};
    const Reply nil{};
    const Reply empty{.type = Type::Array};
    EXPECT_EQ(pool.command({"MGET", "k", "missing", "k"}), (Reply{.type = Type::Array, .elements = {text, nil, text}}));
    EXPECT_EQ(pool.command({"SMEMBERS", "no set"}), empty);
    auto replies = pool.transaction({{"MGET", "missing", "k"}, {"SMEMBERS", "no set"}, {"INCR", "n"}, {"PING"}});
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0], (Reply{.type = Type::Array, .elements = {nil, text}}));
    EXPECT_EQ(replies[1], empty);
    EXPECT_EQ(replies[2], (Reply{.type = Type::Integer, .integer = 1}));
    EXPECT_EQ(replies[3], (Reply{.type = Type::Status, .text = "PONG"}));
}

TEST_F(RedisPoolTest, TransactionRefusedWhileQueueingRunsNothing) {
    EXPECT_THROW(pool.transaction({{"SET", "a", "1"}, {"SET", "only-key"}}), ReplyError);
    EXPECT_TRUE(pool.command({"GET", "a"}).is_nil());
    // The connection is left clean: no transaction stays open on it.
    EXPECT_EQ(pool.command({"SET", "b", "2"}).text, "OK");
    EXPECT_EQ(pool.transaction({{"GET", "b"}}).at(0).string(), "2");
}

TEST_F(RedisPoolTest, TransactionFailingWhileRunningReportsEveryReply) {
    try {
        pool.transaction({{"SET", "n", "not a number"}, {"INCR", "n"}, {"SET", "after", "x"}});
        FAIL() << "no failure";
    } catch (const ReplyError& e) {
        ASSERT_EQ(e.replies().size(), 3u);
        EXPECT_EQ(e.replies()[0].text, "OK");
        EXPECT_EQ(e.replies()[1].type, Type::Error);
        EXPECT_EQ(e.replies()[2].text, "OK");
    }
    EXPECT_EQ(pool.command({"GET", "after"}).string(), "x");
}

TEST_F(RedisPoolTest, WaiterLimitFailsTheNextCallerAtOnce) {
    RedisPool small(options({.timeout = 5s, .max_pool_size = 1, .max_pool_waiting = 2}));
    std::thread holder([&] { small.command({"BLPOP", "never-filled", "1"}); });  // holds the only connection ~1s
    ASSERT_TRUE(eventually([&] { return small.stats().open == 1 && small.stats().idle == 0; }));
    std::atomic<int> served = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (small.command({"PING"}).text == "PONG") ++served;
        });
    ASSERT_TRUE(eventually([&] { return small.stats().waiting == 2; }));
    EXPECT_THROW(small.command({"PING"}), WaitQueueFull);
    holder.join();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(served, 2);
    EXPECT_EQ(small.stats().open, 1u);
}

TEST_F(RedisPoolTest, ManyCallersShareFewConnections) {
    RedisPool small(options({.max_pool_size = 4}));
    std::vector<std::thread> callers;
    for (int t = 0; t < 16; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) small.command({"INCR", "counter"});
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(small.command({"GET", "counter"}).string(), "800");
    EXPECT_LE(small.stats().open, 4u);
    EXPECT_EQ(small.stats().waiting, 0u);
}

TEST_F(RedisPoolTest, SlowAnswerTimesOutAndTheConnectionIsReplaced) {
    RedisPool quick(options({.timeout = 200ms}));
    EXPECT_THROW(quick.command({"BLPOP", "never-filled", "2"}), TimeoutError);
    EXPECT_EQ(quick.stats().open, 0u);  // its late answer must not reach the next caller
    EXPECT_EQ(quick.command({"PING"}).text, "PONG");
}

TEST_F(RedisPoolTest, AnIdleConnectionTheServerClosedIsReplacedBeforeUse) {
    RedisPool one(options({.max_pool_size = 1}));
    const auto id = one.command({"CLIENT", "ID"}).as_integer();
    EXPECT_EQ(pool.command({"CLIENT", "KILL", "ID", std::to_string(id)}).as_integer(), 1);
    // The closed connection is dropped unused: the command goes out once, on a new one.
    const auto next = one.command({"CLIENT", "ID"}).as_integer();
    EXPECT_NE(next, id);
    EXPECT_EQ(one.stats().open, 1u);
}

TEST_F(RedisPoolTest, DatabaseNumberOfTheUrl) {
    RedisPool db3(options({.hosts = server->url() + "/3"}));
    db3.command({"SET", "where", "three"});
    EXPECT_TRUE(pool.command({"GET", "where"}).is_nil());
    EXPECT_EQ(db3.command({"GET", "where"}).string(), "three");
}

TEST_F(RedisPoolTest, ReadinessFollowsTheServer) {
    tests::support::RedisServer own;
    RedisPool watched(options({.hosts = own.url(), .timeout = 1s}));
    auto check = watched.readiness_check();
    EXPECT_EQ(check.kind, framework::health::Kind::Readiness);
    EXPECT_EQ(check.name, "Redis connection health check");
    auto up = check.call();
    EXPECT_EQ(up.name, "Redis connection health check");
    EXPECT_EQ(up.status, framework::health::Status::Up);
    EXPECT_TRUE(up.data.empty());

    own.stop();
    auto down = check.call();
    EXPECT_EQ(down.status, framework::health::Status::Down);
    ASSERT_EQ(down.data.size(), 1u);
    EXPECT_EQ(down.data[0].first, "reason");

    own.start();
    // The connection the restart closed is noticed and replaced: the first probe works.
    EXPECT_EQ(check.call().status, framework::health::Status::Up);
}

TEST(RedisPoolDown, StartsWithoutServerAndRecoversWhenItComes) {
    // Nothing listens there until the server below, and nothing else may.
    const tests::support::ReservedPort port;
    RedisPool pool({.hosts = "redis://127.0.0.1:" + std::to_string(port.number()), .timeout = 1s});
    EXPECT_THROW(pool.command({"PING"}), ConnectionError);
    EXPECT_EQ(pool.readiness_check().call().status, framework::health::Status::Down);
    EXPECT_EQ(pool.stats().open, 0u);
    tests::support::RedisServer server({.port = port.number()});
    EXPECT_EQ(pool.command({"PING"}).text, "PONG");
    EXPECT_EQ(pool.readiness_check().call().status, framework::health::Status::Up);
}

TEST(RedisAuth, PasswordIsSentAndNeverShown) {
    const std::string secret = "s3cret-Redis-pw";
    tests::support::RedisServer server({.password = secret});

    RedisPool with_setting({.hosts = server.url(), .password = secret});
    EXPECT_EQ(with_setting.command({"PING"}).text, "PONG");

    RedisPool in_url({.hosts = "redis://:" + secret + "@127.0.0.1:" + std::to_string(server.port())});
    EXPECT_EQ(in_url.command({"PING"}).text, "PONG");

    // The setting wins over the URL's password.
    RedisPool overridden({.hosts = "redis://:wrong@127.0.0.1:" + std::to_string(server.port()), .password = secret});
    EXPECT_EQ(overridden.command({"PING"}).text, "PONG");

    RedisPool without({.hosts = server.url()});
    EXPECT_THROW(without.command({"PING"}), ReplyError);  // NOAUTH

    const std::string wrong = "Wrong-Pw-4711";
    RedisPool bad({.hosts = server.url(), .password = wrong});
    try {
        bad.command({"PING"});
        FAIL() << "no failure";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
    }
    auto down = bad.readiness_check().call();
    EXPECT_EQ(down.status, framework::health::Status::Down);
}

}  // namespace
