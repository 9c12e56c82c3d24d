#pragma once
// PostgreSQL connection pool on libpq.
//
// Statements are always parameterised ($1, $2 ... placeholders; values are
// sent apart from the SQL text), results are rows of nullable texts. Each
// call runs its statement once, unnamed, and keeps nothing in the session, so
// a change of a table or function behind it shows on the very next call.
// Connections are opened in the background at start: start-up never waits
// for the database, nor fails when it is unreachable. A background task keeps
// the pool healthy: it validates idle connections, replaces broken and old
// ones, closes surplus idle ones and refills the minimum.
//
//   framework::pg::PgPool pool(options);
//   auto result = pool.acquire().query("SELECT * FROM f($1)", {name});
//   for (std::size_t r = 0; r < result.size(); ++r) use(result.at(r, "app_name"));
#include "framework/error.hpp"
#include "framework/health/check.hpp"
#include "framework/pool/pool.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct pg_conn PGconn;

namespace framework::config {
class Config;
class Problems;
}  // namespace framework::config

namespace framework::pg {

// Base of every failure of the pool. Texts never hold the password.
class PgError : public framework::Error {
public:
    using framework::Error::Error;
};

// The server cannot be reached, refused the login, or the connection broke.
class ConnectionError : public PgError {
public:
    using PgError::PgError;
};

// No connection became free within `acquisition_timeout`.
class PoolTimeout : public PgError {
public:
    using PgError::PgError;
};

// The server refused the statement (syntax, missing function, constraint...).
class QueryError : public PgError {
public:
    QueryError(const std::string& message, std::string sqlstate) : PgError(message), sqlstate_(std::move(sqlstate)) {}
    const std::string& sqlstate() const noexcept { return sqlstate_; }

private:
    std::string sqlstate_;
};

// A column asked for by name is not in the result.
class ColumnNotFound : public PgError {
public:
    using PgError::PgError;
};

// A statement argument that libpq cannot carry (a NUL character).
class InvalidParameter : public PgError {
public:
    using PgError::PgError;
};

using Param = std::optional<std::string>;  // nullopt: SQL NULL

struct Result {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::size_t affected_rows = 0;  // INSERT/UPDATE/DELETE...

    std::size_t size() const noexcept { return rows.size(); }
    bool empty() const noexcept { return rows.empty(); }
    // Position of a column; ColumnNotFound when absent.
    std::size_t column(std::string_view name) const;
    // The value at row `row` of column `name`; nullopt for SQL NULL;
    // framework::IndexRangeError past the last row.
    const std::optional<std::string>& at(std::size_t row, std::string_view name) const;
};

// Settings `quarkus.datasource.*`.
struct PgOptions {
    std::string jdbc_url;                 // jdbc.url: "jdbc:postgresql://host:port/db?param=v"
    std::optional<std::string> username;  // username: overrides the URL's user
    std::optional<std::string> password;  // password: overrides the URL's password
    std::size_t min_size = 4;             // jdbc.min-size
    std::size_t max_size = 10;            // jdbc.max-size
    std::size_t initial_size = 4;         // jdbc.initial-size
    std::chrono::milliseconds acquisition_timeout{std::chrono::seconds(8)};
    std::chrono::milliseconds idle_removal_interval{std::chrono::seconds(30)};
    std::chrono::milliseconds max_lifetime{std::chrono::minutes(30)};
    std::chrono::milliseconds background_validation_interval{std::chrono::seconds(30)};
    std::string validation_query = "SELECT 1";
};

// The pool settings from `quarkus.datasource.*`; `jdbc.url` is required, a
// malformed number or duration is recorded in `problems` (defaults kept).
PgOptions pg_options(const framework::config::Config& config, framework::config::Problems& problems);

// The parts of a JDBC URL (the first host when several are given). User-info
// ("user:password@host", percent-encoded) gives the user and password; the
// URL's "user" and "password" parameters override it. Throws
// ConnectionError when the URL is not usable; the text never holds the URL.
struct PgEndpoint {
    std::string host;
    unsigned short port = 5432;
    std::string database;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> sslmode;
    std::optional<int> connect_timeout;  // seconds
    std::optional<std::string> application_name;
};
PgEndpoint parse_jdbc_url(std::string_view url);

// A libpq connection, closed with PQfinish.
struct ConnectionFree {
    void operator()(PGconn* conn) const noexcept;
};
using Connection = std::unique_ptr<PGconn, ConnectionFree>;

class PgPool;

// A connection taken from the pool; goes back when the lease ends. A lease
// whose connection broke sends it to be discarded instead. Used by one thread
// at a time.
class Lease {
public:
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&& other) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() = default;

    Result query(std::string_view sql, const std::vector<Param>& params = {});

private:
    friend class PgPool;
    using Core = framework::pool::Pool<Connection>;
    Lease(const PgPool* pool, Core::Lease lease) : pool_(pool), lease_(std::move(lease)) {}

    const PgPool* pool_ = nullptr;
    Core::Lease lease_;
};

// Thread-safe: any thread may acquire, check readiness or read the stats.
// One background thread ("pg-pool-upkeep") opens, validates and closes
// connections.
class PgPool {
public:
    explicit PgPool(PgOptions options);  // does not connect; the background task does
    ~PgPool();                           // every lease must have ended
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // An idle connection, or a new one while fewer than max_size are open,
    // or the first one returned within acquisition_timeout (PoolTimeout).
    Lease acquire();

    // Readiness check "Database connections health check": a connection
    // runs the validation query; DOWN with the failure's text as "error".
    framework::health::Check readiness_check();

    struct Stats {
        std::size_t open = 0;  // idle, in use or being opened
        std::size_t idle = 0;
        std::size_t in_use = 0;
    };
    Stats stats() const;

private:
    friend class Lease;
    using Core = framework::pool::Pool<Connection>;

    Connection open_connection(std::chrono::milliseconds connect_budget) const;

    // Set in the constructor, read-only afterwards.
    PgOptions options_;
    PgEndpoint endpoint_;
    std::vector<std::optional<std::string>> secrets_;  // scrubbed from every text
    Core core_;                                        // last: it stops its upkeep before the members above go
};

}  // namespace framework::pg
