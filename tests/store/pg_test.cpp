/*
 * Exercises the JDBC URL parser and the connection pool of framework::pg. The parser tests need no
 * server, while the fixture's tests share one PostgreSQL server and start from an empty people
 * table. Pool tests borrow a Lease, query through it and give it back when it goes out of scope;
 * server->execute works outside the pool to change the schema or end sessions behind its back.
 * Session identity is checked through pg_backend_pid(), and pools limited to one connection make
 * successive leases meet the same session. Effects of the background upkeep are polled for with
 * eventually, as they have no fixed moment.
 */
#include "framework/pg/pg.hpp"
#include "framework/failures.hpp"
#include "framework/log/log.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/servers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using framework::health::Status;
using framework::pg::ColumnNotFound;
using framework::pg::ConnectionError;
using framework::pg::InvalidParameter;
using framework::pg::Lease;
using framework::pg::PgOptions;
using framework::pg::PgPool;
using framework::pg::PoolTimeout;
using framework::pg::QueryError;
using tests::support::eventually;
using namespace std::chrono_literals;

TEST(JdbcUrl, ReadsTheFormOperatorsWrite) {
    // The query string has to be split before it is percent-decoded: p%26w%3D stands for "p&w=",
    // and decoding first would end the password at "p". The unknown parameter is there to show
    // that it does not make the URL fail.
    auto e = framework::pg::parse_jdbc_url(
        "jdbc:postgresql://db.bank.local:5433/apiost001?user=app&password=p%26w%3D&sslmode=disable"
        "&connectTimeout=5&ApplicationName=marrowgate&unknownParam=1");
    EXPECT_EQ(e.host, "db.bank.local");
    EXPECT_EQ(e.port, 5433);
    EXPECT_EQ(e.database, "apiost001");
    EXPECT_EQ(e.user, "app");
    EXPECT_EQ(e.password, "p&w=");
    EXPECT_EQ(e.sslmode, "disable");
    EXPECT_EQ(e.connect_timeout, 5);
    EXPECT_EQ(e.application_name, "marrowgate");

    struct Case {
        std::string url, host;
        unsigned short port;
        std::string database;
    };
    // Covers the defaults and the odd shapes: no port gives 5432, the first of several hosts is
    // taken, IPv6 brackets are stripped, an empty host becomes localhost, and an empty database
    // name stays empty instead of failing.
    const Case cases[] = {
        {"jdbc:postgresql://h/db", "h", 5432, "db"},
        {"jdbc:postgresql://h1:5433,h2:5434/db", "h1", 5433, "db"},
        {"jdbc:postgresql://[::1]:6000/db", "::1", 6000, "db"},
        {"jdbc:postgresql://:5433/db", "localhost", 5433, "db"},
        {"jdbc:postgresql://h:1/", "h", 1, ""},
        {"jdbc:postgresql://h:1/my%20db", "h", 1, "my db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto p = framework::pg::parse_jdbc_url(c.url);
        EXPECT_EQ(p.host, c.host);
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.database, c.database);
    }
    // The boolean form ssl=true is translated into the sslmode vocabulary, so readers of the
    // result look at one field.
    EXPECT_EQ(framework::pg::parse_jdbc_url("jdbc:postgresql://h/db?ssl=true").sslmode, "require");
}

