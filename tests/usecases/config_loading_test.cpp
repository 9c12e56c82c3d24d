// Configuration loading against a real PostgreSQL holding the packaged schema
// and a real Redis: the database function, its row mapping and failures, and
// the cache service in front of it.
#include "tests/usecases/servers.hpp"

#include "marrowgate/application/service/postgres_config_service.hpp"
#include "marrowgate/application/usecase/get_app_config_use_case.hpp"
#include "marrowgate/infrastructure/repository/app_config_repository_adapter.hpp"

#include "common/repository/postgres_redis_repository.hpp"
#include "framework/failures.hpp"
#include "framework/http/errors.hpp"
#include "framework/json/json.hpp"
#include "framework/log/log.hpp"
#include "framework/pg/pg.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace tests::usecases;
using common::repository::PostgresRedisRepository;
using marrowgate::application::service::PostgresConfigService;
using marrowgate::application::usecase::GetAppConfigUseCase;
using marrowgate::infrastructure::repository::AppConfigRepositoryAdapter;
using spdlog::level::err;
using spdlog::level::info;
using Lines = std::vector<std::pair<spdlog::level::level_enum, std::string>>;

// Name under which the cache service's log lines are picked out of the capture. The tests compare
// whole lists of lines for it, so an added, dropped or reworded log statement in that service
// shows up here.
constexpr const char* kService = "application.service.PostgresConfigService";
// Ends in a slash because file names are appended to it directly.
const std::string kDbDir = std::string(TEST_SOURCE_DIR) + "/config/marrowgate/db/";

// A path that cannot be opened gives an empty string, not an error; SetUp would then run an empty
// script and the tests would fail later, on the missing table or function.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One PostgreSQL server and one pool serve the whole suite, while the schema is rebuilt and the
// adapters below are constructed anew for each test. Tests may therefore change rows or the
// function freely, but must leave the server and the pool running.
class ConfigLoading : public RedisSuite {
protected:
    // This hides the base's static function of the same name, so the base has to be called
    // explicitly; it goes first and is undone last.
    static void SetUpTestSuite() {
        RedisSuite::SetUpTestSuite();
        pg_ = new tests::support::PostgresServer();
        pool_ = std::make_shared<framework::pg::PgPool>(
            framework::pg::PgOptions{.jdbc_url = pg_->jdbc_url(),
                                     .username = pg_->options().user,
                                     .password = pg_->options().password,
                                     .min_size = 1,
                                     .initial_size = 1,
                                     .acquisition_timeout = std::chrono::seconds(5)});
    }
    static void TearDownTestSuite() {
        // The pool goes before the server it connects to, so its connections are released while
        // the server still exists.
        pool_.reset();
        delete pg_;
        pg_ = nullptr;
        RedisSuite::TearDownTestSuite();
    }
    void SetUp() override {
        RedisSuite::SetUp();
        // Tests may replace the function with one of another shape.
        pg_->execute("DROP FUNCTION IF EXISTS get_application_config(text); DROP TABLE IF EXISTS application_config;");
        // With the table dropped above, the script creates it afresh, and rows inserted by an
        // earlier test cannot leak into this one.
        pg_->execute(readFile(kDbDir + "schema.sql"));
    }
    // Replaces the database function by one returning `rows` (a SELECT or VALUES).
    static void function(const std::string& columns, const std::string& rows) {
        // The drop is needed because PostgreSQL refuses to change a function's return columns in
        // place. The argument is unnamed and ignored, so any application name gets the same rows.
        // Dollar quoting lets `rows` contain single quotes unescaped.
        pg_->execute("DROP FUNCTION IF EXISTS get_application_config(text);"
                     "CREATE FUNCTION get_application_config(text) RETURNS TABLE (" +
                     columns + ") LANGUAGE sql AS $f$ " + rows + " $f$;");
    }
    // Runs a packaged script through the real client, as an installation would, and returns the
    // shell status: 0 means success. ON_ERROR_STOP matters, since without it psql carries on after
    // a failed statement and still exits with 0. -X keeps a personal psqlrc from interfering.
    // Output is discarded, so the status is the only sign of failure.
    static int psql(const std::string& file) {
        // psql takes the password from the environment; otherwise it would prompt for it.
        setenv("PGPASSWORD", pg_->options().password->c_str(), 1);
        const std::string command = "psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(pg_->port()) +
                                    " -U " + pg_->options().user + " -d " + pg_->options().database + " -f '" + kDbDir +
                                    file + "' >/dev/null 2>&1";
        return std::system(command.c_str());
    }
    // `configuration` is spliced in as an SQL expression: "null" stores a real NULL, and JSON text
    // must bring its own quotes. `name` is placed inside quotes, so it must not contain one.
    static void insert(const std::string& name, const std::string& configuration) {
        pg_->execute("INSERT INTO application_config (app_name, api_name, type, event, encryption_data, configuration) "
                     "VALUES ('" +
                     name + "', 'marrowgate', 'external', 'CPROD', true, " + configuration + ")");
    }

