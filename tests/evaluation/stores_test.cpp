// Redis or PostgreSQL out of reach, and the configuration endpoint.
#include "tests/evaluation/fixture.hpp"

#include "framework/log/log.hpp"

#include <gmock/gmock.h>

#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace tests::evaluation {
namespace {

namespace json = boost::json;

// Built on the first call and kept until the process ends, so the tests that use it share one
// instance and its growing log. Log lookups therefore carry the request id of their own call. Only
// the Redis address is replaced, and the tests need connections to that port to fail.
const Marrowgate& without_redis() {
    static Marrowgate mg({{"quarkus.redis.hosts", "redis://127.0.0.1:" + std::to_string(closed_port())}});
    return mg;
}

// Same lifetime as `without_redis()`. The Redis setting is left alone on purpose: the cache test
// below needs this instance to read the entry that `Marrowgate::standard()` wrote.
const Marrowgate& without_database() {
    static Marrowgate mg(
        {{"quarkus.datasource.jdbc.url", "jdbc:postgresql://127.0.0.1:" + std::to_string(closed_port()) + "/testdb"}});
    return mg;
}

// Status block expected for a failure that is not explained to the caller. `statusCode` is the
// string "500", not a number. Boost.JSON compares objects by members regardless of order, so a
// missing or additional member in the answer fails the comparison.
json::object internal_use(const std::string& traceId) {
    return {{"status", "error"}, {"statusCode", "500"}, {"message", "Uso interno"}, {"traceId", traceId}};
}

class Stores : public EvaluationTest {};

TEST_F(Stores, RedisDownConfigurationComesFromTheDatabase) {
    const auto& mg = without_redis();
    // The second round is the real check: had the first one left a configuration behind, the
    // "obtenida desde BD" line would be missing for the second call's id.
    for (int round = 0; round < 2; ++round) {  // never cached: the database every time
        Call call;
        const auto answer = mg.evaluate(call);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json().at("statusResponse").at("message"), "Operacion exitosa");
        EXPECT_EQ(answer.json().at("customerPositionState").at("bankingProducts").at(0).at("productNumber"),
                  "0102************2345");
        const std::string id = call.requestId;
        // The four steps that touch the stores: the configuration read fails, the database
        // supplies it, then both writes fail without changing the answer. Exactly one line is
        // wanted for each, so a step that ran or logged twice fails too. The blank after "SES01."
        // is part of the searched text.
        for (const std::string& text :
             {"[ERROR: " + id + "] Error al intentar leer configuracion de postgres en Redis",
              "[PRV RS: " + id + "] Configuracion obtenida desde BD",
              "[ERROR: " + id + "] Error al intentar guardar configuracion de postgres en Redis",
              "[ERROR: " + id + "] Error al intentar guardar en Redis para el sid V12345678SES01. "})
            EXPECT_EQ(mg.await_lines(text).size(), 1u) << text << "\n" << testing::PrintToString(mg.lines(id));
        EXPECT_EQ(await_received("register-security", id).size(), 1u);
    }
}

// Needs a Redis without a `PostgreConfig:MARROWGATE` entry. With one, the evaluation would succeed
// despite the dead database, as the next test shows.
TEST_F(Stores, DatabaseDownIsTheInternalUseAnswer) {
    const auto& mg = without_database();
    Call call;
    const auto answer = mg.evaluate(call);
    ASSERT_EQ(answer.status, 500) << answer.body;
    EXPECT_EQ(answer.json(), (json::object{{"statusResponse", internal_use(call.requestId)}}));
    // The same text is logged twice, at two levels, so the lookup is given 2 instead of relying on
    // its default.
    const auto handler = mg.await_lines(
        "[ERROR: " + call.requestId + "] Error de backend no manejado que llego al GlobalExceptionHandler", 2);
    // Has to be an ASSERT, because the next lines index `handler[0]` and `handler[1]`.
    ASSERT_EQ(handler.size(), 2u) << mg.output();  // an info line, then an error line
    EXPECT_THAT(handler[0], ::testing::HasSubstr(" INFO "));
    EXPECT_THAT(handler[1], ::testing::HasSubstr(" ERROR "));
    EXPECT_THAT(mg.output(), ::testing::HasSubstr("Error al llamar a get_application_config"));
    // Absence cannot be awaited, so a stray backend request gets 100 ms to arrive before the
    // check. Without the pause the test could pass merely by looking too early.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(received({}, call.requestId).empty());
}