TEST(JdbcUrl, UserInfoGivesTheCredentialsAndNeverTheHost) {
    struct Case {
        std::string url, host;
        // Optional, because a URL without a password must stay distinguishable from one whose
        // password is empty.
        std::optional<std::string> user, password;
    };
    // User and password are decoded after the split, so %40 and %2F inside a password cannot end
    // the user-info or the host. In a@b:c@db the last '@' leaves "a@b:c", which the colon divides
    // into user "a@b" and password "c". The final row fixes the precedence: user and password
    // given as query parameters win over the user-info.
    const Case cases[] = {
        {"jdbc:postgresql://app:Top%40Secret%2F1@db:5433/x", "db", "app", "Top@Secret/1"},
        {"jdbc:postgresql://app@db/x", "db", "app", std::nullopt},
        {"jdbc:postgresql://:only-secret@db/x", "db", std::nullopt, "only-secret"},
        {"jdbc:postgresql://a@b:c@db/x", "db", "a@b", "c"},  // the last '@' ends the user-info
        {"jdbc:postgresql://app:TopSecret1@db/x?user=other&password=p2", "db", "other", "p2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto e = framework::pg::parse_jdbc_url(c.url);
        EXPECT_EQ(e.host, c.host);
        EXPECT_EQ(e.user, c.user);
        EXPECT_EQ(e.password, c.password);
    }
}

TEST(JdbcUrl, RejectsUnusableUrlsWithoutShowingThem) {
    // Each URL is unusable for one reason: wrong scheme, a port that is no number or above 65535,
    // an unclosed bracket, or a timeout that is no number. The password sits in the query in some
    // and in the user-info in others, as an error message that quotes either part would reveal it.
    for (std::string url :
         {"jdbc:mysql://h/db?password=TopSecret1", "jdbc:postgresql://h:port/db?password=TopSecret1",
          "jdbc:postgresql://h:70000/db?password=TopSecret1", "jdbc:postgresql://[::1/db?password=TopSecret1",
          "jdbc:postgresql://h/db?password=TopSecret1&connectTimeout=x", "jdbc:postgresql://u:TopSecret1@h:port/db",
          "jdbc:postgresql://u:TopSecret1@h:99999/db"}) {
        SCOPED_TRACE(url);
        try {
            framework::pg::parse_jdbc_url(url);
            // ADD_FAILURE records and continues, so one accepted URL does not hide the results for
            // the rest.
            ADD_FAILURE() << "accepted";
        } catch (const ConnectionError& e) {
            EXPECT_EQ(std::string(e.what()).find("TopSecret1"), std::string::npos) << e.what();
        }
    }
}

class PgPoolTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so tables, functions and sequences a test creates outlive it
    // unless that test drops them.
    static void SetUpTestSuite() {
        server = std::make_unique<tests::support::PostgresServer>();
        server->execute("CREATE TABLE people (id serial PRIMARY KEY, name text, note text)");
    }
    static void TearDownTestSuite() { server.reset(); }
    // TRUNCATE without RESTART IDENTITY leaves the id sequence running, so tests must not count on
    // particular id values.
    void SetUp() override { server->execute("TRUNCATE people"); }

    // Fills in the shared server's address only when the caller gave none, but overwrites username
    // and password in every case. A test that needs other credentials has to set them on the
    // returned value or build PgOptions itself.
    static PgOptions options(PgOptions o = {}) {
        if (o.jdbc_url.empty()) o.jdbc_url = server->jdbc_url();
        o.username = server->options().user;
        o.password = server->options().password;
        return o;
    }

    // Null until SetUpTestSuite has run, so options() can only be called from within the suite's
    // tests.
    static inline std::unique_ptr<tests::support::PostgresServer> server;
};

TEST_F(PgPoolTest, HostileTextIsOnlyEverAValue) {
    PgPool pool(options());
    // The last name is split into adjacent literals because a hex escape takes in as many hex
    // digits as follow: in "\xb1and" the 'a' would become part of the escape.
    const std::vector<std::string> names = {"Robert'); DROP TABLE people;--", "$1", "' OR '1'='1", "a\\b\"c",
                                            "\xc3\xb1"
                                            "and\xc3\xba \xe2\x82\xac"};
    for (const auto& name : names)
        EXPECT_EQ(pool.acquire().query("INSERT INTO people (name) VALUES ($1)", {name}).affected_rows, 1u);
    for (const auto& name : names) {
        // Looking the name up by the same parameter checks the comparison side as well. If "' OR
        // '1'='1" were pasted into the text, it would match every row and the size would not be 1.
        auto r = pool.acquire().query("SELECT name FROM people WHERE name = $1", {name});
        ASSERT_EQ(r.size(), 1u) << name;
        EXPECT_EQ(r.at(0, "name"), name);
    }
    // Several statements in one text are refused, not run.
    EXPECT_THROW(pool.acquire().query("SELECT 1; DROP TABLE people"), QueryError);
    // The table was empty at the start, so a count equal to the number of names shows that it
    // survived both the DROP inside the first name and the refused second statement. Results
    // arrive as text, hence to_string.
    EXPECT_EQ(pool.acquire().query("SELECT count(*) AS n FROM people").at(0, "n"), std::to_string(names.size()));
}