    // A pool whose server nothing listens for.
    static std::unique_ptr<framework::pg::PgPool> unreachablePool() {
        // With no connection required up front, building the pool succeeds and the failure appears
        // at the first lookup, where the tests expect it. The short timeouts keep that failure
        // quick.
        return std::make_unique<framework::pg::PgPool>(framework::pg::PgOptions{
            .jdbc_url =
                "jdbc:postgresql://127.0.0.1:" + std::to_string(tests::support::closed_port()) + "/db?connectTimeout=1",
            .username = "u",
            .password = "p",
            .min_size = 0,
            .initial_size = 0,
            .acquisition_timeout = std::chrono::milliseconds(300)});
    }

    // Members are initialized in declaration order, so the cache service must stay below the
    // repository it is built on. The fixture is constructed after SetUpTestSuite, which is why the
    // pool can be dereferenced here.
    AppConfigRepositoryAdapter repository{*pool_};
    PostgresRedisRepository cacheRepository{*redis_};
    PostgresConfigService service{cacheRepository};
    PostgresRedisRepository downRepository{*down_};

    static inline tests::support::PostgresServer* pg_ = nullptr;
    static inline std::shared_ptr<framework::pg::PgPool> pool_;
};

// The general database failure, with a cause of the given kind.
template <class Cause>
void expectWrapped(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no failure";
    } catch (const framework::GeneralError& e) {
        EXPECT_STREQ(e.what(), "Error al llamar a get_application_config");
        // Rethrowing a null exception pointer is undefined, so a missing cause has to end the
        // check here.
        ASSERT_TRUE(e.cause());
        // The match works like a catch clause: an exception derived from Cause passes too, which
        // lets callers name a general type such as PgError.
        EXPECT_THROW(std::rethrow_exception(e.cause()), Cause);
    }
}

TEST_F(ConfigLoading, DemoConfigurationRunsWithPsqlTwiceAndTurnsEveryCheckOn) {
    ASSERT_EQ(psql("demo.sql"), 0);
    ASSERT_EQ(psql("demo.sql"), 0);  // idempotent
    // Running the schema again over a filled database must neither fail nor lose rows; the count
    // below still finds them.
    ASSERT_EQ(psql("schema.sql"), 0);
    const auto config = repository.findConfigByAppName("MARROWGATE");
    ASSERT_TRUE(config);
    // A missing id becomes 0 and fails the comparison, so this checks presence as well as value.
    EXPECT_GT(config->appId.value_or(0), 0);
    EXPECT_EQ(config->appName, "MARROWGATE");
    EXPECT_EQ(config->apiName, "marrowgate");
    EXPECT_TRUE(config->encryptionData);
    ASSERT_TRUE(config->configuration && config->configuration->validationRules);
    const auto& rules = *config->configuration->validationRules;
    for (const char* step : {"serviceStatus", "getUserLogin", "encodeValue", "validateOtp", "validateProfile"}) {
        // Asserted, not just expected, because the next line dereferences the iterator.
        ASSERT_NE(rules.find(step), rules.end()) << step;
        EXPECT_EQ(rules.find(step)->second, true) << step;
    }
    const auto& items = *config->configuration->configuration;
    ASSERT_NE(items.find("all"), items.end());
    EXPECT_TRUE(items.find("all")->second->cacheable);
    EXPECT_TRUE(items.find("MARROWGATE_V")->second->cacheable);
    EXPECT_EQ(config->configuration->aliases->find("E")->second, "V");
    // json keeps the written order.
    EXPECT_EQ(rules.begin()->first, "serviceStatus");
    // Two runs of the script leave two rows, one for each demo application, rather than four. The
    // value is compared as text.
    const auto count = pool_->acquire().query("SELECT count(*) AS n FROM application_config");
    EXPECT_EQ(count.at(0, "n"), "2");

    // The second demo application: the same checks but the one-time password, and its own items.
    const auto noOtp = repository.findConfigByAppName("MARROWGATE_NO_OTP");
    ASSERT_TRUE(noOtp && noOtp->configuration && noOtp->configuration->validationRules);
    for (const auto& [step, on] : *noOtp->configuration->validationRules)
        EXPECT_EQ(on, step != "validateOtp") << step;
    // The loop above sees only the rules that are present; equal sizes catch one that is missing.
    EXPECT_EQ(noOtp->configuration->validationRules->size(), rules.size());
    const auto& ownItems = *noOtp->configuration->configuration;
    for (const char* name : {"MARROWGATE_NO_OTP_V", "MARROWGATE_NO_OTP_J"}) EXPECT_TRUE(ownItems.contains(name)) << name;
    for (const char* name : {"MARROWGATE_V", "MARROWGATE_J"}) EXPECT_FALSE(ownItems.contains(name)) << name;
}

