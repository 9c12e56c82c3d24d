/*
 * Tests a configuration view that is built once, from layered sources or a plain map, and then
 * queried by dotted key. Config::load merges arguments, environment, .env, local YAML, packaged
 * YAML and defaults; typed readers and group then convert the text found. A bad or missing value
 * either throws at once or, when a Problems object is passed, is added to it so that several can
 * be reported together by throw_if_any. Files are written to a WorkDir before load is called, and
 * most tests pass an empty environment and packaged text to keep other sources out.
 */
#include "framework/config/config.hpp"
#include "framework/log/log.hpp"
#include "framework/resources.hpp"

#include <gtest/gtest.h>

#include <boost/describe.hpp>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using framework::config::Config;
using framework::config::ConfigError;
using framework::config::ConfigValidationError;
using framework::config::Map;
using framework::config::Problems;
using framework::config::Sources;
using namespace std::chrono_literals;

namespace {

// Each key is the prefix, a dot and the member name in kebab case, here app.otp.channel and
// app.otp.servicio.
struct OtpConfig {
    std::string channel, servicio;
    static constexpr std::string_view prefix = "app.otp";
};
// Only the members listed here are described, so prefix is not taken for a key.
BOOST_DESCRIBE_STRUCT(OtpConfig, (), (channel, servicio))

struct AvailabilityKvoConfig {
    // codBan stands for the key app.account-client.availability.schedule.param.cod-ban.
    std::string codBan, codEve, codServ;
    static constexpr std::string_view prefix = "app.account-client.availability.schedule.param";
};
BOOST_DESCRIBE_STRUCT(AvailabilityKvoConfig, (), (codBan, codEve, codServ))

struct DomainConfig {
    std::string payment;
    static constexpr std::string_view prefix = "app.domain.api.public";
};
BOOST_DESCRIBE_STRUCT(DomainConfig, (), (payment))

// A throwaway working folder for ".env" and "config/application.yml".
class WorkDir {
public:
    // Random numbers in the name keep test processes running at the same time out of each other's
    // folders. The config folder is made here because opening a file for writing does not create
    // its parent.
    WorkDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("config-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_ / "config");
    }
    // The error_code overload reports failure without throwing, which matters in a destructor.
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Binary mode keeps line ends such as \r\n as given. The temporary stream is closed at the end
    // of the statement, so the file is complete before load reads it.
    void write(const fs::path& relative, const std::string& text) const {
        std::ofstream(path_ / relative, std::ios::binary) << text;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

// ---------------------------------------------------------------- precedence

TEST(ConfigSources, EachSourceWinsOverEveryLowerOne) {
    // Six sources, highest first; each row leaves out the sources above the expected winner.
    const std::vector<std::string> names = {"args", "env", "dotenv", "local", "packaged", "default"};
    // Runs one step past the last name. A source is present when top is at most its index: top = 2
    // leaves dotenv, local, packaged and default, so "dotenv" must win, and top = 6 leaves none,
    // so there is no value.
    for (std::size_t top = 0; top <= names.size(); ++top) {
        SCOPED_TRACE("highest source present: " + (top < names.size() ? names[top] : std::string("none")));
        // A new folder each round, so files written in an earlier round cannot answer.
        WorkDir dir;
        Sources s{.environment = Map{}, .working_directory = dir.path(), .packaged_yaml = ""};
        if (top <= 0) s.args = {"-Dapp.otp.channel=args"};
        if (top <= 1) s.environment = Map{{"APP_OTP_CHANNEL", "env"}};
        if (top <= 2) dir.write(".env", "APP_OTP_CHANNEL=dotenv\n");
        if (top <= 3) dir.write("config/application.yml", "app:\n  otp:\n    channel: local\n");
        if (top <= 4) s.packaged_yaml = "app:\n  otp:\n    channel: packaged\n";
        if (top <= 5) s.defaults = {{"app.otp.channel", "default"}};
        auto value = Config::load(s).get("app.otp.channel");
        if (top < names.size())
            EXPECT_EQ(value, names[top]);
        else
            EXPECT_EQ(value, std::nullopt);
    }
}

TEST(ConfigSources, PrecedenceIsPerKeyWithoutMerging) {
    WorkDir dir;
    dir.write("config/application.yml", "app:\n  otp:\n    channel: \"3\"\n");
    // The local file names only channel, and that does not hide the packaged servicio beside it.
    // The environment's 600 replaces only the packaged 300.
    auto c = Config::load({.environment = Map{{"APP_REDIS_EXPIRATION", "600"}},
                           .working_directory = dir.path(),
                           .packaged_yaml = "app:\n  redis:\n    expiration: 300\n  otp:\n    channel: 2\n"
                                            "    servicio: APIFICACION\n"});
    EXPECT_EQ(c.get_int64("app.redis.expiration", 0), 600);
    EXPECT_EQ(c.get("app.otp.channel"), "3");
    EXPECT_EQ(c.get("app.otp.servicio"), "APIFICACION");
}

TEST(ConfigSources, LocalYamlAndYmlBothRead) {
    WorkDir dir;
    dir.write("config/application.yml", "a: from-yml\n");
    dir.write("config/application.yaml", "a: from-yaml\nb: only-yaml\n");
    auto c = Config::load({.environment = Map{}, .working_directory = dir.path(), .packaged_yaml = ""});
    // When both files set a key, .yml wins; a key found only in .yaml is still read.
    EXPECT_EQ(c.get("a"), "from-yml");
    EXPECT_EQ(c.get("b"), "only-yaml");
}

TEST(ConfigSources, PackagedFileComesFromTheProgramResources) {
    static const framework::resources::Registration packaged{{"application.yml", "app:\n  appId: PACKAGED\n"}};
    WorkDir dir;
    // packaged_yaml is left unset here, so the text registered as application.yml is used. Other
    // tests pass an empty string to have no packaged content.
    auto c = Config::load({.environment = Map{}, .working_directory = dir.path()});
    EXPECT_EQ(c.get("app.appId"), "PACKAGED");
}

TEST(ConfigSources, EnvironmentNamesAreTriedExactThenMangledThenUpperCase) {
    struct Case {
        Map env;
        std::string key;
        std::optional<std::string> expected;
    };
    // Dots and dashes become underscores in the second form, and the third is that form in
    // capitals, so app.appId is found as APP_APPID. Other mixes of case do not match, and a name
    // that covers only part of the key does not either.
    const std::vector<Case> cases = {
        {{{"quarkus.http.port", "1"}}, "quarkus.http.port", "1"},
        {{{"quarkus_http_port", "2"}}, "quarkus.http.port", "2"},
        {{{"QUARKUS_HTTP_PORT", "3"}}, "quarkus.http.port", "3"},
        {{{"APP_ACCOUNT_CLIENT_AVAILABILITY_SCHEDULE_BEGIN", "08:00:00"}},
         "app.account-client.availability.schedule.begin",
         "08:00:00"},
        {{{"APP_APPID", "X"}}, "app.appId", "X"},
        {{{"quarkus.http.port", "exact"}, {"QUARKUS_HTTP_PORT", "upper"}}, "quarkus.http.port", "exact"},
        {{{"quarkus_http_port", "mangled"}, {"QUARKUS_HTTP_PORT", "upper"}}, "quarkus.http.port", "mangled"},
        {{{"Quarkus_Http_Port", "mixed"}}, "quarkus.http.port", std::nullopt},
        {{{"QUARKUS_HTTP", "short"}}, "quarkus.http.port", std::nullopt},
    };
    WorkDir dir;
    for (const auto& c : cases) {
        // Reads the first entry, so a row needs at least one variable.
        SCOPED_TRACE(c.key + " from " + c.env.begin()->first);
        auto config = Config::load({.environment = c.env, .working_directory = dir.path(), .packaged_yaml = ""});
        EXPECT_EQ(config.get(c.key), c.expected);
    }
}

TEST(ConfigSources, DotEnvLinesAndArguments) {
    WorkDir dir;
    // Spaces around name and value and the trailing \r are dropped. The first equals sign splits
    // the line, so the one in the URL stays in the value. Names follow the environment rules:
    // APP_URL answers app.url, and a dotted name works as it stands.
    dir.write(".env", "# a comment\n\n  APP_OTP_CHANNEL = 7\r\n"
                      "APP_URL=http://h/x?a=b\n"
                      "   # indented comment\n"
                      "no equals sign here\n"
                      "app.otp.servicio=dotted\n");
    // Here too the first equals sign splits, so -Dapp.list=a=b gives "a=b".
    auto c = Config::load({.args = {"--verbose", "-Dapp.list=a=b", "-Dapp.flag", "-D=nokey", "-Xapp.x=1", "-Dapp.x"},
                           .environment = Map{},
                           .working_directory = dir.path(),
                           .packaged_yaml = ""});
    EXPECT_EQ(c.get("app.otp.channel"), "7");
    EXPECT_EQ(c.get("app.url"), "http://h/x?a=b");
    EXPECT_EQ(c.get("app.otp.servicio"), "dotted");
    EXPECT_EQ(c.get("no equals sign here"), std::nullopt);
    EXPECT_EQ(c.get("app.list"), "a=b");
    // An argument without an equals sign defines its key as empty rather than being ignored.
    EXPECT_TRUE(c.defined_empty("app.flag"));
    // -D=nokey has no name and must not create an entry under the empty key.
    EXPECT_EQ(c.get(""), std::nullopt);
}

TEST(ConfigSources, UnreadableYamlIsAClearError) {
    WorkDir dir;
    dir.write("config/application.yml", "app:\n  otp: [unclosed\n");
    // Broken YAML stops the load instead of counting as a missing file; the packaged text is
    // treated the same way below.
    EXPECT_THROW(Config::load({.environment = Map{}, .working_directory = dir.path(), .packaged_yaml = ""}),
                 ConfigError);
    EXPECT_THROW(Config::load({.environment = Map{}, .working_directory = dir.path(), .packaged_yaml = "a: [\n"}),
                 ConfigError);
}

// ---------------------------------------------------------------- YAML

TEST(ConfigYaml, ScalarsKeepTheirTextAndOnlyTruthWordsAreNormalised) {
    // Plain scalars keep their source text: 01 does not become 1, and 10:00:00 is not turned into
    // a number. Yes, no, on, off, true and false become "true" or "false" when written in lower
    // case, capitalised or in capitals, so tRuE and y stay as they are. Quoted words are left
    // alone.
    const std::string yaml = R"(
app:
  cod-ban: 01
  channel: 2
  begin: 10:00:00
  ratio: 1.50
  hex: 0x1F
  exp: 1e3
  date: 2026-12-21
  octal: 0o17
  words:
    a: yes
    b: No
    c: ON
    d: off
    e: True
    f: FALSE
    g: tRuE
    h: y
    i: "yes"
    j: 'off'
  tilde: ~
  nothing:
  spaced: "  keep  "
quarkus.http.port: 8082
)";
    // The temporary WorkDir lasts until the end of this statement, so its folder exists while load
    // runs and is gone before the first get.
    auto c = Config::load({.environment = Map{}, .working_directory = WorkDir().path(), .packaged_yaml = yaml});
    // A dotted key at the top level is the same as a nested one. A mapping such as app has no
    // value of its own.
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"app.cod-ban", "01"},         {"app.channel", "2"},          {"app.begin", "10:00:00"},
        {"app.ratio", "1.50"},         {"app.hex", "0x1F"},           {"app.exp", "1e3"},
        {"app.date", "2026-12-21"},    {"app.octal", "0o17"},         {"app.words.a", "true"},
        {"app.words.b", "false"},      {"app.words.c", "true"},       {"app.words.d", "false"},
        {"app.words.e", "true"},       {"app.words.f", "false"},      {"app.words.g", "tRuE"},
        {"app.words.h", "y"},          {"app.words.i", "yes"},        {"app.words.j", "off"},
        {"app.tilde", std::nullopt},   {"app.nothing", std::nullopt}, {"app.spaced", "  keep  "},
        {"quarkus.http.port", "8082"}, {"app", std::nullopt},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(c.get(key), value) << key;
    // A key with nothing after it is still known to be defined, although get gives no value.
    EXPECT_TRUE(c.defined_empty("app.nothing"));
}

TEST(ConfigYaml, BlockScalarsAndSequences) {
    const std::string yaml = "app:\n"
                             "  response-json: |\n"
                             "    [\n"
                             "      {\"code\": \"VRN04\"}\n"
                             "    ]\n"
                             "  folded: >\n"
                             "    one\n"
                             "    two\n"
                             "  hosts:\n"
                             "    - a\n"
                             "    - 02\n"
                             "  clients:\n"
                             "    - name: x\n"
                             "      on: yes\n";
    auto c = Config::load({.environment = Map{}, .working_directory = WorkDir().path(), .packaged_yaml = yaml});
    // The literal block keeps its line breaks and loses only the common indentation of four
    // spaces.
    EXPECT_EQ(c.get("app.response-json"), "[\n  {\"code\": \"VRN04\"}\n]\n");
    // The folded block joins its lines with a space and keeps the final newline.
    EXPECT_EQ(c.get("app.folded"), "one two\n");
    EXPECT_EQ(c.get("app.hosts[0]"), "a");
    EXPECT_EQ(c.get("app.hosts[1]"), "02");
    EXPECT_EQ(c.get("app.clients[0].name"), "x");
    // Truth words are normalised inside sequences too, but only as values: the key on keeps its
    // name.
    EXPECT_EQ(c.get("app.clients[0].on"), "true");
    // Items are reached by index; the sequence itself has no value.
    EXPECT_EQ(c.get("app.hosts"), std::nullopt);
}

// ---------------------------------------------------------------- empty text

TEST(ConfigEmpty, EmptyTextInAHigherSourceCountsAsUnsetAndHidesLowerOnes) {
    // The lower source holds a usable value throughout, so a missing result shows that the empty
    // text above it hides that value.
    const std::string packaged = "app:\n  register-security:\n    sp: spAPI_ConsultaProducto\n";
    struct Case {
        std::string name;
        Sources sources;
    };
    WorkDir dir;
    std::vector<Case> cases = {
        {"argument", {.args = {"-Dapp.register-security.sp="}, .environment = Map{}}},
        {"environment", {.environment = Map{{"APP_REGISTER_SECURITY_SP", ""}}}},
        {"yaml quoted", {.environment = Map{}}},
    };
    // By reference, because the folder and packaged text are filled into each row here.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.sources.working_directory = dir.path();
        c.sources.packaged_yaml = packaged;
        // Written only for the last row, so the argument and environment rows run without a local
        // file.
        if (c.name == "yaml quoted") dir.write("config/application.yml", "app.register-security.sp: \"\"\n");
        auto config = Config::load(c.sources);
        EXPECT_EQ(config.get("app.register-security.sp"), std::nullopt);
        EXPECT_TRUE(config.defined_empty("app.register-security.sp"));
        EXPECT_EQ(config.get_or("app.register-security.sp", "fallback"), "fallback");
        Problems problems;
        // With a Problems object, require returns nothing and records a line instead of throwing.
        // The code differs from the one for a key that was not found, SRCFG00014.
        EXPECT_EQ(config.require("app.register-security.sp", problems), std::nullopt);
        ASSERT_EQ(problems.lines().size(), 1u);
        EXPECT_EQ(problems.lines()[0],
                  "SRCFG00040: The config property app.register-security.sp is defined as the empty String (\"\"), "
                  "which counts as no value");
    }
    auto config = Config::load({.environment = Map{}, .working_directory = dir.path(), .packaged_yaml = packaged});
    EXPECT_FALSE(config.defined_empty("app.other"));
}

