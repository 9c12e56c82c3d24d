#pragma once
// Application configurations from PostgreSQL, through the database function
// get_application_config(text). Logs nothing; every failure becomes
// framework::GeneralError("Error al llamar a get_application_config") with
// the failure as its cause.
// Shared by all worker threads; holds only a reference to the pool, which
// outlives it. Each call takes its own connection from the pool.
#include "marrowgate/application/port/output/output_ports.hpp"

#include "framework/pg/pg.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::repository {

class AppConfigRepositoryAdapter final : public application::port::output::AppConfigRepository {
public:
    static constexpr const char* kStatement = "SELECT * FROM get_application_config($1)";

    explicit AppConfigRepositoryAdapter(framework::pg::PgPool& pool) : pool_(pool) {}

    // The first row's configuration; further rows are not read. A name that
    // is not UTF-8 is not found, without asking the database.
    std::optional<domain::model::AppConfiguration> findConfigByAppName(const std::string& appName) override;

private:
    framework::pg::PgPool& pool_;
};

}  // namespace marrowgate::infrastructure::repository