TEST_F(PgPoolTest, NullsAndEmptyTextsStayApart) {
    PgPool pool(options());
    auto lease = pool.acquire();
    // A nullopt parameter travels as SQL NULL and an empty string as an empty text. The ::int null
    // shows that the distinction on the way back does not depend on the column type.
    auto r = lease.query("SELECT $1::text AS absent, $2::text AS empty, NULL::int AS nothing, 42 AS answer",
                         {std::nullopt, std::string()});
    EXPECT_EQ(r.columns, (std::vector<std::string>{"absent", "empty", "nothing", "answer"}));
    EXPECT_EQ(r.at(0, "absent"), std::nullopt);
    EXPECT_EQ(r.at(0, "empty"), std::optional<std::string>(""));
    EXPECT_EQ(r.at(0, "nothing"), std::nullopt);
    EXPECT_EQ(r.at(0, "answer"), "42");
    EXPECT_THROW(r.at(0, "missing"), ColumnNotFound);
    // The result has one row, so index 1 is the first one out of range. An unknown column and a
    // bad row raise different exceptions.
    EXPECT_THROW(r.at(1, "answer"), framework::IndexRangeError);
    EXPECT_TRUE(lease.query("SELECT 1 WHERE false").empty());
}

TEST_F(PgPoolTest, StatementFailuresAreDistinctAndKeepTheConnection) {
    // With a single connection and a single lease, the query at the end runs on the very session
    // that went through all the failures before it.
    PgPool pool(options({.max_size = 1}));
    auto lease = pool.acquire();
    struct Case {
        std::string sql;
        std::string sqlstate;
    };
    // The codes are the server's own SQLSTATEs: 42601 for a syntax error, 42883 for an undefined
    // function, 22P02 for text that does not convert to the requested type, here "x" to int.
    for (const Case& c : {Case{"SELEC 1", "42601"}, Case{"SELECT * FROM no_such_function($1)", "42883"},
                          Case{"SELECT $1::int", "22P02"}}) {
        SCOPED_TRACE(c.sql);
        try {
            lease.query(c.sql, {"x"});
            ADD_FAILURE() << "no failure";
        } catch (const QueryError& e) {
            EXPECT_EQ(e.sqlstate(), c.sqlstate);
        }
    }
    // The explicit length 3 keeps the zero byte in the string; built from the literal alone it
    // would stop at "a". Such a value is refused as a parameter instead of being sent cut short.
    EXPECT_THROW(lease.query("SELECT $1", {std::string("a\0b", 3)}), InvalidParameter);
    EXPECT_EQ(lease.query("SELECT 'still fine' AS t").at(0, "t"), "still fine");
}

