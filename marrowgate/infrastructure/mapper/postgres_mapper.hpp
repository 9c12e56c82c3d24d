#pragma once
// An application's configuration between the data model's form and the
// configuration cache's form. The two correspond member for member.
#include "common/model/postgres/customer_account_postgres_config.hpp"
#include "marrowgate/domain/model/app_configuration.hpp"

#include <optional>

namespace marrowgate::infrastructure::mapper {

namespace PostgresMapper {
// appId travels in both directions. `validationRules` and `aliases` are
// carried as they are; the item map is rebuilt with each item converted.
// An item entry without value: framework::MissingValueError.
common::model::postgres::CustomerAccountPostgresConfig mapToCommon(
    const domain::model::AppConfiguration& configuration);
std::optional<common::model::postgres::CustomerAccountPostgresConfig> mapToCommon(
    const std::optional<domain::model::AppConfiguration>& configuration);

domain::model::AppConfiguration mapToApp(const common::model::postgres::CustomerAccountPostgresConfig& configuration);
std::optional<domain::model::AppConfiguration> mapToApp(
    const std::optional<common::model::postgres::CustomerAccountPostgresConfig>& configuration);

std::optional<common::model::postgres::CustomerAccountConfiguration> mapConfigurationToCommon(
    const std::optional<domain::model::Configuration>& block);
std::optional<domain::model::Configuration> mapConfigurationToApp(
    const std::optional<common::model::postgres::CustomerAccountConfiguration>& block);

common::model::postgres::CustomerAccountJsonConfig mapConfigItemToCommon(const domain::model::ConfigItem& item);
domain::model::ConfigItem mapConfigItemToApp(const common::model::postgres::CustomerAccountJsonConfig& item);
}  // namespace PostgresMapper

}  // namespace marrowgate::infrastructure::mapper
