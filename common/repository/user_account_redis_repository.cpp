#include "common/repository/user_account_redis_repository.hpp"

#include "common/helpers/request_helper.hpp"
#include "framework/log/log.hpp"

#include <array>

namespace common::repository {

namespace {

const framework::log::Logger& logger() {
    static const auto log =
        framework::log::get("com.ostrevo.common.infraestructure.repository.UserAccountRedisRepository");
    return log;
}

// Also forms part of the key in sidKey, so a change to the text for an absent sid changes a Redis
// key as well as the log lines.
std::string shown(std::optional<std::string_view> sid) { return sid ? std::string(*sid) : std::string("null"); }

// sidKey(sid) as the pieces of one argument, without a copy of the sid.
struct SidKey {
    std::array<std::string_view, 3> parts;
    explicit SidKey(std::optional<std::string_view> sid)
        : parts{UserAccountRedisRepository::kAllIdsKey, ":sid:", sid ? *sid : "null"} {}
    framework::redis::Arg arg() const noexcept { return framework::redis::Arg::pieces(parts); }
};

}  // namespace

// Id "42" gives "GetAccountsUserDataRedis:42"; saveEntry and update add ":idx" to this for the
// tracking set.
std::string UserAccountRedisRepository::hashKey(std::string_view id) {
    return std::string(kAllIdsKey) + ":" + std::string(id);
}

std::string UserAccountRedisRepository::sidKey(std::optional<std::string_view> sid) {
    return SidKey(sid).arg().joined();
}

std::string UserAccountRedisRepository::drawId() { return helpers::RequestHelper::generateNumericUUID(); }

std::int64_t UserAccountRedisRepository::saveTtl(std::int64_t ttlSeconds) {
    if (ttlSeconds >= 1) return ttlSeconds;
    framework::log::warn(logger(), [&] {
        return "TTL invalido o no especificado (" + std::to_string(ttlSeconds) +
               "). Se usara el valor por defecto: " + std::to_string(kDefaultTtlSeconds) + " segundos.";
    });
    return kDefaultTtlSeconds;
}

void UserAccountRedisRepository::saveEntry(std::optional<std::string_view> sid, const std::string& id,
                                           const std::vector<std::string_view>& json, std::int64_t ttlSeconds) const {
    const std::string hash = hashKey(id);
    framework::log::info(logger(), [&] { return "Guardando datos en Redis con hashKey: " + hash; });
    if (!sid) throw framework::MissingValueError("El sid es obligatorio para guardar datos en Redis");

    const SidKey sidSet(sid);
    const std::string tracking = hash + ":idx";
    const std::string ttl = std::to_string(ttlSeconds);
    redis_.transaction({
        {"HSET", hash, "_class", kClassMarker, "id", id, "sid", *sid, "data", framework::redis::Arg::pieces(json)},
        {"SADD", sidSet.arg(), id},
        {"SADD", kAllIdsKey, id},
        {"SADD", tracking, sidSet.arg()},
        {"EXPIRE", hash, ttl},
        {"EXPIRE", sidSet.arg(), ttl},
        {"EXPIRE", tracking, ttl},
    });
    framework::log::info(logger(), [&] { return "Datos guardados exitosamente para el sid: " + std::string(*sid); });
}

std::vector<std::string> UserAccountRedisRepository::members(framework::redis::Arg sidSetKey) const {
    framework::redis::Reply reply = redis_.command({"SMEMBERS", sidSetKey});
    std::vector<std::string> ids;
    ids.reserve(reply.elements.size());
    for (framework::redis::Reply& element : reply.elements) {
        if (auto text = std::move(element).string()) ids.push_back(std::move(*text));
    }
    return ids;
}

void UserAccountRedisRepository::saveOrUpdate(std::optional<std::string_view> sid,
                                              const std::vector<model::redis::UserAccountRedis>& list,
                                              std::int64_t ttlSeconds) const {
    if (members(SidKey(sid).arg()).empty()) {
        framework::log::info(logger(), [&] {
            return "No se encontro una entrada para el sid: " + shown(sid) + ". Se procedera a crear una nueva.";
        });
        save(sid, list, ttlSeconds);
    } else {
        framework::log::info(logger(), [&] {
            return "Se encontro una entrada existente para el sid: " + shown(sid) + ". Se procedera a actualizarla.";
        });
        update(sid, list, ttlSeconds);
    }
}

void UserAccountRedisRepository::update(std::optional<std::string_view> sid,
                                        const std::vector<model::redis::UserAccountRedis>& list,
                                        std::int64_t ttlSeconds) const {
    const SidKey sidSet(sid);
    const std::vector<std::string> ids = members(sidSet.arg());
    if (ids.empty()) {
        framework::log::warn(logger(), [&] {
            return "No se encontro ninguna entrada para actualizar con el sid: " + shown(sid) +
                   ". La operacion sera ignorada.";
        });
        return;
    }
    const std::string& id = ids.front();
    framework::log::info(logger(), [&] { return "Entrada encontrada para actualizar. ID: " + id; });
    if (ttlSeconds < 1) ttlSeconds = kDefaultTtlSeconds;
    const framework::json::PieceText json = writeJson(list, "Error serializando los datos para actualizar en Redis");
    const std::vector<std::string_view> data = json.pieces();

    const std::string hash = hashKey(id);
    const std::string ttl = std::to_string(ttlSeconds);
    // Only `data` changes; the set of all ids is not touched.
    redis_.transaction({
        {"HSET", hash, "data", framework::redis::Arg::pieces(data)},
        {"EXPIRE", hash, ttl},
        {"EXPIRE", sidSet.arg(), ttl},
        {"EXPIRE", hash + ":idx", ttl},
    });
    framework::log::info(logger(), [&] { return "El campo 'data' del hash " + hash + " ha sido actualizado."; });
    framework::log::info(logger(), [&] {
        return "TTL refrescado a " + ttl + " segundos para las claves asociadas al sid: " + shown(sid);
    });
}

}  // namespace common::repository
