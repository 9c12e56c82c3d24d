#include "framework/config/config.hpp"
#include "framework/pg/pg.hpp"
#include "framework/redis/redis.hpp"

#include <gtest/gtest.h>

namespace {

using framework::config::Config;
using framework::config::Problems;
using namespace std::chrono_literals;

TEST(StoreSettings, PoolSettingsAsOperatorsWriteThem) {
    const Config config = Config::of({
        {"quarkus.datasource.jdbc.url", "jdbc:postgresql://db:5433/apiost001"},
        {"quarkus.datasource.username", "app"},
        {"quarkus.datasource.password", "pw"},
        {"quarkus.datasource.jdbc.min-size", "4"},
        {"quarkus.datasource.jdbc.max-size", "10"},
        {"quarkus.datasource.jdbc.initial-size", "4"},
        {"quarkus.datasource.jdbc.acquisition-timeout", "8s"},
        {"quarkus.datasource.jdbc.idle-removal-interval", "30s"},
        {"quarkus.datasource.jdbc.max-lifetime", "30m"},
        {"quarkus.datasource.jdbc.background-validation-interval", "30s"},
        {"quarkus.datasource.jdbc.validation-query", "SELECT 1"},
        {"quarkus.redis.hosts", "redis://cache:6379"},
        {"quarkus.redis.timeout", "3S"},
        {"quarkus.redis.max-pool-size", "32"},
        {"quarkus.redis.max-pool-waiting", "100"},
    });
    Problems problems;
    auto pg = framework::pg::pg_options(config, problems);
    auto redis = framework::redis::redis_options(config, problems);
    EXPECT_FALSE(problems.any());
    EXPECT_EQ(pg.jdbc_url, "jdbc:postgresql://db:5433/apiost001");
    EXPECT_EQ(pg.username, "app");
    EXPECT_EQ(pg.password, "pw");
    EXPECT_EQ(pg.min_size, 4u);
    EXPECT_EQ(pg.max_size, 10u);
    EXPECT_EQ(pg.initial_size, 4u);
    EXPECT_EQ(pg.acquisition_timeout, 8s);
    EXPECT_EQ(pg.idle_removal_interval, 30s);
    EXPECT_EQ(pg.max_lifetime, 30min);
    EXPECT_EQ(pg.background_validation_interval, 30s);
    EXPECT_EQ(pg.validation_query, "SELECT 1");
    EXPECT_EQ(redis.hosts, "redis://cache:6379");
    EXPECT_EQ(redis.password, std::nullopt);
    EXPECT_EQ(redis.timeout, 3s);
    EXPECT_EQ(redis.max_pool_size, 32u);
    EXPECT_EQ(redis.max_pool_waiting, 100u);
}

TEST(StoreSettings, MissingUrlsAndMalformedValuesAreReportedTogether) {
    const Config config = Config::of({
        {"quarkus.datasource.jdbc.max-size", "ten"},
        {"quarkus.datasource.jdbc.min-size", "-1"},
        {"quarkus.redis.timeout", "soon"},
    });
    Problems problems;
    auto pg = framework::pg::pg_options(config, problems);
    auto redis = framework::redis::redis_options(config, problems);
    std::string all;
    for (const auto& line : problems.lines()) all += line + "\n";
    for (const char* key : {"quarkus.datasource.jdbc.url", "quarkus.datasource.jdbc.max-size",
                            "quarkus.datasource.jdbc.min-size", "quarkus.redis.hosts", "quarkus.redis.timeout"})
        EXPECT_NE(all.find(key), std::string::npos) << key << " not in\n" << all;
    EXPECT_EQ(pg.max_size, 10u);  // defaults kept
    EXPECT_EQ(pg.min_size, 4u);
    EXPECT_EQ(redis.timeout, 3s);
}

TEST(StoreSettings, UnusableUrlsJoinTheReportWithoutTheirSecrets) {
    const Config config = Config::of({
        {"quarkus.datasource.jdbc.url", "jdbc:mysql://db:3306/apiost001"},
        {"quarkus.redis.hosts", "http://user:s3cr3t@cache:6379"},
    });
    Problems problems;
    (void)framework::pg::pg_options(config, problems);
    (void)framework::redis::redis_options(config, problems);
    ASSERT_EQ(problems.lines().size(), 2u);
    EXPECT_NE(problems.lines()[0].find("quarkus.datasource.jdbc.url"), std::string::npos) << problems.lines()[0];
    EXPECT_NE(problems.lines()[1].find("quarkus.redis.hosts"), std::string::npos) << problems.lines()[1];
    EXPECT_EQ(problems.lines()[1].find("s3cr3t"), std::string::npos) << problems.lines()[1];
}

TEST(StoreSettings, UrlSecretsNeverJoinTheReport) {
    // Each URL is refused (bad port, database number or scheme) and holds "Attack" as a secret.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"quarkus.datasource.jdbc.url", "jdbc:postgresql://db:port/x?password=Attack1"},
        {"quarkus.datasource.jdbc.url", "jdbc:postgresql://db:port/x?user=u&PassWord=Attack1&ssl=true"},
        {"quarkus.datasource.jdbc.url", "jdbc:postgresql://db:port/x?pass%77ord=Attack1"},
        {"quarkus.datasource.jdbc.url", "jdbc:postgresql://app:Attack1@db:99999/x"},
        {"quarkus.datasource.jdbc.url", "jdbc:postgresql://app:Attack/1@db/x"},
        {"quarkus.datasource.jdbc.url", "jdbc:postgresql://app:Attack%40x@db:bad/x"},
        {"quarkus.redis.hosts", "redis://u:Attack1@cache:6379/x"},
        {"quarkus.redis.hosts", "redis://cache:6379/x?password=Attack1"},
    };
    for (const auto& [key, url] : cases) {
        SCOPED_TRACE(url);
        framework::config::Map values{{"quarkus.datasource.jdbc.url", "jdbc:postgresql://db/x"},
                                      {"quarkus.redis.hosts", "redis://cache"}};
        values[key] = url;
        Problems problems;
        (void)framework::pg::pg_options(Config::of(values), problems);
        (void)framework::redis::redis_options(Config::of(values), problems);
        ASSERT_EQ(problems.lines().size(), 1u);
        const auto& line = problems.lines()[0];
        EXPECT_NE(line.find(key), std::string::npos) << line;
        EXPECT_EQ(line.find("Attack"), std::string::npos) << line;
        EXPECT_NE(line.find("***"), std::string::npos) << line;
    }
}

}  // namespace
