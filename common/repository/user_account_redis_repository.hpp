#pragma once
// Account-list cache. Key layout, read by other programs of the bank:
//   "GetAccountsUserDataRedis:" + id        hash: _class, id, sid, data (the list as JSON)
//   "GetAccountsUserDataRedis:sid:" + sid   set of the entry ids of that sid
//   "GetAccountsUserDataRedis:" + id + ":idx"  set holding the sid set's key
//   "GetAccountsUserDataRedis"              set of every id ever written, never expires
// Each write of an entry is one MULTI/EXEC transaction, so a failure cannot
// leave a hash of clear account numbers without its expiry.
#include "common/model/redis/user_account_redis.hpp"
#include "framework/failures.hpp"
#include "framework/json/json.hpp"
#include "framework/redis/redis.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common::repository {

class UserAccountRedisRepository {
public:
    static constexpr std::int64_t kDefaultTtlSeconds = 300;

    // The client (the Redis pool, or a test's stand-in) must outlive the repository.
    explicit UserAccountRedisRepository(framework::redis::RedisClient& redis) : redis_(redis) {}

    // Creates a new entry for sid holding `data` as JSON. A JSON writing failure:
    // framework::GeneralError("Error serializando los datos para guardar en
    // Redis") before any command; an absent sid: framework::MissingValueError
    // before any command. Redis failures pass unchanged.
    template <class T>
    void save(std::optional<std::string_view> sid, const T& data, std::int64_t ttlSeconds) const {
        saveJson(sid, ttlSeconds,
                 [&] { return writeJson(data, "Error serializando los datos para guardar en Redis"); });
    }

    // Creates the sid's entry, or rewrites the list of the one it has.
    void saveOrUpdate(std::optional<std::string_view> sid, const std::vector<model::redis::UserAccountRedis>& list,
                      std::int64_t ttlSeconds = kDefaultTtlSeconds) const;

    // Rewrites `data` of the sid's first entry and restarts the three expiries;
    // without an entry it logs a warning and writes nothing. A JSON writing
    // failure: framework::GeneralError("Error serializando los datos para
    // actualizar en Redis").
    void update(std::optional<std::string_view> sid, const std::vector<model::redis::UserAccountRedis>& list,
                std::int64_t ttlSeconds) const;

    static constexpr std::string_view kClassMarker = "com.ostrevo.redis.GetAccountsUserDataRedis";
    static constexpr std::string_view kAllIdsKey = "GetAccountsUserDataRedis";
    static std::string hashKey(std::string_view id);
    static std::string sidKey(std::optional<std::string_view> sid);

private:
    // The JSON as pieces that view the large texts of `data` (a session
    // reference may be megabytes, and is in every record): nothing is joined
    // on its way to Redis.
    template <class T>
    static framework::json::PieceText writeJson(const T& data, const char* failure) {
        try {
            return framework::json::write_pieces(data);
        } catch (const framework::json::JsonError&) {
            throw framework::GeneralError(failure, std::current_exception());
        }
    }

    template <class Produce>
    void saveJson(std::optional<std::string_view> sid, std::int64_t ttlSeconds, Produce&& produce) const {
        std::string id = drawId();
        ttlSeconds = saveTtl(ttlSeconds);
        const framework::json::PieceText json = produce();
        saveEntry(sid, id, json.pieces(), ttlSeconds);
    }

    static std::string drawId();
    static std::int64_t saveTtl(std::int64_t ttlSeconds);  // logs the replacement of a bad ttl
    void saveEntry(std::optional<std::string_view> sid, const std::string& id,
                   const std::vector<std::string_view>& json, std::int64_t ttlSeconds) const;
    std::vector<std::string> members(framework::redis::Arg sidSetKey) const;

    framework::redis::RedisClient& redis_;
};

}  // namespace common::repository