TEST_F(Stores, DatabaseDownConfigurationStillServedFromTheCache) {
    Call first;
    // Two instances work on one Redis here: the standard one fills the cache, the one without a
    // database reads it. The ASSERT stops the test if the first call fails, since the second would
    // then prove nothing.
    ASSERT_EQ(Marrowgate::standard().evaluate(first).status, 200);  // writes PostgreConfig:MARROWGATE
    Call call;
    const auto answer = without_database().evaluate(call);
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(
        without_database().await_lines("[PRV RQ: " + call.requestId + "] Configuracion obtenida desde CACHE").size(),
        1u);
}

// The shared server stops and comes back: the pool recovers.
TEST_F(Stores, DatabaseOutageThenRecovery) {
    auto& mg = Marrowgate::standard();
    Call warm;
    ASSERT_EQ(mg.evaluate(warm).status, 200);  // the pool holds connections
    // `warm` left the configuration in Redis. Unless it is removed, `during` would be answered
    // from the cache with 200 and never notice the outage.
    redis().command({"FLUSHALL"});
    backends().pg.stop();
    Call during;
    const auto down = mg.evaluate(during);
    // The server is started again before anything is checked. `at()` throws on a missing member,
    // and leaving the test at that point with PostgreSQL stopped would break the tests that
    // follow.
    backends().pg.start();
    EXPECT_EQ(down.status, 500) << down.body;
    EXPECT_EQ(down.json().at("statusResponse"), internal_use(during.requestId));
    // The same process must serve this call without a restart, so connections that died in the
    // outage have to be replaced.
    Call after;
    const auto up = mg.evaluate(after);
    EXPECT_EQ(up.status, 200) << up.body;
}

class ConfigEndpoint : public EvaluationTest {};

