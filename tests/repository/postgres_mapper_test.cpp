// Configuration between the data model's form and the cache's form.
#include "marrowgate/infrastructure/mapper/postgres_mapper.hpp"
#include "framework/failures.hpp"
#include "framework/json/json.hpp"

#include <gtest/gtest.h>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

namespace {

using common::model::postgres::CustomerAccountJsonConfig;
using common::model::postgres::CustomerAccountPostgresConfig;
using marrowgate::domain::model::AppConfiguration;
using marrowgate::domain::model::ConfigItem;
using marrowgate::domain::model::Configuration;
namespace PostgresMapper = marrowgate::infrastructure::mapper::PostgresMapper;

// Every text member set to a value of its own, so a member copied into
// another one shows.
ConfigItem distinctItem() {
    ConfigItem item;
    item.cacheable = true;
    int n = 0;
    boost::mp11::mp_for_each<boost::describe::describe_members<ConfigItem, boost::describe::mod_public>>([&](auto d) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(item.*d.pointer)>, std::optional<std::string>>) {
            item.*d.pointer = std::string(d.name) + "-" + std::to_string(n++);
        }
    });
    EXPECT_EQ(n, 17);
    return item;
}

AppConfiguration sample() {
    Configuration block;
    block.validationRules = {{"serviceStatus", true}, {"otp", std::nullopt}, {"userLogin", false}};
    block.aliases = {{"a", "all"}, {"b", std::nullopt}};
    block.configuration.emplace();
    block.configuration->insert_or_assign("all", distinctItem());
    block.configuration->insert_or_assign("empty", ConfigItem{});
    AppConfiguration config;
    config.appId = 42;
    config.appName = "BANCA_MOVIL";
    config.apiName = "accounts";
    config.type = "T";
    config.event = "E";
    config.encryptionData = true;
    config.configuration = block;
    return config;
}

TEST(PostgresMapper, CachedFormCarriesEveryMemberAndComesBackEqual) {
    const AppConfiguration source = sample();
    const CustomerAccountPostgresConfig cached = PostgresMapper::mapToCommon(source);

    EXPECT_EQ(cached.appId, 42);
    EXPECT_EQ(cached.appName, "BANCA_MOVIL");
    EXPECT_EQ(cached.apiName, "accounts");
    EXPECT_EQ(cached.type, "T");
    EXPECT_EQ(cached.event, "E");
    EXPECT_TRUE(cached.encryptionData);
    // Same member names and values on the wire: the item is copied name for name.
    EXPECT_EQ(framework::json::write(cached.configuration->configuration->at("all")),
              framework::json::write(source.configuration->configuration->at("all")));
    EXPECT_EQ(framework::json::write(cached.configuration->validationRules),
              R"({"serviceStatus":true,"otp":null,"userLogin":false})");
    EXPECT_EQ(framework::json::write(cached.configuration->aliases), R"({"a":"all","b":null})");

    const AppConfiguration back = PostgresMapper::mapToApp(cached);
    EXPECT_EQ(back.to_text(), source.to_text());  // appId included
    EXPECT_EQ(back.appId, 42);
    EXPECT_EQ(framework::json::write(back), framework::json::write(source));
    EXPECT_TRUE(back.configuration->configuration->at("all")->cacheable);
    EXPECT_FALSE(back.configuration->configuration->at("empty")->cacheable);
}

TEST(PostgresMapper, AbsentPartsStayAbsentAndEmptyStaysEmpty) {
    EXPECT_FALSE(PostgresMapper::mapToCommon(std::optional<AppConfiguration>()));
    EXPECT_FALSE(PostgresMapper::mapToApp(std::optional<CustomerAccountPostgresConfig>()));

    AppConfiguration noBlock;
    noBlock.appName = "X";
    EXPECT_FALSE(PostgresMapper::mapToCommon(noBlock).configuration);
    EXPECT_FALSE(PostgresMapper::mapToApp(PostgresMapper::mapToCommon(noBlock)).configuration);
    EXPECT_FALSE(PostgresMapper::mapToCommon(noBlock).appId);

    AppConfiguration emptyItems;
    emptyItems.configuration = Configuration{};
    emptyItems.configuration->configuration.emplace();
    const auto cached = PostgresMapper::mapToCommon(emptyItems);
    ASSERT_TRUE(cached.configuration);
    ASSERT_TRUE(cached.configuration->configuration);
    EXPECT_TRUE(cached.configuration->configuration->empty());
    EXPECT_FALSE(cached.configuration->validationRules);
    EXPECT_FALSE(cached.configuration->aliases);

    AppConfiguration noItems;
    noItems.configuration = Configuration{};
    EXPECT_FALSE(PostgresMapper::mapToCommon(noItems).configuration->configuration);
    EXPECT_FALSE(PostgresMapper::mapToApp(PostgresMapper::mapToCommon(noItems)).configuration->configuration);
}

TEST(PostgresMapper, AnItemWithoutValueFailsTheWholeConversion) {
    AppConfiguration config = sample();
    config.configuration->configuration->insert_or_assign("all", std::nullopt);
    EXPECT_THROW(PostgresMapper::mapToCommon(config), framework::MissingValueError);

    CustomerAccountPostgresConfig cached = PostgresMapper::mapToCommon(sample());
    cached.configuration->configuration->insert_or_assign("other", std::nullopt);
    EXPECT_THROW(PostgresMapper::mapToApp(cached), framework::MissingValueError);
}

TEST(PostgresMapper, ItemCopiesAllEighteenMembers) {
    CustomerAccountJsonConfig cached = PostgresMapper::mapConfigItemToCommon(distinctItem());
    EXPECT_TRUE(cached.cacheable);
    EXPECT_EQ(cached.operator_, distinctItem().operator_);
    EXPECT_EQ(cached.statusOperationRestriction, distinctItem().statusOperationRestriction);
    EXPECT_EQ(framework::json::write(PostgresMapper::mapConfigItemToApp(cached)),
              framework::json::write(distinctItem()));
}

}  // namespace
