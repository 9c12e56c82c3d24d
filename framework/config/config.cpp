/*
 * Gathers settings from command-line arguments, the process environment, a .env file, YAML texts
 * and given defaults, and answers typed lookups on them. Config::load turns each source into a
 * flat map from key to text and hands the maps over as one State that is const from then on. A
 * lookup runs through raw, which asks the maps in a fixed order; get then drops empty values and
 * the typed readers convert the text. A missing required key or an unreadable number or duration
 * either throws ConfigError at once or is collected in Problems, which throws the whole list when
 * throw_if_any is called.
 */
#include "framework/config/config.hpp"

#include "framework/log/log.hpp"
#include "framework/resources.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

// POSIX leaves it to the program to declare environ.
extern char** environ;

namespace framework::config {

// One map per source, listed in the order raw asks them. They are not merged, because environment
// and dotenv match key names more loosely than the others and known_keys leaves those two out.
struct Config::State {
    Map args;
    Map environment;
    Map dotenv;
    Map local_yaml;
    Map packaged_yaml;
    Map defaults;
};

namespace {

const std::string* find_in(const Map& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Environment-style sources: the key itself, then with every character that
// is not a letter or digit as '_', then that in upper case.
const std::string* find_env(const Map& map, std::string_view key) {
    if (map.empty()) return nullptr;
    if (const auto* v = find_in(map, key)) return v;
    // app.max-idle is tried as app_max_idle and then as APP_MAX_IDLE. Each replaced character
    // gives its own underscore, so a[0].b becomes a_0__b.
    std::string name(key);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    if (const auto* v = find_in(map, name)) return v;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return find_in(map, name);
}

// Only the first '=' splits an entry, so A=b=c gives A the value b=c. Entries without '=' or
// without a name are skipped, and emplace keeps the first of two entries with the same name.
Map process_environment() {
    Map out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

// Takes arguments of the form -Dkey=value and ignores the rest. -Dkey alone stores an empty text,
// which get treats as no value; when a key comes twice, the last one wins.
Map parse_args(const std::vector<std::string>& args) {
    Map out;
    for (const auto& arg : args) {
        if (arg.size() < 3 || arg.compare(0, 2, "-D") != 0) continue;
        auto eq = arg.find('=');
        // The first two characters are -D, so '=' is at index 2 or later and eq - 2 cannot wrap:
        // in -Dport=80 it is at 6, which gives the 4 characters of port.
        std::string key = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (key.empty()) continue;
        out.insert_or_assign(std::move(key), eq == std::string::npos ? std::string() : arg.substr(eq + 1));
    }
    return out;
}

// Only blanks around the name and before the value are cut: quotes, trailing blanks and a '#'
// after the '=' stay part of the value. When a name comes twice, the last line wins.
Map parse_dotenv(std::istream& in) {
    Map out;
    std::string line;
    while (std::getline(in, line)) {
        // read_file opens files in binary mode, so lines ending in CRLF still carry the '\r' here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view view(line);
        auto first = view.find_first_not_of(" \t");
        if (first == std::string_view::npos || view[first] == '#') continue;
        view.remove_prefix(first);
        auto eq = view.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name(view.substr(0, eq));
        boost::algorithm::trim(name);
        if (name.empty()) continue;
        auto value = view.substr(eq + 1);
        // For a value of blanks only the search gives npos, which min turns into the full length,
        // leaving an empty value.
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        out.insert_or_assign(std::move(name), std::string(value));
    }
    return out;
}

// Accepts three spellings of a word, such as yes, Yes and YES, but not yEs. value is written only
// on a match.
bool truth_word(const std::string& text, bool& value) {
    static const std::array<std::string_view, 6> words = {"true", "false", "yes", "no", "on", "off"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string capital(words[i]);
        capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
        if (text == words[i] || text == capital || text == boost::algorithm::to_upper_copy(std::string(words[i]))) {
            // The words stand in pairs of a true and a false one, so an even index means true; a
            // new word must keep that order.
            value = i % 2 == 0;
            return true;
        }
    }
    return false;
}

// `above` holds the collections that contain `node`: an alias to one of them
// ("a: &x {b: *x}") would otherwise be followed for ever.
void flatten(const YAML::Node& node, const std::string& key, Map& out, std::vector<YAML::Node>& above) {
    if (node.IsMap() || node.IsSequence()) {
        // Only the path from the root down to this node is compared, so a node reached through two
        // sibling aliases is no error and is written out under both keys.
        for (const auto& outer : above)
            if (outer.is(node))
                throw YAML::Exception(YAML::Mark::null_mark(), "an alias refers to a node that contains it");
    }
    // Names are joined with dots and positions are put in brackets: a: {b: [x, {c: 1}]} gives
    // a.b[0] = x and a.b[1].c = 1. An empty map or list leaves no key at all.
    switch (node.Type()) {
        case YAML::NodeType::Map:
            above.push_back(node);
            for (const auto& entry : node) {
                // A key that is null, a map or a list has no text to join, so its whole entry is
                // dropped.
                if (!entry.first.IsScalar()) continue;
                const auto& name = entry.first.Scalar();
                flatten(entry.second, key.empty() ? name : key + "." + name, out, above);
            }
            above.pop_back();
            break;
        case YAML::NodeType::Sequence: {
            above.push_back(node);
            std::size_t i = 0;
            for (const auto& item : node) flatten(item, key + "[" + std::to_string(i++) + "]", out, above);
            above.pop_back();
            break;
        }
        case YAML::NodeType::Scalar: {
            if (key.empty()) break;
            // Plain scalars keep their text ("01", "10:00:00"); only truth words are normalised.
            bool flag = false;
            // yaml-cpp tags plain scalars with "?" and quoted ones with "!", so a bare on is
            // stored as true while a quoted "on" keeps its text.
            if (node.Tag() == "?" && truth_word(node.Scalar(), flag))
                out.insert_or_assign(key, flag ? "true" : "false");
            else
                out.insert_or_assign(key, node.Scalar());
            break;
        }
        case YAML::NodeType::Null:
            // A key without a value is stored as empty text rather than left out: it still hides
            // the same key in a lower source, and defined_empty can tell it from a missing one.
            if (!key.empty()) out.insert_or_assign(key, std::string());
            break;
        default: break;
    }
}

// yaml-cpp 0.7's LoadAll never returns on some malformed texts (a stray ','
// where a document starts: every round yields the same empty document). This
// pass reads only the events and stops where a document starts where the one
// before it did.
class ProgressCheck : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark& mark) override {
        // started_ is needed because the first document may start at position 0, which is also the
        // initial value of last_.
        if (started_ && mark.pos == last_) throw YAML::ParserException(mark, "the text does not go on past this point");
        started_ = true;
        last_ = mark.pos;
    }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}

private:
    bool started_ = false;
    int last_ = 0;
};

Map parse_yaml(const std::string& text, const std::string& origin) {
    Map out;
    try {
        {
            // This pass must come before LoadAll, which would otherwise hang on such a text. What
            // it throws is a YAML::Exception too, so it leaves here as a ConfigError.
            std::istringstream in(text);
            YAML::Parser parser(in);
            ProgressCheck check;
            while (parser.HandleNextDocument(check)) {
            }
        }
        std::vector<YAML::Node> above;
        // All documents of the text share one map, so a key in a later document replaces the same
        // key from an earlier one.
        for (const auto& doc : YAML::LoadAll(text)) flatten(doc, "", out, above);
    } catch (const YAML::Exception& e) {
        // The key is left empty because the failure concerns the whole text, not one property.
        throw ConfigError("", "Cannot read " + origin + ": " + e.what());
    }
    return out;
}

// A path that is absent or not a regular file gives nothing, which callers treat as a source that
// is not there. A file that exists but cannot be opened throws, so its settings are not silently
// lost.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ConfigError("", "Cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string upper_trimmed(std::string_view text) {
    std::string s(text);
    boost::algorithm::trim(s);
    boost::algorithm::to_upper(s);
    return s;
}