// ---------------------------------------------------------------- typed readers

TEST(ConfigTyped, Durations) {
    // A bare number means seconds, and letter case does not matter. Units must go from large to
    // small, so PT1S1M fails. Days combine with hours only in the P form with a T: P1DT2H is 24 +
    // 2 = 26 hours, but 1d2h is refused. A fraction is accepted on seconds and refused on
    // milliseconds. The twenty-digit number is too large for 64 bits and gives no value.
    const std::vector<std::pair<std::string, std::optional<std::chrono::milliseconds>>> cases = {
        {"30s", 30s},
        {"3S", 3s},
        {"30m", 30min},
        {"8s", 8s},
        {"500ms", 500ms},
        {"500MS", 500ms},
        {"1h", 1h},
        {"2d", 48h},
        {"45", 45s},
        {" 10 ", 10s},
        {"0", 0ms},
        {"PT30S", 30s},
        {"pt1m30s", 90s},
        {"PT0.5S", 500ms},
        {"P1D", 24h},
        {"P1DT2H", 26h},
        {"1h30m", 90min},
        {"1.5s", 1500ms},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"10x", std::nullopt},
        {"s", std::nullopt},
        {"PT", std::nullopt},
        {"P", std::nullopt},
        {"PT1S1M", std::nullopt},
        {"1.5ms", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"PT1.2.3S", std::nullopt},
        {"1d2h", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(framework::config::parse_duration(text), expected) << text;

    auto c = Config::of({{"idle", "30s"}, {"bad", "soon"}});
    EXPECT_EQ(c.get_duration("idle", 1s), 30s);
    EXPECT_EQ(c.get_duration("unset", 7s), 7s);
    EXPECT_THROW(c.get_duration("bad", 1s), ConfigError);
    Problems problems;
    // The same bad value that throws above now yields the default and leaves one line in problems.
    EXPECT_EQ(c.get_duration("bad", 1s, problems), 1s);
    ASSERT_EQ(problems.lines().size(), 1u);
    EXPECT_NE(problems.lines()[0].find("bad with the config value \"soon\""), std::string::npos);
}

TEST(ConfigTyped, WholeNumbers) {
    // One sign and surrounding spaces are allowed; a second sign or an inner space is not. The
    // value of g is one more than the largest 64-bit integer, and that of h one more than the
    // largest 32-bit integer, so h can be read only by get_int64.
    auto c = Config::of({{"a", "300"},
                         {"b", " 600 "},
                         {"c", "+5"},
                         {"d", "-7"},
                         {"e", "abc"},
                         {"f", "1.5"},
                         {"g", "9223372036854775808"},
                         {"h", "2147483648"},
                         {"i", "+-1"},
                         {"j", "1 2"}});
    EXPECT_EQ(c.get_int64("a"), 300);
    EXPECT_EQ(c.get_int64("b"), 600);
    EXPECT_EQ(c.get_int64("c"), 5);
    EXPECT_EQ(c.get_int64("d"), -7);
    EXPECT_EQ(c.get_int64("unset"), std::nullopt);
    EXPECT_EQ(c.get_int64("unset", 42), 42);
    EXPECT_EQ(c.get_int64("h"), 2147483648);
    for (const char* bad : {"e", "f", "g", "i", "j"}) EXPECT_THROW(c.get_int64(bad), ConfigError) << bad;
    EXPECT_THROW(c.get_int32("h"), ConfigError);
    EXPECT_EQ(c.get_int32("d", 0), -7);

    Problems problems;
    EXPECT_EQ(c.get_int64("e", problems), std::nullopt);
    // With a Problems object and no default the key counts as required, so its absence is a
    // problem. Without a Problems object, the same kind of call above simply returns nothing.
    EXPECT_EQ(c.get_int64("missing", problems), std::nullopt);
    EXPECT_EQ(c.get_int32("h", 9, problems), 9);
    EXPECT_EQ(c.get_int64("unset", 9, problems), 9);  // optional with default: no problem
    // One line each for e, missing and h, in the order of the calls.
    ASSERT_EQ(problems.lines().size(), 3u);
    EXPECT_EQ(problems.lines()[0],
              "SRCFG00039: The config property e with the config value \"abc\" could not be converted: expected a "
              "whole number");
    EXPECT_EQ(problems.lines()[1],
              "SRCFG00014: The config property missing is required but it could not be found in any config source");
    EXPECT_NE(problems.lines()[2].find("h with the config value \"2147483648\""), std::string::npos);

    try {
        c.get_int64("e");
        // Reached only if nothing was thrown, which would otherwise let the test pass.
        FAIL();
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.key(), "e");
    }
}