// A configuration-like function over a table's row type, called again and
// again through one pooled session while the table or the function behind it
// changes: each call answers what a new session answers, in either language.
TEST_F(PgPoolTest, ChangesBehindAFunctionShowOnTheNextCall) {
    struct Language {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. Dollar
        // quoting in their bodies lets the select text contain quotes without doubling them.
        std::string (*define)(const std::string& returns, const std::string& select);
    };
    const Language languages[] = {
        {"plpgsql",
         [](const std::string& returns, const std::string& select) {
             return "CREATE FUNCTION cfg_of(p text) RETURNS " + returns + " LANGUAGE plpgsql STABLE AS $$ BEGIN " +
                    "RETURN QUERY " + select + "; END $$";
         }},
        {"sql",
         [](const std::string& returns, const std::string& select) {
             return "CREATE FUNCTION cfg_of(p text) RETURNS " + returns + " LANGUAGE sql STABLE AS $$ " + select +
                    " $$";
         }},
    };
    // Steps build on each other: each one alters the table as the previous step left it, so their
    // order matters.
    struct Step {
        const char* change;
        std::string ddl;                               // run first when given
        // An empty first string means that the function is left as it is and only the table
        // changes under it.
        std::pair<std::string, std::string> redefine;  // then the function made again: {returns, select}
        std::vector<std::string> columns;
        std::vector<std::optional<std::string>> row;
    };
    const std::string all = "SELECT * FROM cfg WHERE app_name = p";
    // The first step changes nothing and lets the pooled session run the function once in its
    // original shape. A column added back goes to the end, so api_name moves behind configuration.
    // After the fourth step names and order equal the original ones although two columns are new,
    // which a comparison of names alone would miss. With numeric(4,1) the id 1 reads "1.0". The
    // last step drops the function first, since CREATE FUNCTION does not replace an existing one.
    const Step steps[] = {
        {"as created", "", {}, {"id", "app_name", "api_name", "configuration"}, {"1", "A", "API", "{\"v\":1}"}},
        {"column dropped",
         "ALTER TABLE cfg DROP COLUMN api_name",
         {},
         {"id", "app_name", "configuration"},
         {"1", "A", "{\"v\":1}"}},
        {"column added back with a default",
         "ALTER TABLE cfg ADD COLUMN api_name text DEFAULT 'NEWAPI'",
         {},
         {"id", "app_name", "configuration", "api_name"},
         {"1", "A", "{\"v\":1}", "NEWAPI"}},
        {"last column dropped and added back",
         "ALTER TABLE cfg DROP COLUMN configuration; ALTER TABLE cfg ADD COLUMN configuration text DEFAULT '{}'",
         {},
         {"id", "app_name", "api_name", "configuration"},
         {"1", "A", "NEWAPI", "{}"}},
        {"column type changed",
         "ALTER TABLE cfg ALTER COLUMN id TYPE numeric(4,1)",
         {},
         {"id", "app_name", "api_name", "configuration"},
         {"1.0", "A", "NEWAPI", "{}"}},
        {"function given other columns",
         "DROP FUNCTION cfg_of(text)",
         {"TABLE(app_name text, twice text)", "SELECT c.app_name, c.app_name || c.app_name FROM cfg c "
                                              "WHERE c.app_name = p"},
         {"app_name", "twice"},
         {"A", "AA"}},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name);
        // Rebuilt for each language because the steps leave the table altered. The function goes
        // first: its return type is the table's row type, and PostgreSQL refuses to drop a table
        // something still depends on. The second row must be filtered out by the parameter.
        server->execute("DROP FUNCTION IF EXISTS cfg_of(text); DROP TABLE IF EXISTS cfg; "
                        "CREATE TABLE cfg (id int, app_name text, api_name text, configuration text); "
                        "INSERT INTO cfg VALUES (1, 'A', 'API', '{\"v\":1}'), (2, 'B', 'OTHER', NULL)");
        server->execute(language.define("SETOF cfg", all));
        PgPool pool(options({.max_size = 1}));
        // Remembered to prove at the end that no reconnect took place in between, which would make
        // the whole comparison trivial.
        const auto session = pool.acquire().query("SELECT pg_backend_pid() AS p").at(0, "p");
        for (const auto& step : steps) {
            SCOPED_TRACE(step.change);
            if (!step.ddl.empty()) server->execute(step.ddl);
            if (!step.redefine.first.empty())
                server->execute(language.define(step.redefine.first, step.redefine.second));
            // A new pool per step gives a session that never saw the earlier shape. Sizes of zero
            // keep it from opening connections in the background, so the one it uses is opened on
            // acquire, after the change.
            PgPool fresh(options({.min_size = 0, .max_size = 1, .initial_size = 0}));
            const auto expected = fresh.acquire().query("SELECT * FROM cfg_of($1)", {"A"});
            EXPECT_EQ(expected.columns, step.columns);
            // An assertion, not an expectation: comparing the pooled session with a wrong
            // reference would say nothing.
            ASSERT_EQ(expected.rows, decltype(expected.rows){step.row});
            // The first call is the one that can meet leftovers of the old shape; the next two
            // show that the answer stays right afterwards.
            for (int call = 0; call < 3; ++call) {
                SCOPED_TRACE(call);
                try {
                    const auto r = pool.acquire().query("SELECT * FROM cfg_of($1)", {"A"});
                    EXPECT_EQ(r.columns, expected.columns);
                    EXPECT_EQ(r.rows, expected.rows);
                } catch (const QueryError& e) {
                    // Caught here so that a stale session is reported with its SQLSTATE and the
                    // remaining calls and steps still run.
                    ADD_FAILURE() << e.sqlstate() << " " << e.what();
                }
            }
        }
        EXPECT_EQ(pool.acquire().query("SELECT pg_backend_pid() AS p").at(0, "p"), session);
    }
    server->execute("DROP FUNCTION cfg_of(text); DROP TABLE cfg");
}