std::string trimmed(std::string_view text) {
    std::string s(text);
    boost::algorithm::trim(s);
    return s;
}

// Converts only if the whole trimmed text is one number in the range of T: " 42 " gives 42, while
// "42x", "4.2" and a value too large for T give nothing.
template <class T>
std::optional<T> parse_whole(std::string_view text) {
    auto s = trimmed(text);
    std::string_view v(s);
    // std::from_chars does not accept a leading '+', so one is removed here. A second sign is
    // refused, or "+-5" would be read as -5.
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
        if (v.empty() || v.front() == '-' || v.front() == '+') return std::nullopt;
    }
    T out{};
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return out;
}

// The value passes through shown_value, so a property such as db.password appears masked in the
// message.
std::string unconvertible_line(std::string_view key, std::string_view value, std::string_view expected) {
    return "SRCFG00039: The config property " + std::string(key) + " with the config value \"" +
           shown_value(key, value) + "\" could not be converted: expected " + std::string(expected);
}

std::string missing_line(std::string_view key) {
    return "SRCFG00014: The config property " + std::string(key) +
           " is required but it could not be found in any config source";
}

std::string empty_line(std::string_view key) {
    return "SRCFG00040: The config property " + std::string(key) +
           " is defined as the empty String (\"\"), which counts as no value";
}