TEST(ConfigTyped, FlagsWithAWarningForUnknownWords) {
    struct Case {
        std::string text;
        bool expected;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"TRUE", true, false},   {"true", true, false},      {"1", true, false},    {"yes", true, false},
        {"Y", true, false},      {"on", true, false},        {"Ja", true, false},   {"j", true, false},
        {"si", true, false},     {"SIM", true, false},       {"oui", true, false},  {" yes ", true, false},
        {"false", false, false}, {"0", false, false},        {"NO", false, false},  {"n", false, false},
        {"Off", false, false},   {"nein", false, false},     {"NON", false, false}, {"maybe", false, true},
        {"2", false, true},      {"verdadero", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new sink for each row, so the count covers only that row's warnings.
        framework::log::CaptureSink capture;
        // The default passed is the opposite of the expected answer, so falling back to it cannot
        // pass. An unknown word such as "maybe" therefore gives false even when the default is
        // true.
        EXPECT_EQ(Config::of({{"app.print-response", c.text}}).get_flag("app.print-response", !c.expected), c.expected);
        auto warnings = capture.lines("framework.config.Config");
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(warnings[0].level, spdlog::level::warn);
            EXPECT_NE(warnings[0].message.find("app.print-response"), std::string::npos);
            EXPECT_NE(warnings[0].message.find("\"" + c.text + "\""), std::string::npos);
        }
    }
    EXPECT_TRUE(Config::of({}).get_flag("app.print-response", true));
    // Empty text counts as unset, so the default is returned.
    EXPECT_FALSE(Config::of({{"app.print-response", ""}}).get_flag("app.print-response", false));
}

