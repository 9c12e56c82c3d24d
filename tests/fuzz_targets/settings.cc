// The settings reader: the input is up to four parts split at NUL bytes, the
// packaged YAML text, a .env file, environment entries (NAME=value lines) and
// "-D" arguments (one a line); then every key any source names is asked for
// in every typed form. Unreadable YAML is a ConfigError; a value of the wrong
// kind is a ConfigError or a recorded problem; nothing else may escape.
#include "tests/fuzz_targets/fuzz_support.hpp"

#include "framework/config/config.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_settings {

std::vector<std::string_view> split(std::string_view text, char at, std::size_t most) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < most) {
        const auto cut = text.find(at);
        if (cut == std::string_view::npos) break;
        parts.push_back(text.substr(0, cut));
        text.remove_prefix(cut + 1);
    }
    parts.push_back(text);
    return parts;
}

// A folder of this process's own for the .env file, made at the first input.
const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz-settings-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
        return std::filesystem::path(name);
    }();
    return path;
}

void ask(const framework::config::Config& config, const std::string& key) {
    using framework::config::ConfigError;
    framework::config::Problems problems;
    (void)config.get(key);
    (void)config.get_or(key, "x");
    (void)config.defined_empty(key);
    (void)config.get_flag(key, false);
    (void)config.require(key, problems);
    (void)config.get_int64(key, 0, problems);
    (void)config.get_int32(key, problems);
    (void)config.get_duration(key, std::chrono::milliseconds(1), problems);
    try {
        (void)config.get_int64(key);
    } catch (const ConfigError&) {
    }
    try {
        (void)config.get_int32(key, 0);
    } catch (const ConfigError&) {
    }
    try {
        (void)config.get_duration(key);
    } catch (const ConfigError&) {
    }
    try {
        (void)config.require(key);
    } catch (const ConfigError&) {
    }
    try {
        problems.throw_if_any();
    } catch (const framework::config::ConfigValidationError&) {
    }
    if (const auto value = config.get(key)) {
        (void)framework::config::shown_value(key, *value);
        (void)framework::config::parse_duration(*value);
    }
    (void)framework::config::kebab_case(key);
}

}  // namespace fuzz_settings

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_settings;
    fuzz_support::quiet();
    const auto parts = split(fuzz_support::text_of(data, size), '\0', 4);
    framework::config::Sources sources{.args = {},
                                       .environment = framework::config::Map{},
                                       .working_directory = folder(),
                                       .packaged_yaml = std::string(parts[0]),
                                       .defaults = {}};
    {
        std::ofstream dotenv(folder() / ".env", std::ios::binary | std::ios::trunc);
        if (parts.size() > 1) dotenv << parts[1];
    }
    std::vector<std::string> names;
    if (parts.size() > 2) {
        for (const auto line : split(parts[2], '\n', static_cast<std::size_t>(-1))) {
            const auto eq = line.find('=');
            if (eq == std::string_view::npos || eq == 0) continue;
            names.emplace_back(line.substr(0, eq));
            sources.environment->insert_or_assign(names.back(), std::string(line.substr(eq + 1)));
        }
    }
    if (parts.size() > 3)
        for (const auto line : split(parts[3], '\n', static_cast<std::size_t>(-1))) sources.args.emplace_back(line);

    framework::config::Config config;
    try {
        config = framework::config::Config::load(sources);
    } catch (const framework::config::ConfigError&) {
        return 0;
    }
    std::vector<std::string> keys = config.known_keys();
    keys.insert(keys.end(), names.begin(), names.end());
    if (keys.size() > 64) keys.resize(64);
    for (const auto& key : keys) ask(config, key);
    return 0;
}