constexpr std::string_view whole64 = "a whole number";
constexpr std::string_view whole32 = "a whole number between -2147483648 and 2147483647";
constexpr std::string_view duration_kind = "a duration such as 30s, 500ms, 5m, 1h, 2d or PT30S";

// Shared shape of the typed readers: unset -> nothing, bad -> throw.
template <class T, class Parse>
std::optional<T> typed(const Config& c, std::string_view key, Parse parse, std::string_view expected) {
    // get has already turned an empty text into nothing, so an empty property counts as unset here
    // and does not reach parse.
    auto text = c.get(key);
    if (!text) return std::nullopt;
    auto value = parse(*text);
    if (!value) throw ConfigError(std::string(key), unconvertible_line(key, *text, expected));
    return value;
}

// Variant that notes a bad value in problems instead of throwing, so one run can report several.
// Nothing comes back both for an unset and for a bad value; with required set, an unset key is
// noted as well.
template <class T, class Parse>
std::optional<T> typed(const Config& c, std::string_view key, Parse parse, std::string_view expected,
                       Problems& problems, bool required) {
    auto text = required ? c.require(key, problems) : c.get(key);
    if (!text) return std::nullopt;
    auto value = parse(*text);
    if (!value) problems.unconvertible(key, *text, expected);
    return value;
}

// "1h30m" style amounts, "<n>(h|m|s)" repeated with optional decimals: as ISO after "PT".
bool unit_groups(std::string_view v) {
    if (v.empty()) return false;
    std::size_t i = 0;
    while (i < v.size()) {
        // Each group may carry its own sign.
        if (v[i] == '+' || v[i] == '-') ++i;
        std::size_t digits = 0;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++digits;
        if (!digits) return false;
        if (i < v.size() && v[i] == '.') {
            ++i;
            std::size_t fraction = 0;
            while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++fraction;
            if (!fraction) return false;
        }
        // A number at the end without a unit fails, as in "1h30". This function checks only the
        // shape: "30m1h" and "1.5h" pass here, and parse_iso then refuses them for their order and
        // their decimals.
        if (i >= v.size()) return false;
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(v[i++])));
        if (u != 'H' && u != 'M' && u != 'S') return false;
    }
    return true;
}

// ISO-8601 durations: [+-]P[nD][T[nH][nM][n[.f]S]], whole units, decimals on seconds.
std::optional<std::chrono::milliseconds> parse_iso(std::string upper) {
    // Expects upper-case text, since units are compared as capitals. P1DT2H30M adds 86400000,
    // 7200000 and 1800000 to give 95400000 ms.
    std::string_view v(upper);
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) negative = v.front() == '-', v.remove_prefix(1);
    if (v.empty() || v.front() != 'P') return std::nullopt;
    v.remove_prefix(1);
    long double total_ms = 0;
    bool in_time = false, any = false;
    const std::string_view order_date = "D", order_time = "HMS";
    // These hold the position of the last unit plus one, so 0 means none yet. A unit must come
    // after the one before it, which refuses both repeats and wrong order: after M (2) an H (1)
    // fails.
    std::size_t last_date = 0, last_time = 0;
    while (!v.empty()) {
        if (v.front() == 'T') {
            if (in_time) return std::nullopt;
            in_time = true;
            v.remove_prefix(1);
            // A 'T' must be followed by at least one amount, so "PT" and "P1DT" are refused.
            if (v.empty()) return std::nullopt;
            continue;
        }
        bool minus = false;
        if (v.front() == '+' || v.front() == '-') minus = v.front() == '-', v.remove_prefix(1);
        std::size_t n = 0;
        while (n < v.size() && (std::isdigit(static_cast<unsigned char>(v[n])) || v[n] == '.')) ++n;
        // Refuses a missing number, a missing unit and numbers longer than 18 characters, the
        // point included. This also keeps v[n] within the text.
        if (n == 0 || n >= v.size() || n > 18) return std::nullopt;
        std::string number(v.substr(0, n));
        char unit = v[n];
        v.remove_prefix(n + 1);
        // Only seconds may have a point, at most one, and not as first or last character. After
        // this check std::stold has a plain number it can read in full.
        if (std::count(number.begin(), number.end(), '.') > (unit == 'S' ? 1 : 0) || number.front() == '.' ||
            number.back() == '.')
            return std::nullopt;
        long double amount = std::stold(number);
        if (minus) amount = -amount;
        if (!in_time) {
            auto pos = order_date.find(unit);
            if (pos == std::string_view::npos || pos + 1 <= last_date) return std::nullopt;
            last_date = pos + 1;
            total_ms += amount * 86'400'000.0L;
        } else {
            auto pos = order_time.find(unit);
            if (pos == std::string_view::npos || pos + 1 <= last_time) return std::nullopt;
            last_time = pos + 1;
            static constexpr long double scale[] = {3'600'000.0L, 60'000.0L, 1'000.0L};
            total_ms += amount * scale[pos];
        }
        any = true;
    }
    if (!any) return std::nullopt;
    // A sign before the P turns the whole sum, on top of the signs of single amounts: -PT1H-30M is
    // -(60 - 30) minutes, so -30 minutes.
    if (negative) total_ms = -total_ms;
    // The bound lies just below the largest 64-bit value (about 9.22e18), because casting a larger
    // floating value to an integer is undefined. The cast cuts fractions of a millisecond towards
    // zero.
    if (total_ms > 9.2e18L || total_ms < -9.2e18L) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(total_ms));
}

