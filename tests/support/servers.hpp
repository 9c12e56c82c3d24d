#pragma once
// Throwaway PostgreSQL and Redis servers for tests.
//
// Each server runs in a fresh temporary folder on a loopback port of its own
// (a ReservedPort unless the test gives one, kept across stop() and start()),
// so test programs may run in parallel. The destructor stops it and removes the
// folder; the server processes also receive a signal when the test program
// dies, so none outlives a crashed test. Starting takes about a second for
// PostgreSQL: share one server per test suite where the tests allow it.
// The parent-death signal follows the thread that started the server: start
// servers from the test's main thread (fixtures, SetUpTestSuite), not from a
// thread that ends before the server should.
//
//   tests::support::RedisServer redis;                 // redis.url()
//   tests::support::PostgresServer pg;                 // pg.jdbc_url(), pg.options().password
//   pg.execute("CREATE TABLE t (id int)");
#include "tests/support/ports.hpp"

#include <sys/types.h>
#include <optional>
#include <string>

namespace tests::support {

struct PostgresServerOptions {
    std::string user = "tester";
    std::optional<std::string> password = "pg-test-secret";  // nullopt: no password asked (trust)
    std::string database = "testdb";
    unsigned short port = 0;  // 0: a reserved one
};

class PostgresServer {
public:
    explicit PostgresServer(PostgresServerOptions options = {});
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    const PostgresServerOptions& options() const { return options_; }
    unsigned short port() const { return options_.port; }
    // "jdbc:postgresql://127.0.0.1:P/db" (credentials are separate settings).
    std::string jdbc_url() const;
    // libpq connection string with the credentials.
    std::string conninfo() const;

    // Runs SQL (several statements allowed) as the server's user; throws
    // std::runtime_error with the server's message on failure.
    void execute(const std::string& sql) const;

    // Stop and start again on the same port and data (outage tests).
    void stop();
    void start();
    bool running() const { return pid_ > 0; }

private:
    PostgresServerOptions options_;
    std::optional<ReservedPort> reserved_;
    bool served_ = false;  // once it answered, its port is known to clients: no move
    std::string dir_;
    pid_t pid_ = -1;
};

struct RedisServerOptions {
    std::optional<std::string> password;  // --requirepass
    unsigned short port = 0;              // 0: a reserved one
};

class RedisServer {
public:
    explicit RedisServer(RedisServerOptions options = {});
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    const RedisServerOptions& options() const { return options_; }
    unsigned short port() const { return options_.port; }
    // "redis://127.0.0.1:P" (no credentials).
    std::string url() const;

    void stop();
    void start();
    bool running() const { return pid_ > 0; }

private:
    RedisServerOptions options_;
    std::optional<ReservedPort> reserved_;
    bool served_ = false;  // once it answered, its port is known to clients: no move
    std::string dir_;
    pid_t pid_ = -1;
};

}  // namespace tests::support