TEST(ConfigTyped, RequireNamesTheKeyWhenUnset) {
    auto c = Config::of({{"app.empty", ""}});
    try {
        // Without a Problems object, the first missing key throws.
        c.require("app.appId");
        FAIL();
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.key(), "app.appId");
        EXPECT_STREQ(e.what(),
                     "SRCFG00014: The config property app.appId is required but it could not be found in any config "
                     "source");
    }
    // A key defined as empty fails as well, since it has no value.
    EXPECT_THROW(c.require("app.empty"), ConfigError);
}

// ---------------------------------------------------------------- groups

TEST(ConfigGroups, MemberKeysAreKebabCase) {
    // Each capital letter starts a new word after a dash, so codServ becomes cod-serv.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"codServ", "cod-serv"}, {"eventCod", "event-cod"}, {"payment", "payment"}, {"bankCod", "bank-cod"}};
    for (const auto& [member, key] : cases) EXPECT_EQ(framework::config::kebab_case(member), key);

    auto c = Config::of({{"app.account-client.availability.schedule.param.cod-ban", "01"},
                         {"app.account-client.availability.schedule.param.cod-eve", "P2PVUEL"},
                         {"app.account-client.availability.schedule.param.cod-serv", "APIFI"}});
    Problems problems;
    auto group = c.group<AvailabilityKvoConfig>(problems);
    EXPECT_FALSE(problems.any());
    EXPECT_EQ(group.codBan, "01");
    EXPECT_EQ(group.codEve, "P2PVUEL");
    EXPECT_EQ(group.codServ, "APIFI");
}

