#include "common/repository/postgres_redis_repository.hpp"

#include "framework/failures.hpp"
#include "framework/json/json.hpp"
#include "framework/log/log.hpp"

#include <exception>

namespace common::repository {

namespace {

constexpr std::int64_t kDefaultTtlSeconds = 300;

// The static local is set up on the first call, once even when several threads arrive together.
const framework::log::Logger& logger() {
    static const auto log =
        framework::log::get("com.ostrevo.common.infraestructure.repository.PostgresRedisRepository");
    return log;
}

}  // namespace

std::string PostgresRedisRepository::key(std::optional<std::string_view> name) {
    std::string key = "PostgreConfig:";
    // An absent name and the name "null" therefore share one entry.
    key += name ? *name : std::string_view("null");
    return key;
}

std::optional<model::postgres::CustomerAccountPostgresConfig> PostgresRedisRepository::findByName(
    std::optional<std::string_view> name) const {
    const std::optional<std::string> text = redis_.command({"GET", key(name)}).string();
    if (!text) return std::nullopt;

    std::optional<model::postgres::CustomerAccountPostgresConfig> config;
    try {
        config = framework::json::read<std::optional<model::postgres::CustomerAccountPostgresConfig>>(*text);
    } catch (const framework::json::JsonError&) {
        throw framework::GeneralError("Error deserializando PostgreConfig desde Redis", std::current_exception());
    }
    // A stored JSON null is not a miss: the entry exists but holds no record.
    if (!config) throw framework::MissingValueError("La configuracion almacenada en Redis es null");
    return config;
}

void PostgresRedisRepository::save(std::optional<std::string_view> name,
                                   const model::postgres::CustomerAccountPostgresConfig& config,
                                   std::int64_t ttlSeconds) const {
    if (ttlSeconds < 1) ttlSeconds = kDefaultTtlSeconds;
    const std::string entryKey = key(name);
    std::string json;
    try {
        json = framework::json::write(config);
    } catch (const framework::json::JsonError&) {
        throw framework::GeneralError("Error serializando PostgreConfig para guardar en Redis",
                                      std::current_exception());
    }
    redis_.command({"SET", entryKey, json, "EX", std::to_string(ttlSeconds)});
    framework::log::info(logger(), [&] { return "Configuracion guardada/actualizada en Redis. Clave: " + entryKey; });
}

}  // namespace common::repository