// Looks for the words anywhere in the key and in any case, so app.token-ttl counts as secret too
// and its value is masked.
bool secret_key(std::string_view key) {
    auto lower = boost::algorithm::to_lower_copy(std::string(key));
    for (std::string_view word : {"password", "secret", "token", "credential"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

// Puts a dash before each capital except at the start, and turns '_' into '-': maxIdlePerHost
// gives max-idle-per-host and max_idle gives max-idle. Capitals in a row are split one by one, so
// baseURL gives base-u-r-l.
std::string kebab_case(std::string_view member) {
    std::string out;
    for (char c : member) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!out.empty()) out += '-';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == '_') {
            out += '-';
        } else {
            out += c;
        }
    }
    return out;
}

// Tries the short forms first and hands nearly all of them to parse_iso after adding the missing
// prefix; text that fits no short form is read as ISO-8601. Blank text gives nothing.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text) {
    auto s = trimmed(text);
    if (s.empty()) return std::nullopt;
    auto upper = boost::algorithm::to_upper_copy(s);
    std::string_view body(upper);
    std::string_view unsigned_body = body;
    if (unsigned_body.front() == '+' || unsigned_body.front() == '-') unsigned_body.remove_prefix(1);
    auto all_digits = [](std::string_view v) {
        // 18 digits always fit in 64 bits and match the length limit in parse_iso.
        return !v.empty() && v.size() <= 18 &&
               std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    // A bare number means seconds: "30" becomes PT30S, which is 30000 ms.
    if (all_digits(unsigned_body)) return parse_iso("PT" + upper + "S");
    // Milliseconds have no ISO unit, so they are converted directly. The sign is set aside for the
    // digit check only and is still in body when it is parsed.
    if (unsigned_body.size() > 2 && unsigned_body.ends_with("MS") &&
        all_digits(unsigned_body.substr(0, unsigned_body.size() - 2))) {
        auto ms = parse_whole<std::int64_t>(body.substr(0, body.size() - 2));
        if (!ms) return std::nullopt;
        return std::chrono::milliseconds(*ms);
    }
    // Days belong before the 'T' in ISO form, so "2d" becomes P2D and not PT2D, which parse_iso
    // would refuse.
    if (unsigned_body.size() > 1 && unsigned_body.back() == 'D' &&
        all_digits(unsigned_body.substr(0, unsigned_body.size() - 1)))
        return parse_iso("P" + upper);
    // "1h30m" becomes PT1H30M, which is 5400000 ms. A leading sign belongs to the first group
    // only: "-1h30m" is -60 + 30 minutes.
    if (unit_groups(body)) return parse_iso("PT" + upper);
    return parse_iso(upper);
}

std::string shown_value(std::string_view key, std::string_view value) {
    if (secret_key(key)) return "********";
    if (value.find("://") != std::string_view::npos && value.find('@') != std::string_view::npos) {
        auto parsed = boost::urls::parse_uri(value);
        // Without a parsed URL there is no telling where the user part ends, so the whole value is
        // masked.
        if (!parsed) return "********";
        if (parsed->has_userinfo()) {
            boost::urls::url url(*parsed);
            url.set_userinfo("****");
            return std::string(url.buffer());
        }
    }
    return std::string(value);
}