// Every call runs its statement once, and nothing of it is kept in the
// session: a failure of any kind is not retried, and a session whose kept
// statements were discarded answers as before.
TEST_F(PgPoolTest, EachCallRunsItsStatementOnceAndKeepsNothing) {
    // nextval is not undone when the statement fails, so the sequence counts executions even
    // though every one ends in an error. feature_not_supported is SQLSTATE 0A000, the code
    // PostgreSQL also uses for a cached plan whose result type changed, so a retry triggered by
    // that code would show up as an extra count.
    server->execute(
        "CREATE SEQUENCE runs; "
        "CREATE FUNCTION unsupported(p text) RETURNS text LANGUAGE plpgsql VOLATILE AS $$ BEGIN "
        "PERFORM nextval('runs'); RAISE EXCEPTION 'not here: %', p USING ERRCODE = 'feature_not_supported'; "
        "END $$");
    PgPool pool(options({.max_size = 1}));
    const auto runs = [&] {
        // An untouched sequence already reports last_value 1 with is_called false, so the CASE
        // turns that state into 0. After the first nextval, last_value is still 1 but is_called is
        // true, and the result is 1.
        return pool.acquire().query("SELECT CASE WHEN is_called THEN last_value ELSE 0 END AS n FROM runs").at(0, "n");
    };
    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        try {
            pool.acquire().query("SELECT unsupported($1)", {"x"});
            ADD_FAILURE() << "no failure";
        } catch (const QueryError& e) {
            EXPECT_EQ(e.sqlstate(), "0A000");
        }
        // After the second call the count must be "2"; a hidden retry would have pushed it higher.
        EXPECT_EQ(runs(), std::to_string(call));
    }

    // One lease is held from here on because pg_prepared_statements lists only the current
    // session's statements and the discards affect only that session.
    auto lease = pool.acquire();
    lease.query("INSERT INTO people (name) VALUES ($1)", {"ana"});
    EXPECT_EQ(lease.query("SELECT name FROM people WHERE name = $1", {"ana"}).at(0, "name"), "ana");
    EXPECT_EQ(lease.query("SELECT count(*) AS n FROM pg_prepared_statements").at(0, "n"), "0");
    for (const char* discard : {"DEALLOCATE ALL", "DISCARD ALL"}) {
        SCOPED_TRACE(discard);
        // DISCARD ALL is refused inside a transaction block, so this also requires that query()
        // does not wrap its statement in one.
        lease.query(discard);
        EXPECT_EQ(lease.query("SELECT name FROM people WHERE name = $1", {"ana"}).at(0, "name"), "ana");
    }
    server->execute("DROP FUNCTION unsupported(text); DROP SEQUENCE runs");
}