TEST_F(ConfigEndpoint, StoredConfigurationAsJson) {
    auto& mg = Marrowgate::standard();
    const auto answer = mg.get("/customer/config/MARROWGATE", {{"requestId", "CFGREQ0001"}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_THAT(answer.headers, ::testing::HasSubstr("application/json"));
    const auto body = answer.json().as_object();
    // Object comparison ignores order, so the names are copied to a vector to pin the order in
    // which the members are written.
    std::vector<std::string> members;
    for (const auto& m : body) members.emplace_back(m.key());
    EXPECT_EQ(members,
              (std::vector<std::string>{"appName", "apiName", "type", "event", "encryptionData", "configuration"}));
    EXPECT_EQ(body.at("appName"), "MARROWGATE");
    EXPECT_EQ(body.at("apiName"), "marrowgate");
    EXPECT_EQ(body.at("type"), "external");
    EXPECT_EQ(body.at("event"), "CPROD");
    EXPECT_EQ(body.at("encryptionData"), true);
    const auto& configuration = body.at("configuration").as_object();
    // Compared as parsed JSON: spacing and member order do not count, but an added or missing rule
    // does.
    EXPECT_EQ(
        configuration.at("validationRules"),
        json::parse(
            R"({"serviceStatus":true,"getUserLogin":true,"encodeValue":true,"validateOtp":true,"validateProfile":true})"));
    EXPECT_EQ(configuration.at("aliases"), json::parse(R"({"V":"V","E":"V","J":"J","G":"J","C":"J"})"));
    EXPECT_EQ(configuration.at("configuration").at("MARROWGATE_J").at("counterpartyAccount"), "PAG");
    EXPECT_EQ(configuration.at("configuration").at("all").at("cacheable"), true);
    EXPECT_EQ(mg.await_lines("[PRV RQ: CFGREQ0001] Configuracion encontrada para appName: MARROWGATE").size(), 1u);
    const auto text = mg.await_lines("[PRV RQ: CFGREQ0001] Configuracion: AppConfiguration(appId=");
    EXPECT_EQ(text.size(), 1u) << mg.output();
    // Neither read nor written: the configuration cache stays empty.
    EXPECT_FALSE(redis().command({"GET", "PostgreConfig:MARROWGATE"}).string().has_value());
    // Looks without waiting, which is enough here because later steps of the same request have
    // already been awaited above.
    EXPECT_TRUE(mg.lines("[PRV RQ: CFGREQ0001] Buscando configuracion en Redis").empty());
}

TEST_F(ConfigEndpoint, NullSettingsColumnAnswersNull) {
    // ON CONFLICT lets the test run again when the row already exists. It resets only
    // `configuration`; the other columns keep what the first insert gave them. `type` and `event`
    // are not named in the insert, and the answer must show them as null.
    backends().pg.execute("INSERT INTO application_config (app_name, api_name, encryption_data, configuration) VALUES "
                          "('NULLCFG', NULL, false, NULL) "
                          "ON CONFLICT (app_name) DO UPDATE SET configuration = NULL");
    const auto answer = Marrowgate::standard().get("/customer/config/NULLCFG");
    ASSERT_EQ(answer.status, 200) << answer.body;
    // SQL NULL has to appear as a JSON null, not as a left-out member, and a null `configuration`
    // is still a found row with status 200.
    EXPECT_EQ(
        answer.json(),
        json::parse(
            R"({"appName":"NULLCFG","apiName":null,"type":null,"event":null,"encryptionData":false,"configuration":null})"));
}

TEST_F(ConfigEndpoint, EncodedNameIsDecoded) {
    store_app({.name = "MY APP/1"});
    // %20 is a blank and %2F a slash, giving "MY APP/1". The path must be split before it is
    // decoded; otherwise the slash would cut the name into two segments.
    const auto answer = Marrowgate::standard().get("/customer/config/MY%20APP%2F1");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json().at("appName"), "MY APP/1");
}

// `target` holds the percent-encoded request path, `name` the decoded application name expected at
// the end of the log line.
struct NotFoundCase {
    std::string target;
    std::string name;  // as the line names it
};

class ConfigNotFound : public EvaluationTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(ConfigNotFound, AnswersConfigNotFound) {
    auto& mg = Marrowgate::standard();
    // Process 4242 would send "CFGNF4242". The id is the same for each parameter, so when the
    // cases share a process only the application name in the log line tells them apart.
    const auto answer = mg.get(GetParam().target, {{"requestId", "CFGNF" + std::to_string(::getpid())}});
    const std::string id = "CFGNF" + std::to_string(::getpid());
    ASSERT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.json(), (json::object{{"statusResponse", json::object{{"status", "error"},
                                                                           {"statusCode", "400"},
                                                                           {"message", "Configuracion no encontrada"},
                                                                           {"traceId", id}}}}));
    const auto warn = mg.await_lines(
        "[ERROR: " + id + "] Configuracion no encontrada (VRN_CONFIG_NOT_FOUND) para appName: " + GetParam().name);
    // Guards `back()`, which is undefined on an empty vector. The last match is taken because a
    // repeated run in the same process reuses the id and finds older lines too.
    ASSERT_FALSE(warn.empty()) << mg.output();
    EXPECT_THAT(warn.back(), ::testing::HasSubstr(" WARN "));
}

// The lower-case name shows that the lookup respects case, as MARROWGATE exists. The last target
// decodes to X' OR '1'='1, which would match rows if it were pasted into the SQL text; as a plain
// value it matches none.
INSTANTIATE_TEST_SUITE_P(Names, ConfigNotFound,
                         ::testing::Values(NotFoundCase{"/customer/config/NOSUCHAPP", "NOSUCHAPP"},
                                           NotFoundCase{"/customer/config/marrowgate", "marrowgate"},
                                           NotFoundCase{"/customer/config/X%27%20OR%20%271%27%3D%271",
                                                        "X' OR '1'='1"}));

// A name that is not UTF-8 can be neither stored nor found: the evaluation
// (header appId) and the configuration endpoint (path) answer it as an
// unknown name, with the same log entries.
struct MalformedName {
    std::string what;
    std::string bytes;
    friend std::ostream& operator<<(std::ostream& out, const MalformedName& c) { return out << c.what; }
};

class NotUtf8Name : public EvaluationTest, public ::testing::WithParamInterface<MalformedName> {};

// The log entries (a line and those continuing it) naming the request, once
// `lines` of its lines are out, without time stamp and thread; the request
// id and the name (as shown, malformed sequences as U+FFFD) become markers.
std::vector<std::string> request_entries(const Marrowgate& mg, const std::string& id, const std::string& name,
                                         std::size_t lines) {
    mg.await_lines(id, lines);
    static const std::regex start(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )");
    static const std::regex stamp(R"(^\S+ \S+ +(\S+) +(\[[^\]]*\]) \([^)]*\) )");
    std::vector<std::string> entries;
    std::istringstream in(mg.output());
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, start) || entries.empty())
            entries.push_back(line);
        else
            entries.back() += "\n" + line;
    }
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    std::vector<std::string> out;
    for (const auto& entry : entries)
        if (entry.find(id) != std::string::npos)
            out.push_back(replaced(replaced(std::regex_replace(entry, stamp, "$1 $2 "), id, "{id}"),
                                   framework::log::escape(name), "{name}"));
    return out;
}