// ---------------------------------------------------------------- problems

namespace {
std::string report(const std::vector<std::string>& problems) {
    std::string out = "Configuration validation failed:";
    for (const auto& p : problems) out += "\n\t" + p;
    return out;
}
}  // namespace

// The base class is initialised before problems_, so report reads the list before it is moved
// from.
ConfigValidationError::ConfigValidationError(std::vector<std::string> problems)
    : framework::Error(report(problems)), problems_(std::move(problems)) {}

void Problems::missing(std::string_view key) { lines_.push_back(missing_line(key)); }
void Problems::empty(std::string_view key) { lines_.push_back(empty_line(key)); }
void Problems::unconvertible(std::string_view key, std::string_view value, std::string_view expected) {
    lines_.push_back(unconvertible_line(key, value, expected));
}
void Problems::add(std::string line) { lines_.push_back(std::move(line)); }

// Callers read all their properties first and call this once afterwards, so that the error lists
// every problem noted up to then.
void Problems::throw_if_any() const {
    if (any()) throw ConfigValidationError(lines_);
}

// ---------------------------------------------------------------- config

Config::Config() : state_(std::make_shared<State>()) {}
// The maps are read-only from here on, so load and of must fill them before they build the Config.
Config::Config(std::shared_ptr<const State> state) : state_(std::move(state)) {}

// Reads each source once; later changes to files or environment are not seen by this Config. A
// YAML text that cannot be parsed throws ConfigError and no Config is built.
Config Config::load(const Sources& sources) {
    auto state = std::make_shared<State>();
    state->args = parse_args(sources.args);
    // A given environment replaces that of the process entirely; the two are not mixed.
    state->environment = sources.environment ? *sources.environment : process_environment();
    auto dir = sources.working_directory.empty() ? std::filesystem::current_path() : sources.working_directory;
    if (auto text = read_file(dir / ".env")) {
        std::istringstream dotenv(*text);
        state->dotenv = parse_dotenv(dotenv);
    }
    // With both files present their keys are combined, and application.yml wins where they share
    // one because it is read first.
    for (const char* name : {"application.yml", "application.yaml"}) {
        auto path = dir / "config" / name;
        if (auto text = read_file(path))
            state->local_yaml.merge(parse_yaml(*text, path.string()));  // keeps keys already read
    }
    // A YAML text given in sources takes the place of the built-in resource. With neither, the map
    // stays empty.
    if (sources.packaged_yaml)
        state->packaged_yaml = parse_yaml(*sources.packaged_yaml, "the packaged application.yml");
    else if (auto packaged = framework::resources::find("application.yml"))
        state->packaged_yaml = parse_yaml(std::string(*packaged), "the packaged application.yml");
    state->defaults = sources.defaults;
    return Config(std::move(state));
}

// The values go into args, so keys must match exactly: the looser environment spelling does not
// apply to them.
Config Config::of(Map values) {
    auto state = std::make_shared<State>();
    state->args = std::move(values);
    return Config(std::move(state));
}

namespace {
// Sets the precedence: the first source that has the key wins, even with an empty value. With
// -Dport= on the command line and port: 8080 in YAML, this finds the empty text and get reports
// nothing. The pointer refers into the State and lives as long as it does.
const std::string* raw(const Config::State& s, std::string_view key) {
    if (const auto* v = find_in(s.args, key)) return v;
    if (const auto* v = find_env(s.environment, key)) return v;
    if (const auto* v = find_env(s.dotenv, key)) return v;
    if (const auto* v = find_in(s.local_yaml, key)) return v;
    if (const auto* v = find_in(s.packaged_yaml, key)) return v;
    return find_in(s.defaults, key);
}
}  // namespace

std::optional<std::string> Config::get(std::string_view key) const {
    const auto* v = raw(*state_, key);
    if (!v || v->empty()) return std::nullopt;
    return *v;
}

std::string Config::get_or(std::string_view key, std::string_view fallback) const {
    auto v = get(key);
    return v ? std::move(*v) : std::string(fallback);
}

// Tells a key set to empty text from one that no source has; get gives nothing for both.
bool Config::defined_empty(std::string_view key) const {
    const auto* v = raw(*state_, key);
    return v && v->empty();
}

std::string Config::require(std::string_view key) const {
    if (auto v = get(key)) return std::move(*v);
    throw ConfigError(std::string(key), defined_empty(key) ? empty_line(key) : missing_line(key));
}