TEST(ConfigGroups, EveryMissingKeyOfEveryGroupInOneReport) {
    auto c = Config::of({{"app.otp.channel", "2"}, {"app.account-client.availability.schedule.param.cod-eve", ""}});
    Problems problems;
    auto otp = c.group<OtpConfig>(problems);
    // The returned group is dropped; only the lines added to problems matter here.
    c.group<DomainConfig>(problems);
    c.group<AvailabilityKvoConfig>(problems);
    // A group with a missing member is still returned, with the members that were found filled in.
    EXPECT_EQ(otp.channel, "2");
    // Four keys are missing, servicio, payment, cod-ban and cod-serv, and cod-eve is empty, which
    // makes five.
    EXPECT_EQ(problems.lines().size(), 5u);
    try {
        problems.throw_if_any();
        FAIL();
    } catch (const ConfigValidationError& e) {
        const std::string report = e.what();
        EXPECT_EQ(report.rfind("Configuration validation failed", 0), 0u);
        for (const char* key : {"app.otp.servicio", "app.domain.api.public.payment",
                                "app.account-client.availability.schedule.param.cod-ban",
                                "app.account-client.availability.schedule.param.cod-serv"})
            EXPECT_NE(report.find("SRCFG00014: The config property " + std::string(key) +
                                  " is required but it could not be found in any config source"),
                      std::string::npos)
                << key;
        EXPECT_NE(report.find("app.account-client.availability.schedule.param.cod-eve is defined as the empty"),
                  std::string::npos);
        // The exception carries the same lines, so a caller need not take the report text apart.
        EXPECT_EQ(e.problems(), problems.lines());
    }
    // Without a Problems object, group does its own check and throws.
    EXPECT_THROW(c.group<OtpConfig>(), ConfigValidationError);
    EXPECT_NO_THROW(Problems().throw_if_any());
}

