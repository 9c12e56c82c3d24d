#include "marrowgate/infrastructure/repository/app_config_repository_adapter.hpp"

#include "framework/failures.hpp"
#include "framework/json/json.hpp"
#include "framework/json/utf8.hpp"

#include <charconv>
#include <cstdint>

namespace marrowgate::infrastructure::repository {

namespace {

using Cell = std::optional<std::string>;

std::int64_t readInt64(const Cell& cell) {
    if (!cell) return 0;
    std::int64_t value = 0;
    const auto* end = cell->data() + cell->size();
    const auto [ptr, ec] = std::from_chars(cell->data(), end, value);
    // Both tests are needed: from_chars stops at the first unfit character, so "42x" reads 42
    // without an error but leaves ptr short of the end. An empty cell or a number beyond 64 bits
    // is caught by ec.
    if (ec != std::errc() || ptr != end) {
        throw framework::InvalidArgumentError("id_appconfig no es un entero: " + *cell);
    }
    return value;
}

bool readBool(const Cell& cell) {
    if (!cell) return false;
    // PostgreSQL writes booleans as t and f in text form. Other spellings, such as "TRUE", are
    // refused rather than taken as false.
    if (*cell == "t" || *cell == "true") return true;
    if (*cell == "f" || *cell == "false") return false;
    throw framework::InvalidArgumentError("encryption_data no es un booleano: " + *cell);
}

}  // namespace

std::optional<domain::model::AppConfiguration> AppConfigRepositoryAdapter::findConfigByAppName(
    const std::string& appName) {
    // The pool's sessions speak UTF-8: a name that is not can be neither
    // stored nor found, and the server would refuse it as a value.
    if (!framework::utf8::valid(appName)) return std::nullopt;
    try {
        // The lease goes back to the pool on every way out.
        auto result = pool_.acquire().query(kStatement, {appName});
        if (result.empty()) return std::nullopt;
        domain::model::AppConfiguration config;
        config.appId = readInt64(result.at(0, "id_appconfig"));
        config.appName = result.at(0, "app_name");
        config.apiName = result.at(0, "api_name");
        config.type = result.at(0, "type");
        config.event = result.at(0, "event");
        config.encryptionData = readBool(result.at(0, "encryption_data"));
        if (const auto& block = result.at(0, "configuration")) {
            config.configuration = framework::json::read<domain::model::Configuration>(*block);
        }
        return config;
    } catch (const std::exception&) {
        throw framework::GeneralError("Error al llamar a get_application_config", std::current_exception());
    }
}

}  // namespace marrowgate::infrastructure::repository