TEST_F(ConfigLoading, RowsMapColumnByColumn) {
    const std::string columns =
        "id_appconfig bigint, app_name text, api_name text, type text, event text, encryption_data boolean, "
        "configuration text";
    // `appId` to `encryption` are the expected column values; `block` tells whether a
    // configuration object is expected at all.
    struct Case {
        const char* name;
        std::string rows;
        std::optional<std::int64_t> appId;
        std::optional<std::string> appName, apiName;
        bool encryption, block;
    };
    // Nulls differ by column: a null id becomes 0, null names stay absent, a null flag becomes
    // false, and a null configuration gives no block. An empty JSON object does give a block, but
    // one whose maps are absent. The nulls carry casts because untyped ones in VALUES would become
    // text and not fit the declared columns.
    const Case cases[] = {
        {"TwoRowsFirstWins",
         "VALUES (7::bigint, 'A', 'x', 't', 'e', true, '{\"aliases\":{\"V\":\"V\"}}'), (8, 'B', 'y', 't', 'e', false, "
         "null)",
         7, "A", "x", true, true},
        {"NullsGiveDefaults",
         "VALUES (null::bigint, null::text, null::text, null::text, null::text, null::boolean, null::text)", 0,
         std::nullopt, std::nullopt, false, false},
        {"EmptyObjectGivesBlockWithoutMaps", "VALUES (1::bigint, 'A', 'x', 't', 'e', false, '{}')", 1, "A", "x", false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        function(columns, c.rows);
        // The replaced function ignores its argument, so "A" gets a result even in the case whose
        // row holds no name.
        const auto config = repository.findConfigByAppName("A");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->appId, c.appId);
        EXPECT_EQ(config->appName, c.appName);
        EXPECT_EQ(config->apiName, c.apiName);
        EXPECT_EQ(config->encryptionData, c.encryption);
        EXPECT_EQ(config->configuration.has_value(), c.block);
        // Converted to std::string so that the contents are compared, not the two pointers.
        if (std::string(c.name) == "EmptyObjectGivesBlockWithoutMaps") {
            EXPECT_FALSE(config->configuration->aliases);
            EXPECT_FALSE(config->configuration->validationRules);
        }
    }
}

TEST_F(ConfigLoading, DatabaseFailuresAreWrappedWithTheirCause) {
    // The column is declared as text, so the database accepts the value and the failure arises
    // only when the row is mapped.
    function("id_appconfig bigint, app_name text, api_name text, type text, event text, encryption_data boolean, "
             "configuration text",
             "VALUES (1::bigint, 'A', 'x', 't', 'e', false, 'not json')");
    expectWrapped<framework::json::JsonError>([&] { repository.findConfigByAppName("A"); });

    function("id_appconfig bigint, app_name text", "VALUES (1::bigint, 'A')");  // columns missing
    // The query itself succeeds here; the mapping fails when it looks for a column the result does
    // not have.
    expectWrapped<framework::pg::ColumnNotFound>([&] { repository.findConfigByAppName("A"); });

    // Leaves nothing behind for the next test, as SetUp drops with IF EXISTS and creates the
    // function again.
    pg_->execute("DROP FUNCTION get_application_config(text)");
    expectWrapped<framework::pg::QueryError>([&] { repository.findConfigByAppName("A"); });

    // Must outlive the adapter, which is built on a reference to this pool.
    const auto nowhere = unreachablePool();
    AppConfigRepositoryAdapter unreachable(*nowhere);
    expectWrapped<framework::pg::PgError>([&] { unreachable.findConfigByAppName("A"); });
}