// Notes the problem and returns nothing, so the caller can go on to its next property.
std::optional<std::string> Config::require(std::string_view key, Problems& problems) const {
    if (auto v = get(key)) return v;
    if (defined_empty(key))
        problems.empty(key);
    else
        problems.missing(key);
    return std::nullopt;
}

// Compares without regard to case or surrounding blanks. The fallback applies only when the key is
// unset or empty.
bool Config::get_flag(std::string_view key, bool fallback) const {
    auto text = get(key);
    if (!text) return fallback;
    static const std::set<std::string, std::less<>> truths = {"TRUE", "1", "YES", "Y",   "ON",
                                                              "JA",   "J", "SI",  "SIM", "OUI"};
    static const std::set<std::string, std::less<>> falsehoods = {"FALSE", "0", "NO", "N", "OFF", "NEIN", "NON"};
    auto word = upper_trimmed(*text);
    if (truths.count(word)) return true;
    // An unknown word such as "maybe" logs a warning and reads as false, even when the fallback is
    // true.
    if (!falsehoods.count(word)) {
        static const auto logger = framework::log::get("framework.config.Config");
        // The text is passed as an argument to "{}", so braces within a value are not taken for
        // format fields.
        logger->warn("{}", "The config property " + std::string(key) + " has the value \"" + shown_value(key, *text) +
                               "\", which is not a flag word; it reads as false");
    }
    return false;
}

std::optional<std::int64_t> Config::get_int64(std::string_view key) const {
    return typed<std::int64_t>(*this, key, parse_whole<std::int64_t>, whole64);
}
// The fallback covers only an unset or empty key; a value that is no number still throws.
std::int64_t Config::get_int64(std::string_view key, std::int64_t fallback) const {
    return get_int64(key).value_or(fallback);
}
// Without a fallback the key is required, so a missing one is noted in problems as well as a bad
// one.
std::optional<std::int64_t> Config::get_int64(std::string_view key, Problems& problems) const {
    return typed<std::int64_t>(*this, key, parse_whole<std::int64_t>, whole64, problems, true);
}
// A bad value is noted and the fallback returned in its place, so the result must not be relied on
// before throw_if_any has passed.
std::int64_t Config::get_int64(std::string_view key, std::int64_t fallback, Problems& problems) const {
    return typed<std::int64_t>(*this, key, parse_whole<std::int64_t>, whole64, problems, false).value_or(fallback);
}

// The range check comes from parsing straight into 32 bits: 2147483648 is refused, not wrapped.
std::optional<std::int32_t> Config::get_int32(std::string_view key) const {
    return typed<std::int32_t>(*this, key, parse_whole<std::int32_t>, whole32);
}
std::int32_t Config::get_int32(std::string_view key, std::int32_t fallback) const {
    return get_int32(key).value_or(fallback);
}
std::optional<std::int32_t> Config::get_int32(std::string_view key, Problems& problems) const {
    return typed<std::int32_t>(*this, key, parse_whole<std::int32_t>, whole32, problems, true);
}
std::int32_t Config::get_int32(std::string_view key, std::int32_t fallback, Problems& problems) const {
    return typed<std::int32_t>(*this, key, parse_whole<std::int32_t>, whole32, problems, false).value_or(fallback);
}

std::optional<std::chrono::milliseconds> Config::get_duration(std::string_view key) const {
    return typed<std::chrono::milliseconds>(*this, key, parse_duration, duration_kind);
}
std::chrono::milliseconds Config::get_duration(std::string_view key, std::chrono::milliseconds fallback) const {
    return get_duration(key).value_or(fallback);
}
// As with the integers, a bad duration is noted in problems and the fallback stands in for it.
std::chrono::milliseconds Config::get_duration(std::string_view key, std::chrono::milliseconds fallback,
                                               Problems& problems) const {
    return typed<std::chrono::milliseconds>(*this, key, parse_duration, duration_kind, problems, false)
        .value_or(fallback);
}

// Returns the keys sorted and without duplicates, including those whose value is empty.
std::vector<std::string> Config::known_keys() const {
    std::set<std::string> keys;
    // The two environment-style maps are left out, since their names cannot be traced back to one
    // key: A_B may stand for a.b or a-b.
    for (const Map* m : {&state_->args, &state_->local_yaml, &state_->packaged_yaml, &state_->defaults})
        for (const auto& [k, v] : *m) keys.insert(k);
    return {keys.begin(), keys.end()};
}

}  // namespace framework::config