std::string percent_encoded(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("%{:02X}", c);
    return out;
}

TEST_P(NotUtf8Name, AnswersAsAnUnknownName) {
    auto& mg = Marrowgate::standard();
    const std::string unknown = "NOSUCHAPP";
    const std::string name = "APP" + GetParam().bytes + "X";
    const auto not_found = [&](const Answer& answer, const std::string& id) {
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(answer.json(),
                  (json::object{{"statusResponse", json::object{{"status", "error"},
                                                                {"statusCode", "400"},
                                                                {"message", "Configuracion no encontrada"},
                                                                {"traceId", id}}}}));
    };
    struct Path {
        const char* what;
        std::function<Answer(const std::string& name, const std::string& id)> send;
        std::string last;  // the unknown name's last line
    };
    const Path paths[] = {
        {"evaluation",
         [&](const std::string& appId, const std::string& id) {
             Call call{.requestId = id, .appId = appId};
             return mg.evaluate(call);
         },
         "FATAL: No se encontro AppConfiguration para appId: "},
        {"configuration endpoint",
         [&](const std::string& appName, const std::string& id) {
             return mg.get("/customer/config/" + percent_encoded(appName), {{"requestId", id}});
         },
         "Configuracion no encontrada (VRN_CONFIG_NOT_FOUND) para appName: "},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.what);
        const std::string knownId = new_request_id(), malformedId = new_request_id();
        not_found(path.send(unknown, knownId), knownId);
        not_found(path.send(name, malformedId), malformedId);
        ASSERT_EQ(mg.await_lines("[ERROR: " + knownId + "] " + path.last + unknown).size(), 1u);
        const auto expected = request_entries(mg, knownId, unknown, 1);
        EXPECT_EQ(request_entries(mg, malformedId, name, mg.lines(knownId).size()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, NotUtf8Name,
    ::testing::Values(MalformedName{"LoneContinuationByte", "\x80"}, MalformedName{"TruncatedTwoBytes", "\xC3"},
                      MalformedName{"TruncatedThreeBytes", "\xE2\x82"}, MalformedName{"OverlongSlash", "\xC0\xAF"},
                      MalformedName{"OverlongThreeBytes", "\xE0\x80\xAF"}, MalformedName{"ByteFF", "\xFF"}),
    [](const auto& info) { return info.param.what; });

// Cached but gone from the database: the endpoint reads the database alone.
TEST_F(ConfigEndpoint, CachedButDeletedIsNotFound) {
    store_app({.name = "GONE"});
    Call call{.appId = "GONE"};
    ASSERT_EQ(Marrowgate::standard().evaluate(call).status, 200);
    // Confirms the precondition: the evaluation has cached the entry. Without it, the 400 below
    // would say nothing about whether the endpoint consults Redis.
    ASSERT_TRUE(redis().command({"GET", "PostgreConfig:GONE"}).string().has_value());
    backends().pg.execute("DELETE FROM application_config WHERE app_name = 'GONE'");
    EXPECT_EQ(Marrowgate::standard().get("/customer/config/GONE").status, 400);
}

TEST_F(ConfigEndpoint, GeneratedTraceIdWithoutHeader) {
    const auto answer = Marrowgate::standard().get("/customer/config/NOSUCHAPP");
    ASSERT_EQ(answer.status, 400);
    const std::string id = answer.status_member("traceId");
    // `regex_match` must cover the whole string, so exactly 20 letters or digits are accepted, not
    // merely 20 somewhere in a longer id.
    EXPECT_TRUE(std::regex_match(id, std::regex("[A-Za-z0-9]{20}"))) << id;
}

// The endpoint fails with the same body as an evaluation, and the caller's `requestId` comes back
// as the trace id.
TEST_F(ConfigEndpoint, DatabaseDownIsTheInternalUseAnswer) {
    const auto answer = without_database().get("/customer/config/MARROWGATE", {{"requestId", "CFGDOWN01"}});
    EXPECT_EQ(answer.status, 500) << answer.body;
    EXPECT_EQ(answer.json(), (json::object{{"statusResponse", internal_use("CFGDOWN01")}}));
}

}  // namespace
}  // namespace tests::evaluation