TEST_F(PgPoolTest, AcquireWaitsForAReturnAndTimesOut) {
    // No minimum and no initial fill, so the counts below come only from the leases taken here and
    // not from background connections.
    PgPool pool(options({.min_size = 0, .max_size = 2, .initial_size = 0, .acquisition_timeout = 300ms}));
    {
        auto a = pool.acquire();
        auto b = pool.acquire();
        EXPECT_EQ(pool.stats().in_use, 2u);
        // Both connections are out and none comes back, so the third caller gives up after the
        // 300ms.
        EXPECT_THROW(pool.acquire(), PoolTimeout);
    }
    EXPECT_EQ(pool.stats().idle, 2u);

    PgPool waiting(options({.min_size = 0, .max_size = 1, .initial_size = 0, .acquisition_timeout = 10s}));
    // Held through a pointer so that the lease can be given back at a chosen moment instead of at
    // the end of the scope.
    auto held = std::make_unique<Lease>(waiting.acquire());
    auto pid = held->query("SELECT pg_backend_pid() AS p").at(0, "p");
    std::optional<std::string> second;
    std::thread taker([&] { second = waiting.acquire().query("SELECT pg_backend_pid() AS p").at(0, "p"); });
    // Gives the thread time to start waiting. The 10s acquisition timeout is far longer, so the
    // pause cannot make the taker fail.
    std::this_thread::sleep_for(100ms);
    held.reset();  // the waiting caller gets this very connection
    // The join must come before second is read, because the thread writes it without any lock.
    taker.join();
    EXPECT_EQ(second, pid);
}

TEST_F(PgPoolTest, ManyCallersShareFewConnections) {
    PgPool pool(options({.max_size = 3}));
    std::atomic<int> done = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < 12; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Every call has its own number, as i stays below 100: thread 3 in round 7 sends
                // 307 and must get 308. An answer delivered to the wrong caller would therefore
                // not match.
                auto n = std::to_string(t * 100 + i);
                if (pool.acquire().query("SELECT $1::int + 1 AS n", {n}).at(0, "n") == std::to_string(t * 100 + i + 1))
                    ++done;
            }
        });
    // All leases are temporaries that end with their statement, so once the threads are joined
    // nothing may still be in use.
    for (auto& c : callers) c.join();
    EXPECT_EQ(done, 12 * 20);
    EXPECT_LE(pool.stats().open, 3u);
    EXPECT_EQ(pool.stats().in_use, 0u);
}

TEST_F(PgPoolTest, LeaseReturnedInsideATransactionIsRolledBack) {
    // One connection forces the second lease onto the session that was returned with its
    // transaction open.
    PgPool pool(options({.max_size = 1}));
    {
        auto lease = pool.acquire();
        lease.query("BEGIN");
        lease.query("INSERT INTO people (name) VALUES ($1)", {"uncommitted"});
    }
    auto lease = pool.acquire();
    // A session sees its own uncommitted rows, so a count of 0 here means that the insert was
    // undone, not just hidden.
    EXPECT_EQ(lease.query("SELECT count(*) AS n FROM people").at(0, "n"), "0");
    EXPECT_THROW(lease.query("SAVEPOINT s"), QueryError);  // only allowed inside a transaction
}

TEST_F(PgPoolTest, BrokenConnectionIsDiscardedAndReplaced) {
    PgPool pool(options({.min_size = 0, .max_size = 1, .initial_size = 0}));
    {
        auto lease = pool.acquire();
        // The session ends itself, so the loss of the connection surfaces in the middle of a query
        // and must appear as ConnectionError.
        EXPECT_THROW(lease.query("SELECT pg_terminate_backend(pg_backend_pid())"), ConnectionError);
    }
    // The broken connection no longer counts as open. With max_size 1 this matters: if it kept its
    // place, the next acquire could not open a replacement.
    EXPECT_EQ(pool.stats().open, 0u);
    EXPECT_EQ(pool.acquire().query("SELECT 1 AS one").at(0, "one"), "1");

    // Idle connections closed by the server are noticed before use.
    server->execute("SELECT 1");
    // Ends every other client session in this database. The 5000 makes the server wait up to that
    // many milliseconds for each one to be gone, so the pool's idle connection is really dead
    // before the next acquire.
    server->execute("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
                    "AND datname = current_database() AND backend_type = 'client backend'");
    EXPECT_EQ(pool.acquire().query("SELECT 2 AS two").at(0, "two"), "2");
}

