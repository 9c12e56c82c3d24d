#pragma once
// Settings of a service: one immutable key-value view built at start from
// every source, highest precedence first:
//   1. "-Dkey=value" options on the command line;
//   2. environment variables (for key K: K itself, K with every character that
//      is not a letter or digit turned into '_', and that in upper case);
//   3. a ".env" file in the working directory (VAR=value lines, named like
//      environment variables; blank lines and # comments ignored);
//   4. config/application.yml (or .yaml) under the working directory;
//   5. the packaged application.yml;
//   6. the built-in defaults the program passes in.
// The first source that defines a key gives its value. A key defined as the
// empty text counts as not set: `get` answers nothing, and lower sources are
// not consulted for it (`defined_empty` tells that case apart for reports).
//
// Reads are const and lock-free; share one Config by reference.
#include "framework/error.hpp"

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace framework::config {

using Map = std::map<std::string, std::string, std::less<>>;

// Where the settings come from. Every member has a sensible default, so
// `Config::load({.args = ...})` reads the process environment, the current
// directory and the packaged "application.yml".
struct Sources {
    // Program arguments; only "-Dkey=value" ones are taken ("-Dkey" alone sets "").
    std::vector<std::string> args;
    // Environment variables; nullopt reads the process environment.
    std::optional<Map> environment;
    // Folder holding ".env" and "config/application.yml"; empty means the current one.
    std::filesystem::path working_directory;
    // Text of the packaged application.yml; nullopt looks it up with
    // framework::resources::find("application.yml") (absent is fine).
    std::optional<std::string> packaged_yaml;
    // Built-in defaults, lowest precedence.
    Map defaults;
};

// Failure of one setting outside start-up (e.g. a key needed at a call).
class ConfigError : public framework::Error {
public:
    ConfigError(std::string key, const std::string& message) : framework::Error(message), key_(std::move(key)) {}
    const std::string& key() const noexcept { return key_; }

private:
    std::string key_;
};

// The start-up report: "Configuration validation failed" and one line per problem.
class ConfigValidationError : public framework::Error {
public:
    explicit ConfigValidationError(std::vector<std::string> problems);
    const std::vector<std::string>& problems() const noexcept { return problems_; }

private:
    std::vector<std::string> problems_;
};

// Collects every problem found while checking settings, so that one start
// reports them all at once.
class Problems {
public:
    // "SRCFG00014: The config property <key> is required but it could not be found in any config source"
    void missing(std::string_view key);
    // A key defined as the empty text, which counts as no value.
    void empty(std::string_view key);
    // A value that is not of the expected kind; the value is shown unless the
    // key or value is secret (passwords, secrets, tokens, credentials in URLs).
    void unconvertible(std::string_view key, std::string_view value, std::string_view expected);
    // Any other problem, as a ready line.
    void add(std::string line);

    bool any() const noexcept { return !lines_.empty(); }
    const std::vector<std::string>& lines() const noexcept { return lines_; }
    // Throws ConfigValidationError listing every problem, if there is one.
    void throw_if_any() const;

private:
    std::vector<std::string> lines_;
};

class Config {
public:
    // An empty view: every key unset.
    Config();
    // Reads every source. Throws ConfigError when a file exists but cannot be read or parsed.
    static Config load(const Sources& sources = {});
    // A view of exactly these keys (tests, tools); same rules for empty text.
    static Config of(Map values);

    // The key's text, or nothing when no source defines it or it is the empty text.
    std::optional<std::string> get(std::string_view key) const;
    std::string get_or(std::string_view key, std::string_view fallback) const;
    // The key's text; throws ConfigError with the "SRCFG00014..." line when unset.
    std::string require(std::string_view key) const;
    // True when the highest source defining the key defines it as "".
    bool defined_empty(std::string_view key) const;

    // Flags: "TRUE","1","YES","Y","ON","JA","J","SI","SIM","OUI" (any case) are
    // true, everything else false; a value that is also none of
    // "FALSE","0","NO","N","OFF","NEIN","NON" logs a warning naming it.
    bool get_flag(std::string_view key, bool fallback) const;

    // Whole numbers. Unset gives the fallback / nothing; a value that is not a
    // whole number of the type throws ConfigError (naming key and value), or,
    // in the Problems forms, is recorded and gives the fallback / nothing.
    std::optional<std::int64_t> get_int64(std::string_view key) const;
    std::int64_t get_int64(std::string_view key, std::int64_t fallback) const;
    std::optional<std::int64_t> get_int64(std::string_view key, Problems& problems) const;  // required
    std::int64_t get_int64(std::string_view key, std::int64_t fallback, Problems& problems) const;
    std::optional<std::int32_t> get_int32(std::string_view key) const;
    std::int32_t get_int32(std::string_view key, std::int32_t fallback) const;
    std::optional<std::int32_t> get_int32(std::string_view key, Problems& problems) const;  // required
    std::int32_t get_int32(std::string_view key, std::int32_t fallback, Problems& problems) const;

    // Durations: "30s", "3S", "30m", "500ms", "1h", "2d", a bare number
    // (seconds) or ISO-8601 ("PT30S", "PT1M30S", "P1D"). Same error rules.
    std::optional<std::chrono::milliseconds> get_duration(std::string_view key) const;
    std::chrono::milliseconds get_duration(std::string_view key, std::chrono::milliseconds fallback) const;
    std::chrono::milliseconds get_duration(std::string_view key, std::chrono::milliseconds fallback,
                                           Problems& problems) const;

    // Required text: recorded as missing or empty in `problems` when unset.
    std::optional<std::string> require(std::string_view key, Problems& problems) const;

    // A typed group: a struct of std::string members described with
    // BOOST_DESCRIBE_STRUCT and a `static constexpr std::string_view prefix`.
    // Member `codServ` reads key prefix + ".cod-serv". Every member is
    // required; each missing or empty one is recorded and checking goes on.
    template <class G>
    G group(Problems& problems) const;
    // Same, throwing ConfigValidationError when any member is unset.
    template <class G>
    G group() const;

    // Every key explicitly known to a map-like source (arguments, YAML files,
    // defaults; not environment variables), for diagnostics.
    std::vector<std::string> known_keys() const;

    struct State;

private:
    explicit Config(std::shared_ptr<const State> state);
    std::shared_ptr<const State> state_;
};

// "codServ" -> "cod-serv", "eventCod" -> "event-cod", "payment" -> "payment".
std::string kebab_case(std::string_view member);

// Parses a duration text as `get_duration` does; nothing when malformed.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text);

// The value as a problem line may show it: secret keys and URL credentials hidden.
std::string shown_value(std::string_view key, std::string_view value);

template <class G>
G Config::group(Problems& problems) const {
    static_assert(boost::describe::has_describe_members<G>::value, "describe the group with BOOST_DESCRIBE_STRUCT");
    G out{};
    const std::string prefix(G::prefix);
    boost::mp11::mp_for_each<boost::describe::describe_members<G, boost::describe::mod_public>>([&](auto member) {
        static_assert(std::is_same_v<std::decay_t<decltype(out.*member.pointer)>, std::string>,
                      "group members are texts");
        if (auto value = require(prefix + "." + kebab_case(member.name), problems))
            out.*member.pointer = std::move(*value);
    });
    return out;
}

template <class G>
G Config::group() const {
    Problems problems;
    G out = group<G>(problems);
    problems.throw_if_any();
    return out;
}

}  // namespace framework::config