namespace tests::evaluation {
namespace {

// Redis goes away and comes back: evaluations go on from the database, and
// the cache is used again once Redis is back.
TEST_F(Stores, RedisOutageThenRecovery) {
    auto& mg = Marrowgate::standard();
    Call warm;
    ASSERT_EQ(mg.evaluate(warm).status, 200);  // the pool holds connections
    backends().redis.stop();
    Call during;
    const auto down = mg.evaluate(during);
    // Restarted before the checks, so a failed one cannot leave Redis stopped for later tests.
    backends().redis.start();
    EXPECT_EQ(down.status, 200) << down.body;
    EXPECT_EQ(
        mg.await_lines("[ERROR: " + during.requestId + "] Error al intentar leer configuracion de postgres en Redis")
            .size(),
        1u);
    // Recovery takes two calls: this one must store the configuration again, and `cached` must
    // then find it. The entry from `warm` may not survive the stop, or this call would read it and
    // have nothing to store.
    Call after;
    ASSERT_EQ(mg.evaluate(after).status, 200);
    EXPECT_EQ(mg.await_lines("[PRV RQ: " + after.requestId + "] Guardado exitoso en Redis. Clave: MARROWGATE").size(),
              1u)
        << mg.shown(after.requestId);
    Call cached;
    ASSERT_EQ(mg.evaluate(cached).status, 200);
    EXPECT_EQ(mg.await_lines("[PRV RQ: " + cached.requestId + "] Configuracion obtenida desde CACHE").size(), 1u);
}

}  // namespace
}  // namespace tests::evaluation

namespace tests::evaluation {
namespace {

// Keys of the wrong Redis type make single commands fail: each failure stays
// in its own step's error line, the answer is unchanged, and no line shows
// the cached data (one-time password included).
struct WrongTypeCase {
    // Becomes part of the test's name through the generator at the end, so GoogleTest allows only
    // letters, digits and underscores, and no two cases may share it.
    std::string name;
    std::vector<std::string> setup;  // one Redis command, words split on blanks
    std::string line;                // after "[ERROR: <id>] "
    // GoogleTest uses this to print the parameter; a failure then shows the case name instead of
    // raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const WrongTypeCase& c) { return out << c.name; }
};

class RedisWrongTypes : public EvaluationTest, public ::testing::WithParamInterface<WrongTypeCase> {};

TEST_P(RedisWrongTypes, AnswerUnchanged) {
    framework::redis::Command setup(GetParam().setup.begin(), GetParam().setup.end());
    // The key is planted before the evaluation, so the service meets a value of the wrong type on
    // its first access to that key.
    redis().command(setup);
    auto& mg = Marrowgate::standard();
    Call call;
    const auto answer = mg.evaluate(call);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json().at("customerPositionState").at("record"), 5);
    EXPECT_EQ(mg.await_lines("[ERROR: " + call.requestId + "] " + GetParam().line).size(), 1u)
        << mg.shown(call.requestId);
    EXPECT_EQ(await_received("register-security", call.requestId).size(), 1u);
    // Searches the whole output of the shared instance, not just this call's lines, so a password
    // logged by an earlier test in the same process fails here as well.
    EXPECT_EQ(count(mg.output(), kOtp), 0u) << mg.shown(std::string(kOtp));
}

// Reading a hash with a string command fails, and so does adding to a set where a string is
// stored. Both set cases expect the same line because they belong to one save step. The session
// key has to match the customer and session of a default `Call`.
INSTANTIATE_TEST_SUITE_P(
    Stores, RedisWrongTypes,
    ::testing::Values(WrongTypeCase{"ConfigEntryIsAHash",
                                    {"HSET", "PostgreConfig:MARROWGATE", "a", "b"},
                                    "Error al intentar leer configuracion de postgres en Redis"},
                      WrongTypeCase{"SidSetIsAString",
                                    {"SET", "GetAccountsUserDataRedis:sid:V12345678SES01", "x"},
                                    "Error al intentar guardar en Redis para el sid V12345678SES01. "},
                      WrongTypeCase{"AllIdsSetIsAString",
                                    {"SET", "GetAccountsUserDataRedis", "x"},
                                    "Error al intentar guardar en Redis para el sid V12345678SES01. "}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tests::evaluation