TEST_F(ConfigLoading, NameGoesAsTextAndNoRowIsNotFound) {
    insert("A", "null");
    // Pasted into a quoted SQL literal, this would turn the condition into one that is true for
    // the row "A". Finding nothing shows that it was treated as a plain value.
    const std::string hostile = "A' OR '1'='1";
    EXPECT_FALSE(repository.findConfigByAppName(hostile));
    // The lookup is case-sensitive: "a" does not find the row "A".
    EXPECT_FALSE(repository.findConfigByAppName("a"));
    const auto found = repository.findConfigByAppName("A");
    ASSERT_TRUE(found);
    // A row with a NULL configuration still counts as found; it merely has no block, unlike the
    // absent result above.
    EXPECT_FALSE(found->configuration);

    // The repository reports a missing row as an empty result; the use case turns that into a
    // not-found failure carrying the requested name unchanged.
    GetAppConfigUseCase useCase(repository);
    try {
        useCase.execute(hostile);
        ADD_FAILURE() << "no failure";
    } catch (const framework::http::NotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Configuracion no encontrada para la app: " + hostile);
    }
}

// A name that is not UTF-8 can be neither stored nor found: it is not found,
// and the database is not asked (the unreachable pool would fail).
TEST_F(ConfigLoading, NameNotUtf8IsNotFoundWithoutAskingTheDatabase) {
    const auto nowhere = unreachablePool();
    AppConfigRepositoryAdapter unreachable(*nowhere);
    GetAppConfigUseCase useCase(repository);
    for (const std::string bytes : {"\x80", "\xC3", "\xE2\x82", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xFF"}) {
        // The bytes follow a valid letter, so a check of the first byte alone would not catch
        // them.
        const std::string name = "A" + bytes;
        // The raw name is not valid text, so it is escaped before it goes into the test output.
        SCOPED_TRACE(framework::log::escape(name));
        EXPECT_FALSE(repository.findConfigByAppName(name));
        EXPECT_FALSE(unreachable.findConfigByAppName(name));
        try {
            useCase.execute(name);
            ADD_FAILURE() << "no failure";
        } catch (const framework::http::NotFoundError& e) {
            EXPECT_EQ(std::string(e.what()), "Configuracion no encontrada para la app: " + name);
        }
    }
    // Well-formed names still go to the database, whatever their characters.
    insert("A\xC3\xB1\xF0\x9F\x92\xB3", "null");
    EXPECT_TRUE(repository.findConfigByAppName("A\xC3\xB1\xF0\x9F\x92\xB3"));
    // Counterpart to the loop above: the same adapter does fail for a well-formed name, so its
    // empty answers there came before any connection was tried.
    expectWrapped<framework::pg::PgError>([&] { unreachable.findConfigByAppName("A\xC3\xB1"); });
}

TEST_F(ConfigLoading, CacheServiceMissSaveHit) {
    const auto name = std::optional<std::string>("MARROWGATE");
    EXPECT_FALSE(service.findByName(name, "rq-1"));
    EXPECT_EQ(lines(kService), (Lines{{info, "[PRV RQ: rq-1] Buscando configuracion en Redis. Clave: MARROWGATE"},
                                      {info, "[PRV RQ: rq-1] Cache miss para clave: MARROWGATE"}}));

    ASSERT_EQ(psql("demo.sql"), 0);
    const auto stored = repository.findConfigByAppName("MARROWGATE");
    // Pairs of requested and effective lifetime: 600 seconds are kept as given, while 0 falls back
    // to 300.
    for (const auto& [ttl, expected] : {std::pair<std::int64_t, std::int64_t>{600, 600}, {0, 300}}) {
        SCOPED_TRACE(ttl);
        // The lines are compared as a complete list, so those of the previous step must go first.
        capture_.clear();
        service.savePostgresConfig(name, *stored, ttl, "rq-1");
        EXPECT_EQ(
            lines(kService),
            (Lines{{info, "[PRV RQ rq-1: Iniciando guardado de configuracion postgres en Redis] " + stored->to_text()},
                   {info, "[PRV RQ: rq-1] Guardado exitoso en Redis. Clave: MARROWGATE"}}));
        const auto left = redis_->command({"TTL", "PostgreConfig:MARROWGATE"}).as_integer();
        // The lifetime is already counting down when it is read, so a window is checked: for 600,
        // anything from 596 to 600 passes.
        EXPECT_LE(left, expected);
        EXPECT_GT(left, expected - 5);
    }
    capture_.clear();
    const auto hit = service.findByName(name, "rq-1");
    ASSERT_TRUE(hit);
    // Comparing the text forms shows that the configuration survives the trip through the cache.
    EXPECT_EQ(hit->to_text(), stored->to_text());
    EXPECT_EQ(lines(kService), (Lines{{info, "[PRV RQ: rq-1] Buscando configuracion en Redis. Clave: MARROWGATE"},
                                      {info, "[PRV RQ: rq-1] Cache hit para clave: MARROWGATE"}}));
    // An absent name is the key "PostgreConfig:null".
    service.savePostgresConfig(std::nullopt, *stored, 10, "rq-1");
    EXPECT_EQ(redis_->command({"EXISTS", "PostgreConfig:null"}).as_integer(), 1);
    EXPECT_TRUE(service.findByName(std::nullopt, "rq-1"));
}

TEST_F(ConfigLoading, CacheFailuresAreLoggedAndSwallowed) {
    const std::string readError = "[ERROR: rq-1] Error al intentar leer configuracion de postgres en Redis";
    const std::string writeError = "[ERROR: rq-1] Error al intentar guardar configuracion de postgres en Redis";
    // Gives the last line's text only if it was logged as an error, otherwise an empty string,
    // which then fails the prefix comparison. Only the prefix is compared because the cause's own
    // message follows it.
    const auto lastError = [&] {
        const auto all = lines(kService);
        return all.empty() || all.back().first != err ? std::string() : all.back().second;
    };
    // Written past the service to plant an entry that cannot be parsed; the read must treat it as
    // absent, not fail.
    redis_->command({"SET", "PostgreConfig:BAD", "not json"});
    EXPECT_FALSE(service.findByName(std::string("BAD"), "rq-1"));
    EXPECT_EQ(lastError().substr(0, readError.size()), readError);

    PostgresConfigService down(downRepository);
    capture_.clear();
    EXPECT_FALSE(down.findByName(std::string("A"), "rq-1"));
    EXPECT_EQ(lastError().substr(0, readError.size()), readError);

    model::AppConfiguration config;
    config.appName = "A";
    capture_.clear();
    // Returning normally is part of the check: an exception here would fail the test.
    down.savePostgresConfig(std::string("A"), config, 300, "rq-1");
    EXPECT_EQ(lastError().substr(0, writeError.size()), writeError);

    // An item entry without value cannot be converted: nothing stored.
    config.configuration.emplace();
    // Both nested optionals have to be filled before the map inside them can take an entry.
    config.configuration->configuration.emplace();
    config.configuration->configuration->insert_or_assign("all", std::nullopt);
    capture_.clear();
    service.savePostgresConfig(std::string("A"), config, 300, "rq-1");
    EXPECT_EQ(lastError().substr(0, writeError.size()), writeError);
    // The start line and the error, with no success line.
    EXPECT_EQ(lines(kService).size(), 2u);
    EXPECT_EQ(redis_->command({"EXISTS", "PostgreConfig:A"}).as_integer(), 0);
}

// The evaluation's order: cache, then database, then cache write; with Redis
// down every evaluation still gets its configuration from the database.
TEST_F(ConfigLoading, CacheFirstThenDatabaseThenCacheWrite) {
    ASSERT_EQ(psql("demo.sql"), 0);
    GetAppConfigUseCase database(repository);
    // Performs one lookup in that order; a cache hit returns early, so neither the database nor
    // the cache write is reached.
    const auto load = [&](const PostgresConfigService& cache) {
        const std::optional<std::string> name = "MARROWGATE";
        if (auto hit = cache.findByName(name, "rq-1")) return *hit;
        auto config = database.execute(*name);
        cache.savePostgresConfig(name, config, 300, "rq-1");
        return config;
    };
    const auto first = load(service);
    EXPECT_EQ(redis_->command({"EXISTS", "PostgreConfig:MARROWGATE"}).as_integer(), 1);
    // With the table empty, a trip to the database would end in a not-found failure, so the second
    // load can succeed only from Redis.
    pg_->execute("DELETE FROM application_config");
    EXPECT_EQ(load(service).to_text(), first.to_text());  // from the cache alone

    // Puts the rows back, since with Redis down the next load depends on the database.
    ASSERT_EQ(psql("demo.sql"), 0);
    PostgresConfigService down(downRepository);
    capture_.clear();
    EXPECT_EQ(load(down).appName, "MARROWGATE");
    const auto logged = lines(kService);
    // Asserted because the lines are indexed below; the lookup and the save contribute two lines
    // each.
    ASSERT_EQ(logged.size(), 4u);  // search, read error, save start, write error
    EXPECT_EQ(logged[1].first, err);
    EXPECT_EQ(logged[3].first, err);
}

}  // namespace