TEST_F(PgPoolTest, InitialConnectionsOpenInTheBackground) {
    // The application name marks this pool's sessions, so the count on the server leaves out those
    // of other pools and of the server helper.
    PgPool pool(
        options({.jdbc_url = server->jdbc_url() + "?ApplicationName=initial-fill", .min_size = 2, .initial_size = 3}));
    EXPECT_TRUE(eventually([&] { return pool.stats().idle == 3; }));
    auto count = [&] {
        return pool.acquire()
            .query("SELECT count(*) AS n FROM pg_stat_activity WHERE application_name = $1", {"initial-fill"})
            .at(0, "n");
    };
    // The lease that runs the count is itself one of the three; a fourth would mean that acquire
    // opened a connection although idle ones were at hand.
    EXPECT_EQ(count(), "3");
}

TEST_F(PgPoolTest, UpkeepTrimsIdleReplacesOldAndInvalidConnections) {
    PgPool trimmed(options({.min_size = 1, .max_size = 4, .initial_size = 0, .idle_removal_interval = 200ms}));
    {
        std::vector<Lease> leases;
        // Holding all three leases at once forces three connections; taken one after the other
        // they could share a single one.
        for (int i = 0; i < 3; ++i) leases.push_back(trimmed.acquire());
    }
    EXPECT_EQ(trimmed.stats().open, 3u);
    // Trimming stops at min_size, so one connection is left, not zero.
    EXPECT_TRUE(eventually([&] { return trimmed.stats().open == 1; }));

    // With room for just one connection, a different backend pid can only mean that the old one
    // was retired and replaced. Each poll returns its lease at once, so the connection is not held
    // between polls.
    PgPool aging(options({.min_size = 1,
                          .max_size = 1,
                          .initial_size = 1,
                          .max_lifetime = 300ms,
                          .background_validation_interval = 100ms}));
    const auto first = aging.acquire().query("SELECT pg_backend_pid() AS p").at(0, "p");
    EXPECT_TRUE(eventually([&] { return aging.acquire().query("SELECT pg_backend_pid() AS p").at(0, "p") != first; }));

    PgPool validated(options({.jdbc_url = server->jdbc_url() + "?ApplicationName=validated",
                              .min_size = 2,
                              .max_size = 2,
                              .initial_size = 2,
                              .background_validation_interval = 100ms}));
    ASSERT_TRUE(eventually([&] { return validated.stats().idle == 2; }));
    server->execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'validated'");
    // Without any use, the upkeep finds both dead and opens two new ones.
    EXPECT_TRUE(eventually([&] {
        // The pool's own figures may still say 2 while both connections are dead, so the server is
        // asked as well. The DO block turns a wrong count into an exception, which the handler
        // below turns into "not yet" for the polling.
        try {
            server->execute(
                "DO $$ BEGIN IF (SELECT count(*) FROM pg_stat_activity WHERE application_name = 'validated') <> 2 "
                "THEN RAISE EXCEPTION 'not yet'; END IF; END $$");
            return validated.stats().idle == 2;
        } catch (const std::exception&) {
            return false;
        }
    }));
}

TEST_F(PgPoolTest, ReadinessCheck) {
    PgPool pool(options());
    auto check = pool.readiness_check();
    EXPECT_EQ(check.kind, framework::health::Kind::Readiness);
    EXPECT_EQ(check.name, "Database connections health check");
    auto up = check.call();
    EXPECT_EQ(up.name, "Database connections health check");
    EXPECT_EQ(up.status, Status::Up);

    // The server is reachable and the login works, but the validation query fails, which is enough
    // to report Down with a single "error" entry.
    PgPool broken(options({.validation_query = "SELECT no_such_column"}));
    auto down = broken.readiness_check().call();
    EXPECT_EQ(down.status, Status::Down);
    ASSERT_EQ(down.data.size(), 1u);
    EXPECT_EQ(down.data[0].first, "error");
}

TEST_F(PgPoolTest, WrongPasswordFailsWithoutShowingIt) {
    const std::string wrong = "Wrong-Pg-Pw-4711";
    // Installed before the pool exists, because the background fill may log its failure as soon as
    // the pool is made.
    framework::log::CaptureSink capture;
    PgOptions o = options();
    // Set after options(), which would overwrite it with the right password.
    o.password = wrong;
    PgPool pool(o);
    // The background fill reports the failure once, without the password.
    EXPECT_TRUE(eventually([&] { return capture.count("Background connection failed") > 0; }));
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find(wrong), std::string::npos) << line;
    try {
        pool.acquire();
        FAIL() << "no failure";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
        // Hiding the password must not cost the reason: the server's explanation still has to
        // reach the caller.
        EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << e.what();
    }
}

