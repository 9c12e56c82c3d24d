#pragma once
// Blocking Redis client: a bounded pool of hiredis connections.
//
// Commands are argument vectors (binary-safe, no format strings). Every call
// blocks the calling thread until Redis answers or the time-out runs out.
// The pool opens connections on demand, so the service starts while Redis is
// down; a broken connection is dropped and a new one is made on next use.
//
//   framework::redis::RedisPool redis({.hosts = "redis://cache:6379", .password = secret});
//   redis.command({"SET", key, json, "EX", "300"});
//   auto replies = redis.transaction({{"HSET", key, "data", json}, {"EXPIRE", key, "300"}});
//   redis.transaction({{"HSET", key, "data", Arg::pieces(parts)}});   // one argument sent from pieces
#include "framework/error.hpp"
#include "framework/health/check.hpp"
#include "framework/pool/pool.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;

namespace framework::config {
class Config;
class Problems;
}  // namespace framework::config

namespace framework::redis {

// Base of every failure of the Redis client. Texts never hold a password.
class RedisError : public framework::Error {
public:
    using framework::Error::Error;
};

// The server cannot be reached, refused the credentials, or the connection broke.
class ConnectionError : public RedisError {
public:
    using RedisError::RedisError;
};

// No answer (or no free connection) within the configured time-out.
class TimeoutError : public RedisError {
public:
    using RedisError::RedisError;
};

// Already `max_pool_waiting` callers wait for a connection: this one fails at once.
class WaitQueueFull : public RedisError {
public:
    using RedisError::RedisError;
};

struct Reply {
    enum class Type { Nil, Integer, Status, Error, String, Array };

    Type type = Type::Nil;
    std::int64_t integer = 0;     // Integer
    std::string text;             // Status, Error, String (binary-safe)
    std::vector<Reply> elements;  // Array

    bool is_nil() const noexcept { return type == Type::Nil; }
    // The text of a String or Status reply; nullopt for Nil; InvalidReply otherwise.
    std::optional<std::string> string() const&;
    std::optional<std::string> string() &&;  // moves the text out
    // The value of an Integer reply; InvalidReply otherwise.
    std::int64_t as_integer() const;

    bool operator==(const Reply&) const = default;
};

// Redis answered with an error reply ("WRONGTYPE ...", "ERR ..."). For a
// transaction, `replies` holds every reply of EXEC (the failed ones as Error
// replies), since the other commands did run.
class ReplyError : public RedisError {
public:
    explicit ReplyError(const std::string& message, std::vector<Reply> replies = {});
    const std::vector<Reply>& replies() const noexcept;

private:
    std::shared_ptr<const std::vector<Reply>> replies_;
};

// A reply of a type the caller did not expect.
class InvalidReply : public RedisError {
public:
    using RedisError::RedisError;
};

// Settings `quarkus.redis.*`.
struct RedisOptions {
    std::string hosts = "redis://localhost:6379";  // hosts: "redis://[user:password@]host:port[/db]"
    std::optional<std::string> password;           // password: overrides the URL's; AUTH when set
    std::chrono::milliseconds timeout{3000};       // timeout: connect, command, and wait for a connection
    std::size_t max_pool_size = 32;                // max-pool-size
    std::size_t max_pool_waiting = 100;            // max-pool-waiting
};

// The client settings from `quarkus.redis.*`; `hosts` is required, a
// malformed number or duration is recorded in `problems` (defaults kept).
RedisOptions redis_options(const framework::config::Config& config, framework::config::Problems& problems);

// The parts of a Redis URL. Throws ConnectionError (without the URL's text,
// which may hold a password) when the URL is not usable.
struct RedisEndpoint {
    std::string host;
    unsigned short port = 6379;
    std::optional<std::string> user;
    std::optional<std::string> password;
    int database = 0;
};
RedisEndpoint parse_redis_url(std::string_view url);

using Command = std::vector<std::string>;

// One argument of a command given as views of text that already exists: one
// view, or pieces sent one after another as a single argument (a large value
// is then never joined). What it views must outlive the call.
class Arg {
public:
    Arg(std::string_view text) noexcept : text_(text) {}
    Arg(const std::string& text) noexcept : text_(text) {}
    Arg(const char* text) noexcept : text_(text) {}
    static Arg pieces(std::span<const std::string_view> parts) noexcept { return Arg(parts); }

    std::size_t size() const noexcept;
    std::span<const std::string_view> parts() const noexcept { return pieced_ ? parts_ : std::span(&text_, 1); }
    std::string joined() const;

private:
    explicit Arg(std::span<const std::string_view> parts) noexcept : parts_(parts), pieced_(true) {}
    std::string_view text_;
    std::span<const std::string_view> parts_;
    bool pieced_ = false;
};
using ArgList = std::span<const Arg>;

// What the repositories need; the pool implements it (tests may fake it).
class RedisClient {
public:
    virtual ~RedisClient() = default;

    // Runs one command; an error reply throws ReplyError.
    virtual Reply command(const Command& args) = 0;
    Reply command(std::initializer_list<Arg> args) { return command_views(args); }

    // MULTI, the commands, EXEC on one connection; returns EXEC's replies in
    // order. A command refused while queueing aborts the whole transaction
    // (nothing runs) and throws ReplyError; a command that fails while EXEC
    // runs throws ReplyError carrying all the replies.
    virtual std::vector<Reply> transaction(const std::vector<Command>& commands) = 0;
    std::vector<Reply> transaction(std::initializer_list<std::initializer_list<Arg>> commands);

protected:
    // Commands of views; by default copied into Commands. The pool sends the
    // views as they are.
    virtual Reply command_views(ArgList args);
    virtual std::vector<Reply> transaction_views(std::span<const ArgList> commands);
};

// A hiredis connection, closed with redisFree.
struct ContextFree {
    void operator()(redisContext* context) const noexcept;
};
using Context = std::unique_ptr<redisContext, ContextFree>;

// Thread-safe: any thread may run commands; each call holds one connection
// for its duration. No background thread.
class RedisPool final : public RedisClient {
public:
    explicit RedisPool(RedisOptions options);
    ~RedisPool() override;  // every call must have returned
    RedisPool(const RedisPool&) = delete;
    RedisPool& operator=(const RedisPool&) = delete;

    using RedisClient::command;
    using RedisClient::transaction;
    Reply command(const Command& args) override;
    std::vector<Reply> transaction(const std::vector<Command>& commands) override;

    // Readiness check "Redis connection health check": PING; UP when PONG
    // arrives in time, DOWN with the reason as data "reason".
    framework::health::Check readiness_check();

    struct Stats {
        std::size_t open = 0;  // connections opened, idle or in use
        std::size_t idle = 0;
        std::size_t waiting = 0;  // callers waiting for a connection
    };
    Stats stats() const;

private:
    using Core = framework::pool::Pool<Context>;

    Reply command_views(ArgList args) override;
    std::vector<Reply> transaction_views(std::span<const ArgList> commands) override;

    template <class Args>
    Reply run_command(const Args& args);
    template <class Commands>
    std::vector<Reply> run_transaction(const Commands& commands);

    Core::Lease acquire();
    Context connect() const;

    // Set in the constructor, read-only afterwards.
    RedisOptions options_;
    RedisEndpoint endpoint_;
    std::vector<std::optional<std::string>> secrets_;  // scrubbed from every text
    Core core_;                                        // last: closes its connections before the members above go
};

}  // namespace framework::redis
