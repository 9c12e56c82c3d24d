/*
 * Runs PostgreSQL statements through libpq over pooled connections. A JDBC URL is parsed into an
 * endpoint, which explicit options then override; the pool core calls back into the pool to open,
 * check, clean and validate connections. A caller acquires a lease and queries through it, and the
 * text-format result is copied out of libpq before it is freed. A ConnectionError during a query
 * marks the lease broken, while a QueryError leaves it usable. Connection and server error texts
 * pass through `scrub` with the pool's secrets before they are thrown.
 */
#include "framework/pg/pg.hpp"

#include "framework/failures.hpp"
#include "framework/log/log.hpp"
#include "framework/pool/secrets.hpp"

#include <libpq-fe.h>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <poll.h>
#include <algorithm>
#include <charconv>

namespace framework::pg {

namespace {

constexpr const char* check_name = "Database connections health check";
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Null gives an empty string. libpq ends its messages with a line feed, which would otherwise land
// in the middle of the texts built around them.
std::string trimmed(const char* text) {
    std::string out = text ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

using Secrets = std::vector<std::optional<std::string>>;
using framework::pool::scrub;

// Only `text` is lowered, so `prefix` must already be lower case. The size test comes first
// because std::equal reads as many characters of `text` as `prefix` has.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// The whole text must be the number: "5432x", "+5", " 5", an empty text and a value too large for
// int all give nothing.
std::optional<int> parse_int(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

PgEndpoint parse_jdbc_url(std::string_view url) {
    const auto invalid = [] { return ConnectionError("The database URL is not a valid PostgreSQL JDBC URL"); };
    std::string_view rest = url;
    if (starts_with_ci(rest, "jdbc:")) rest.remove_prefix(5);
    if (starts_with_ci(rest, "postgresql://"))
        rest.remove_prefix(13);
    else if (starts_with_ci(rest, "postgres://"))
        rest.remove_prefix(11);
    else
        throw invalid();

    // Authority: one host or a comma-separated list; the first one is used.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    rest.remove_prefix(authority.size());
    PgEndpoint endpoint;
    // User-info never stays in the host: the host shows in failure texts.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string userinfo = "postgresql://";
        // The split is at the last '@', so earlier ones belong to the user-info and must be
        // encoded to parse: "a@b:pw@db1" is parsed as "a%40b:pw" and gives the user "a@b", the
        // password "pw" and the host "db1".
        for (char c : authority.substr(0, at)) userinfo += c == '@' ? std::string("%40") : std::string(1, c);
        userinfo += "@h";
        auto parsed = boost::urls::parse_uri(userinfo);
        if (!parsed || !parsed->has_userinfo()) throw invalid();
        if (std::string user = parsed->user(); !user.empty()) endpoint.user = std::move(user);
        if (parsed->has_password()) endpoint.password = parsed->password();
        authority.remove_prefix(at + 1);
    }
    std::string_view first = authority.substr(0, authority.find(','));
    std::string_view port_text;
    // An IPv6 address holds colons itself, so in "[::1]:5433" the port is looked for only after
    // the bracket. The brackets are dropped from the host, and anything but a colon after them is
    // refused.
    if (!first.empty() && first.front() == '[') {
        auto close = first.find(']');
        if (close == std::string_view::npos) throw invalid();
        endpoint.host = std::string(first.substr(1, close - 1));
        std::string_view after = first.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') throw invalid();
            port_text = after.substr(1);
        }
    } else {
        auto colon = first.rfind(':');
        endpoint.host = std::string(first.substr(0, colon));
        if (colon != std::string_view::npos) port_text = first.substr(colon + 1);
    }
    if (endpoint.host.empty()) endpoint.host = "localhost";
    // With no port, or a bare colon as in "db1:", the endpoint keeps its default port.
    if (!port_text.empty()) {
        auto port = parse_int(port_text);
        if (!port || *port < 1 || *port > 65535) throw invalid();
        endpoint.port = static_cast<unsigned short>(*port);
    }

    // Path (the database) and parameters, percent-decoded by Boost.URL.
    const std::string tail = "postgresql://h" + std::string(rest);  // the view below points into it
    auto parsed = boost::urls::parse_uri(tail);
    if (!parsed) throw invalid();
    std::string path = parsed->path();
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    endpoint.database = path;
    // Parameters are applied after the user-info, so "user" and "password" here replace those
    // before the '@'. For a repeated key the later value wins, and unknown keys are ignored.
    for (auto param : parsed->params()) {
        const std::string& key = param.key;
        const std::string& value = param.value;
        if (key == "user")
            endpoint.user = value;
        else if (key == "password")
            endpoint.password = value;
        else if (key == "sslmode")
            endpoint.sslmode = value;
        else if (key == "ssl" && value != "false" && !endpoint.sslmode)
            endpoint.sslmode = "require";
        else if (key == "connectTimeout") {
            auto seconds = parse_int(value);
            if (!seconds || *seconds < 0) throw invalid();
            // Zero sets no limit of its own; the caller's budget then bounds the connect alone.
            if (*seconds > 0) endpoint.connect_timeout = *seconds;
        } else if (key == "ApplicationName")
            endpoint.application_name = value;
    }
    return endpoint;
}

// The match is exact, case included. When two columns share a name, the first is found.
std::size_t Result::column(std::string_view name) const {
    auto it = std::find(columns.begin(), columns.end(), name);
    if (it == columns.end()) throw ColumnNotFound("The result has no column " + std::string(name));
    return static_cast<std::size_t>(it - columns.begin());
}

// The name is checked before the row, so an unknown column is reported even on an empty result.
// The reference points into this Result and lives no longer than its rows.
const std::optional<std::string>& Result::at(std::size_t row, std::string_view name) const {
    std::size_t index = column(name);
    if (row >= rows.size()) throw framework::IndexRangeError("The result has no row " + std::to_string(row));
    return rows[row][index];
}

// PQfinish also frees a connection whose attempt failed, so open_connection can throw at any step
// without leaking one.
void ConnectionFree::operator()(PGconn* conn) const noexcept { PQfinish(conn); }

namespace {

struct ResultDeleter {
    void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

bool usable(PGconn* conn) { return conn && PQstatus(conn) == CONNECTION_OK; }

// An idle connection has nothing to read unless the server closed it (it
// sends a last error first) or spoke unasked; either way it is not reused.
bool gone_stale(PGconn* conn) {
    if (!usable(conn)) return true;
    pollfd p{PQsocket(conn), POLLIN, 0};
    // A zero time-out makes this a peek that never waits. Any answer but 0 counts as stale:
    // readable data, a hang-up, or poll itself failing.
    return ::poll(&p, 1, 0) != 0;
}

// Copies everything out, so the Result stays valid after PQclear.
Result to_result(PGresult* res) {
    Result out;
    const int fields = PQnfields(res);
    const int tuples = PQntuples(res);
    out.columns.reserve(fields);
    for (int f = 0; f < fields; ++f) out.columns.emplace_back(PQfname(res, f));
    out.rows.reserve(tuples);
    for (int t = 0; t < tuples; ++t) {
        auto& row = out.rows.emplace_back();
        row.reserve(fields);
        for (int f = 0; f < fields; ++f) {
            // PQgetvalue returns an empty string for NULL too; only this test keeps NULL and ''
            // apart.
            if (PQgetisnull(res, t, f))
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(std::string(PQgetvalue(res, t, f), PQgetlength(res, t, f)));
        }
    }
    const char* affected = PQcmdTuples(res);
    // The count is an empty string for commands that have none, and affected_rows then keeps its
    // default. After "INSERT 0 3" the text is "3".
    if (affected && *affected) out.affected_rows = std::strtoull(affected, nullptr, 10);
    return out;
}

// One unnamed statement, parsed and planned for this call alone: a prepared
// one would keep the result shape it was first planned with.
Result run(PGconn* conn, std::string_view sql, const std::vector<Param>& params, const Secrets& secret) {
    // libpq takes C strings, so a NUL would silently cut the statement, or a parameter below,
    // short.
    if (sql.find('\0') != std::string_view::npos) throw InvalidParameter("The statement holds a NUL character");
    std::vector<const char*> values;
    values.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i] && params[i]->find('\0') != std::string::npos)
            throw InvalidParameter("Parameter " + std::to_string(i + 1) + " holds a NUL character");
        // The pointers refer into `params`, which must stay unchanged until PQexecParams returns.
        // A null pointer sends SQL NULL.
        values.push_back(params[i] ? params[i]->c_str() : nullptr);
    }
    const std::string text(sql);
    ResultPtr res(
        PQexecParams(conn, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // Checked before the result's status: a lost connection can also come back as a fatal error
    // result, and taking that for a QueryError would keep Lease::query from marking the lease
    // broken.
    if (!usable(conn))
        throw ConnectionError("The database connection broke: " + scrub(trimmed(PQerrorMessage(conn)), secret));
    if (!res) throw ConnectionError("The database gave no result: " + scrub(trimmed(PQerrorMessage(conn)), secret));
    switch (PQresultStatus(res.get())) {
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK: return to_result(res.get());
        case PGRES_FATAL_ERROR:
        case PGRES_NONFATAL_ERROR:
        case PGRES_BAD_RESPONSE: {
            // An error raised by libpq itself carries no SQLSTATE; the QueryError then gets an
            // empty one.
            const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
            throw QueryError(scrub(trimmed(PQresultErrorMessage(res.get())), secret), state ? state : "");
        }
        // Reached by statements such as COPY or an empty one, whose results are neither rows nor a
        // completed command.
        default:
            throw QueryError(std::string("Unsupported statement result: ") + PQresStatus(PQresultStatus(res.get())),
                             "");
    }
}

}  // namespace

Result Lease::query(std::string_view sql, const std::vector<Param>& params) {
    if (!lease_) throw PgError("The connection was already returned to the pool");
    try {
        return run(lease_.connection().get(), sql, params, pool_->secrets_);
    } catch (const ConnectionError&) {
        // Keeps the dead connection from going to another caller. A QueryError passes by
        // untouched, since the session survives it.
        lease_.mark_broken();
        throw;
    }
}

// A malformed URL throws here, before any thread starts. The secrets hold the URL's password as
// well as the configured one, so either is scrubbed from error texts. The callbacks capture
// `this`, so the pool must stay at its address.
PgPool::PgPool(PgOptions options)
    : options_(std::move(options)),
      endpoint_(parse_jdbc_url(options_.jdbc_url)), secrets_{endpoint_.password, options_.password},
      core_({.max_size = options_.max_size},
            {.open = [this](milliseconds budget) { return open_connection(budget); },
             // The costlier check, a system call, runs in acquire() outside the pool's lock.
             .reusable =
                 [this](const Core::SlotType& s) {
                     return usable(s.connection.get()) && Clock::now() - s.created < options_.max_lifetime;
                 },
             .keep =
                 [this](Core::SlotType& s) {
                     PGconn* conn = s.connection.get();
                     if (!usable(conn) || Clock::now() - s.created >= options_.max_lifetime) return false;
                     // libpq tracks this status locally, so a connection returned without an open
                     // transaction costs no round trip.
                     if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
                         // A lease left a transaction open: undo it so the next user starts clean.
                         const ResultPtr rolled_back(PQexec(conn, "ROLLBACK"));
                         // The rollback's own result is not inspected; what counts is that the
                         // connection still works and is idle outside any transaction.
                         return usable(conn) && PQtransactionStatus(conn) == PQTRANS_IDLE;
                     }
                     return true;
                 }}) {
    // Explicit credentials win over those in the URL. This must precede start_upkeep, whose
    // connections are opened from endpoint_.
    if (options_.username) endpoint_.user = options_.username;
    if (options_.password) endpoint_.password = options_.password;
    if (options_.max_size == 0) options_.max_size = 1;
    // With max_size 5 and min_size 8, min_size becomes 5.
    options_.min_size = std::min(options_.min_size, options_.max_size);
    options_.initial_size = std::min(options_.initial_size, options_.max_size);
    core_.start_upkeep({
        .thread_name = "pg-pool-upkeep",
        .initial_size = options_.initial_size,
        .min_size = options_.min_size,
        .open_budget = options_.acquisition_timeout,
        .validation_interval = options_.background_validation_interval,
        .idle_removal_interval = options_.idle_removal_interval,
        .max_lifetime = options_.max_lifetime,
        .validate =
            [this](Core::SlotType& s) {
                // A failed validation shows as an exception from `run`, never as false.
                run(s.connection.get(), options_.validation_query, {}, secrets_);
                return true;
            },
        .open_failed =
            [](const std::exception& e) {
                static const auto log = framework::log::get("framework.pg.PgPool");
                // The text goes in as an argument, so braces in a server message are not read as
                // format fields.
                log->warn("{}", std::string("Background connection failed: ") + e.what());
            },
    });
}

// Stops the core while the members its callbacks use, such as options_ and endpoint_, still exist.
PgPool::~PgPool() { core_.stop(); }

PgPool::Stats PgPool::stats() const {
    auto s = core_.stats();
    return Stats{.open = s.open, .idle = s.idle, .in_use = s.in_use};
}

// Connects without blocking on the handshake: libpq's state machine is advanced from a poll loop
// that checks the time limit and the pool's closing on each pass.
Connection PgPool::open_connection(milliseconds budget) const {
    const auto deadline = Clock::now() + budget;
    // An idle connection to a vanished peer is given up after about 60 s: 30 s idle, then 3 probes
    // 10 s apart. tcp_user_timeout is in milliseconds and bounds unacknowledged sent data to 30 s.
    std::vector<std::pair<const char*, std::string>> settings{
        {"host", endpoint_.host},
        {"port", std::to_string(endpoint_.port)},
        {"client_encoding", "UTF8"},
        // A server that vanished without closing (network cut) must not hang
        // a caller or the upkeep for the system's TCP time-out of many minutes.
        {"keepalives", "1"},
        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"},
        {"tcp_user_timeout", "30000"}};
    if (!endpoint_.database.empty()) settings.emplace_back("dbname", endpoint_.database);
    if (endpoint_.user) settings.emplace_back("user", *endpoint_.user);
    if (endpoint_.password) settings.emplace_back("password", *endpoint_.password);
    if (endpoint_.sslmode) settings.emplace_back("sslmode", *endpoint_.sslmode);
    if (endpoint_.application_name) settings.emplace_back("application_name", *endpoint_.application_name);
    std::vector<const char*> keys, values;
    // Only pointers are collected, so `settings` must not change between here and the connect
    // call.
    for (auto& [k, v] : settings) {
        keys.push_back(k);
        values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    const std::string target = endpoint_.host + ":" + std::to_string(endpoint_.port);
    // The final 0 turns off expansion of dbname, so a database name that looks like a connection
    // string is taken literally and cannot replace the host or other settings.
    Connection conn(PQconnectStartParams(keys.data(), values.data(), 0));
    auto fail = [&](const std::string& why) {
        return ConnectionError("Cannot connect to the database at " + target + ": " + scrub(why, secrets_));
    };
    if (!conn) throw fail("out of memory");
    // Poll in short slices so that closing the pool never waits on a slow server.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    // libpq does not apply a connect time-out in non-blocking mode, so it is enforced here. With a
    // budget of 5000 ms and connectTimeout=2, the limit is 2 s from now.
    const auto limit = endpoint_.connect_timeout
                           ? std::min(deadline, Clock::now() + std::chrono::seconds(*endpoint_.connect_timeout))
                           : deadline;
    // libpq requires the first wait to be for writing, as if PQconnectPoll had just asked for it;
    // hence the initial state.
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED || PQstatus(conn.get()) == CONNECTION_BAD)
            throw fail(trimmed(PQerrorMessage(conn.get())));
        auto left = std::chrono::duration_cast<milliseconds>(limit - Clock::now());
        if (left.count() <= 0) throw fail("timed out after " + std::to_string(budget.count()) + " ms");
        if (core_.stopping()) throw fail("the pool is closing");
        // The socket is asked for on every pass, because libpq may switch to another one while
        // connecting, for example when it tries the next address.
        pollfd p{PQsocket(conn.get()), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // With 250 ms left the waits are at most 100, 100 and 50 ms. A slice that ends with
        // nothing ready leaves the state alone and goes back to the checks above.
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (ready != 0) state = PQconnectPoll(conn.get());
    }
    // Server notices would otherwise go to stderr.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    return conn;
}

// One deadline covers all attempts, so discarding stale connections does not extend the wait. A
// discarded lease ends with its loop pass, before the next one is requested. The returned Lease
// keeps a plain pointer to this pool, which must outlive it.
Lease PgPool::acquire() {
    const auto deadline = Clock::now() + options_.acquisition_timeout;
    const auto limit = [&] { return std::to_string(options_.acquisition_timeout.count()) + " ms"; };
    try {
        for (;;) {
            auto taken = core_.acquire(deadline);
            if (!taken.lease) throw PoolTimeout("No database connection became free within " + limit());
            // A connection the server closed while idle is closed unused (the lease's end).
            if (!gone_stale(taken.lease.connection().get())) return Lease(this, std::move(taken.lease));
            taken.lease.mark_broken();
        }
    } catch (const ConnectionError& e) {
        // Past the deadline the failure becomes a PoolTimeout that carries the last cause. An
        // earlier one, such as a refused connection, reaches the caller at once as a
        // ConnectionError.
        if (Clock::now() >= deadline) throw PoolTimeout("No database connection within " + limit() + ": " + e.what());
        throw;
    }
}

// The check captures `this`, so it must not be called after the pool is destroyed.
framework::health::Check PgPool::readiness_check() {
    return framework::health::Check{
        .kind = framework::health::Kind::Readiness,
        .call =
            [this] {
                framework::health::CheckResult result{
                    .name = check_name, .status = framework::health::Status::Up, .data = {}};
                try {
                    // The temporary lease goes back to the pool at the end of this statement. A
                    // fully leased pool makes the check wait up to the acquisition time-out and
                    // then report Down.
                    acquire().query(options_.validation_query);
                    return result;
                } catch (const std::exception& e) {
                    result.status = framework::health::Status::Down;
                    result.data.emplace_back("error", framework::json::Value(std::string(e.what())));
                    return result;
                }
            },
        .name = check_name,
    };
}

}  // namespace framework::pg