TEST_F(PgPoolTest, CredentialsInTheUrlWorkAndNeverShow) {
    // The user-info serves as the login.
    const std::string at = "127.0.0.1:" + std::to_string(server->port()) + "/" + server->options().database;
    // Built without options(), which would supply the login separately and leave the user-info in
    // the URL untested.
    PgPool good(
        {.jdbc_url = "jdbc:postgresql://" + server->options().user + ":" + *server->options().password + "@" + at});
    EXPECT_EQ(good.acquire().query("SELECT current_user AS u").at(0, "u"), server->options().user);

    // Attack values: the password "Att@ck:/Secret%" holds URL separators.
    const std::string encoded = "Att%40ck%3A%2FSecret%25";
    const std::string dead = "127.0.0.1:" + std::to_string(tests::support::closed_port()) + "/x";
    // Covers a live server that refuses the login, an unreachable one with the password in the
    // user-info, and an unreachable one with the password in the query.
    for (const std::string& url :
         {"jdbc:postgresql://tester:" + encoded + "@" + at, "jdbc:postgresql://tester:" + encoded + "@" + dead,
          "jdbc:postgresql://" + dead + "?user=tester&password=" + encoded}) {
        SCOPED_TRACE(url);
        // A new sink for each URL, so a line logged for the previous pool cannot satisfy the wait
        // below.
        framework::log::CaptureSink capture;
        PgPool pool({.jdbc_url = url, .acquisition_timeout = 2s});
        ASSERT_TRUE(eventually([&] { return capture.count("Background connection failed") > 0; }));
        auto down = pool.readiness_check().call();
        EXPECT_EQ(down.status, Status::Down);
        ASSERT_EQ(down.data.size(), 1u);
        const std::string error = down.data[0].second.as_string().c_str();
        EXPECT_EQ(error.find("Secret"), std::string::npos) << error;
        for (const auto& line : capture.lines()) {
            EXPECT_EQ(line.message.find("Secret"), std::string::npos) << line.message;
            // The upkeep logs under its own name, not as the thread that made the pool.
            if (line.message.find("Background connection failed") != std::string::npos) {
                EXPECT_EQ(line.thread, "pg-pool-upkeep");
            }
        }
    }
}

TEST(PgPoolOutage, ServerDownAtStartThenUp) {
    // Uses a server of its own, as stopping the shared one would disturb the fixture's tests. It
    // is created running and then stopped so that its address and login are known before the pool
    // is made.
    tests::support::PostgresServer server;
    server.stop();
    PgPool pool({.jdbc_url = server.jdbc_url(),
                 .username = server.options().user,
                 .password = server.options().password,
                 .acquisition_timeout = 2s});
    auto check = pool.readiness_check();
    auto down = check.call();
    EXPECT_EQ(down.status, Status::Down);
    EXPECT_EQ(pool.stats().idle, 0u);
    // With nothing listening, the caller learns of the failed connection itself, not of a mere
    // timeout while waiting for a free one.
    EXPECT_THROW(pool.acquire(), ConnectionError);

    server.start();
    // No polling here: the first check after the start must already succeed, whether or not the
    // background fill has noticed the server.
    EXPECT_EQ(check.call().status, Status::Up);
    // No sizes are given above, so the four connections follow from the defaults of PgOptions.
    EXPECT_TRUE(eventually([&] { return pool.stats().open >= 4; }));  // the background fill caught up

    // This second outage differs from the first in that the pool now holds connections, all of
    // which die with the server.
    server.stop();
    EXPECT_EQ(check.call().status, Status::Down);
    server.start();
    // The same check object must recover on its first call, even if the pool still holds
    // connections from before the stop. On failure the error entry is printed to show why.
    auto again = check.call();
    EXPECT_EQ(again.status, Status::Up) << (again.data.empty() ? "" : again.data[0].second.as_string());
}

}  // namespace
