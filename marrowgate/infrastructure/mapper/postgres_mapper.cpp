/*
 * Converts configuration trees in both directions through mirrored pairs of functions, working
 * from the outside in: application, optional block, item map, item. The outer levels are copied by
 * named member, while items are matched by reflection over their described members. Absence is
 * kept for the application, the block and the map, but an entry inside the map must have a value.
 */
#include "marrowgate/infrastructure/mapper/postgres_mapper.hpp"

#include "framework/failures.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <string>

namespace marrowgate::infrastructure::mapper {

namespace {

using common::model::postgres::CustomerAccountConfiguration;
using common::model::postgres::CustomerAccountJsonConfig;
using common::model::postgres::CustomerAccountPostgresConfig;
using domain::model::AppConfiguration;
using domain::model::ConfigItem;
using domain::model::Configuration;

// Copies every member that both records declare under the same name.
template <class To, class From>
void copySameNamed(To& to, const From& from) {
    using FromMembers = boost::describe::describe_members<From, boost::describe::mod_public>;
    using ToMembers = boost::describe::describe_members<To, boost::describe::mod_public>;
    // The two loops try each source member against each target member. A source member that finds
    // no partner is dropped without any error.
    boost::mp11::mp_for_each<FromMembers>([&](auto source) {
        boost::mp11::mp_for_each<ToMembers>([&](auto target) {
            using S = std::remove_cvref_t<decltype(from.*source.pointer)>;
            using T = std::remove_cvref_t<decltype(to.*target.pointer)>;
            // This has to be decided at compile time, because the assignment need not compile for
            // a pair of different types. As a consequence, members with equal names but different
            // types are not copied, so a type changed in one record must be changed in the other
            // too.
            if constexpr (std::is_same_v<S, T>) {
                if (std::string_view(source.name) == target.name) to.*target.pointer = from.*source.pointer;
            }
        });
    });
}

// ToItem is named by the caller and the rest is deduced. The converter receives the item itself,
// not the optional around it.
template <class ToItem, class FromMap, class Convert>
auto rebuildItems(const FromMap& items, Convert convert) {
    framework::LinkedMap<std::string, std::optional<ToItem>> rebuilt;
    rebuilt.reserve(items.size());
    for (const auto& [name, item] : items) {
        // Must precede the dereference below. Throwing here discards the entries rebuilt so far.
        if (!item) throw framework::MissingValueError("La configuracion '" + name + "' no tiene valor");
        rebuilt.insert_or_assign(name, convert(*item));
    }
    return rebuilt;
}

}  // namespace

CustomerAccountJsonConfig PostgresMapper::mapConfigItemToCommon(const ConfigItem& item) {
    // Members without a partner of the same name and type keep the value they get here.
    CustomerAccountJsonConfig converted;
    copySameNamed(converted, item);
    return converted;
}

ConfigItem PostgresMapper::mapConfigItemToApp(const CustomerAccountJsonConfig& item) {
    ConfigItem converted;
    copySameNamed(converted, item);
    return converted;
}

std::optional<CustomerAccountConfiguration> PostgresMapper::mapConfigurationToCommon(
    const std::optional<Configuration>& block) {
    if (!block) return std::nullopt;
    CustomerAccountConfiguration converted{.validationRules = block->validationRules, .aliases = block->aliases};
    // An absent map stays absent while an empty one becomes an empty map, so the two remain
    // distinguishable.
    if (block->configuration) {
        converted.configuration = rebuildItems<CustomerAccountJsonConfig>(*block->configuration, mapConfigItemToCommon);
    }
    return converted;
}

std::optional<Configuration> PostgresMapper::mapConfigurationToApp(
    const std::optional<CustomerAccountConfiguration>& block) {
    if (!block) return std::nullopt;
    Configuration converted{.validationRules = block->validationRules, .aliases = block->aliases};
    if (block->configuration) {
        converted.configuration = rebuildItems<ConfigItem>(*block->configuration, mapConfigItemToApp);
    }
    return converted;
}

CustomerAccountPostgresConfig PostgresMapper::mapToCommon(const AppConfiguration& configuration) {
    // The nested configuration has a different type on each side, so it needs its own conversion;
    // copySameNamed would skip it.
    return CustomerAccountPostgresConfig{
        .appId = configuration.appId,
        .appName = configuration.appName,
        .apiName = configuration.apiName,
        .type = configuration.type,
        .event = configuration.event,
        .encryptionData = configuration.encryptionData,
        .configuration = mapConfigurationToCommon(configuration.configuration),
    };
}

std::optional<CustomerAccountPostgresConfig> PostgresMapper::mapToCommon(
    const std::optional<AppConfiguration>& configuration) {
    if (!configuration) return std::nullopt;
    // The dereferenced value matches the plain overload exactly, so this does not call itself.
    return mapToCommon(*configuration);
}

AppConfiguration PostgresMapper::mapToApp(const CustomerAccountPostgresConfig& configuration) {
    return AppConfiguration{
        .appId = configuration.appId,
        .appName = configuration.appName,
        .apiName = configuration.apiName,
        .type = configuration.type,
        .event = configuration.event,
        .encryptionData = configuration.encryptionData,
        .configuration = mapConfigurationToApp(configuration.configuration),
    };
}

std::optional<AppConfiguration> PostgresMapper::mapToApp(
    const std::optional<CustomerAccountPostgresConfig>& configuration) {
    if (!configuration) return std::nullopt;
    return mapToApp(*configuration);
}

}  // namespace marrowgate::infrastructure::mapper
