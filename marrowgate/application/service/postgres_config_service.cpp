/*
 * Reads and writes application configurations in Redis, converting between the domain model and
 * the stored form with PostgresMapper. Both operations are noexcept: each runs its logging,
 * mapping and repository call inside one try block and logs what derives from std::exception,
 * while anything else is dropped silently. A caller of findByName therefore can't tell a failure
 * from a miss except through the log, and savePostgresConfig gives no sign of failure at all.
 */
#include "marrowgate/application/service/postgres_config_service.hpp"

#include "marrowgate/application/error_form.hpp"
#include "marrowgate/infrastructure/mapper/postgres_mapper.hpp"

#include "common/helpers/logger_helper.hpp"

#include "framework/log/log.hpp"

namespace marrowgate::application::service {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.service.PostgresConfigService");
    return log;
}

namespace lh = common::helpers::LoggerHelper;
namespace mapper = infrastructure::mapper;

// For log text only: an absent name prints as "null", the same as a name spelled that way.
std::string shown(const std::optional<std::string>& name) { return name ? *name : std::string("null"); }

// The view points into the caller's string, so `name` must stay alive and unchanged while the
// repository uses it. An absent name stays absent and does not become an empty one.
std::optional<std::string_view> asView(const std::optional<std::string>& name) {
    return name ? std::optional<std::string_view>(*name) : std::nullopt;
}

}  // namespace

std::optional<domain::model::AppConfiguration> PostgresConfigService::findByName(
    const std::optional<std::string>& name, const std::string& requestId) const noexcept {
    const auto& log = logger();
    try {
        framework::log::info(log, [&] {
            return lh::buildInfoPrivateRequest(requestId, "Buscando configuracion en Redis. Clave: " + shown(name));
        });
        auto cached = repository_.findByName(asView(name));
        if (!cached) {
            framework::log::info(
                log, [&] { return lh::buildInfoPrivateRequest(requestId, "Cache miss para clave: " + shown(name)); });
            return std::nullopt;
        }
        framework::log::info(
            log, [&] { return lh::buildInfoPrivateRequest(requestId, "Cache hit para clave: " + shown(name)); });
        // Mapping stays inside the try, so an entry that was found but can't be mapped also ends
        // as an empty result, after the hit line has been logged.
        return mapper::PostgresMapper::mapToApp(*cached);
    } catch (const std::exception& e) {
        // Building or writing the error line may throw too; without this inner try that exception
        // would leave a noexcept function and terminate the process.
        try {
            framework::log::error(
                log, lh::buildError(errorForm, requestId, "Error al intentar leer configuracion de postgres en Redis"),
                e);
        } catch (...) {
        }
    } catch (...) {
    }
    // Reached only after a caught exception; the caller then carries on as after a miss.
    return std::nullopt;
}

void PostgresConfigService::savePostgresConfig(const std::optional<std::string>& name,
                                               const domain::model::AppConfiguration& config, std::int64_t ttlSeconds,
                                               const std::string& requestId) const noexcept {
    const auto& log = logger();
    try {
        framework::log::info(log, [&] {
            return lh::buildInfoPrivateRequest(requestId, "Iniciando guardado de configuracion postgres en Redis",
                                               config.to_text());
        });
        // The arguments are evaluated before the call, so a mapping that throws leaves the cache
        // untouched.
        repository_.save(asView(name), mapper::PostgresMapper::mapToCommon(config), ttlSeconds);
        framework::log::info(log, [&] {
            return lh::buildInfoPrivateRequest(requestId, "Guardado exitoso en Redis. Clave: " + shown(name));
        });
    } catch (const std::exception& e) {
        // Guards the error line for the same reason as in findByName.
        try {
            framework::log::error(
                log,
                lh::buildError(errorForm, requestId, "Error al intentar guardar configuracion de postgres en Redis"),
                e);
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace marrowgate::application::service