// ---------------------------------------------------------------- secrets

TEST(ConfigSecrets, ProblemLinesHideSecretValues) {
    // A key whose name contains password, secret or token, in either letter case, has its whole
    // value hidden. For other keys only the part of a URL before the @ is masked, so host and port
    // stay readable. When the URL is malformed, as with the space in the last one, everything is
    // hidden.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"quarkus.datasource.password", "hunter2", "********"},
        {"app.client-secret", "s3cr3t", "********"},
        {"app.api.Token", "abc", "********"},
        {"quarkus.redis.hosts", "redis://user:pw@cache:6379", "redis://****@cache:6379"},
        {"quarkus.redis.hosts", "redis://:pw@cache:6379/0", "redis://****@cache:6379/0"},
        {"quarkus.redis.hosts", "redis://cache:6379", "redis://cache:6379"},
        {"app.url", "http://a b@c", "********"},
        {"app.redis.expiration", "ten", "ten"},
    };
    for (const auto& [key, value, shown] : cases) EXPECT_EQ(framework::config::shown_value(key, value), shown) << value;

    Problems problems;
    // The recorded line goes through the same masking, so it names the key but not the value.
    problems.unconvertible("quarkus.datasource.password", "hunter2", "a whole number");
    EXPECT_EQ(problems.lines()[0].find("hunter2"), std::string::npos);
    EXPECT_NE(problems.lines()[0].find("quarkus.datasource.password"), std::string::npos);
}

TEST(ConfigShared, CopiesShareOneImmutableView) {
    auto a = Config::of({{"k", "v"}});
    // The copy answers for the same keys as the original.
    Config b = a;
    EXPECT_EQ(b.get("k"), "v");
    // A default-constructed Config is usable and simply holds no keys.
    EXPECT_EQ(Config().get("k"), std::nullopt);
    EXPECT_EQ(a.known_keys(), std::vector<std::string>{"k"});
}
