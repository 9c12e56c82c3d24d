// Configuration cache against a real Redis server.
#include "common/repository/postgres_redis_repository.hpp"
#include "framework/failures.hpp"
#include "framework/json/json.hpp"
#include "tests/repository/redis_fixture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using common::model::postgres::CustomerAccountConfiguration;
using common::model::postgres::CustomerAccountJsonConfig;
using common::model::postgres::CustomerAccountPostgresConfig;
using common::repository::PostgresRedisRepository;

constexpr std::string_view kCategory = "com.ostrevo.common.infraestructure.repository.PostgresRedisRepository";

CustomerAccountPostgresConfig sample() {
    CustomerAccountJsonConfig item;
    item.cacheable = true;
    item.bankCode = "0102";
    item.currencyCode = "VES";
    item.operator_ = "MOV";
    item.statusOperationRestriction = "N";
    CustomerAccountConfiguration block;
    block.validationRules = {{"serviceStatus", true}, {"userLogin", false}, {"otp", std::nullopt}};
    block.aliases = {{"cuentas", "all"}, {"vacio", std::nullopt}};
    block.configuration.emplace();
    block.configuration->insert_or_assign("all", item);
    block.configuration->insert_or_assign("nada", std::nullopt);
    CustomerAccountPostgresConfig config;
    config.appId = 9007199254740993;  // beyond a double's exact integers
    config.appName = "BANCA_MOVIL";
    config.apiName = "accounts";
    config.type = "MOBILE";
    config.event = "EVT01";
    config.encryptionData = true;
    config.configuration = block;
    return config;
}

class PostgresRedisRepositoryTest : public tests::cache::RedisTest {
protected:
    PostgresRedisRepository repository{*redis()};
};

TEST_F(PostgresRedisRepositoryTest, SavedEntryHasTheExactKeyTextAndLogLine) {
    repository.save("BANCA_MOVIL", sample(), 3600);

    EXPECT_EQ(keys(), std::vector<std::string>{"PostgreConfig:BANCA_MOVIL"});
    EXPECT_EQ(get("PostgreConfig:BANCA_MOVIL"),
              R"({"appId":9007199254740993,"appName":"BANCA_MOVIL","apiName":"accounts","type":"MOBILE",)"
              R"("event":"EVT01","encryptionData":true,"configuration":{"validationRules":{"serviceStatus":true,)"
              R"("userLogin":false,"otp":null},"aliases":{"cuentas":"all","vacio":null},"configuration":{"all":{)"
              R"("cacheable":true,"bankCode":"0102","currencyCode":"VES","status":null,"statusMe":null,)"
              R"("productCv":null,"product":null,"channel":null,"service":null,"operator":"MOV","phone":null,)"
              R"("affiliationStatus":null,"counterpartyAccount":null,"holder":null,"codProduct":null,)"
              R"("statusOperation":null,"statusRestriction":null,"statusOperationRestriction":"N"},"nada":null}}})");

    const auto written = lines(kCategory);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].level, spdlog::level::info);
    EXPECT_EQ(written[0].message, "Configuracion guardada/actualizada en Redis. Clave: PostgreConfig:BANCA_MOVIL");
}

TEST_F(PostgresRedisRepositoryTest, SavedRecordReadsBackMemberForMember) {
    repository.save("BANCA_MOVIL", sample(), 300);
    const auto back = repository.findByName("BANCA_MOVIL");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->appId, 9007199254740993);
    EXPECT_EQ(framework::json::write(*back), framework::json::write(sample()));
    const auto& items = *back->configuration->configuration;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items.at("nada").has_value());  // a null item stays null
    EXPECT_EQ(back->configuration->validationRules->at("otp"), std::nullopt);

    CustomerAccountPostgresConfig bare;
    bare.appName = "SIN_BLOQUE";
    repository.save("SIN_BLOQUE", bare, 300);
    const auto plain = repository.findByName("SIN_BLOQUE");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->configuration);
    EXPECT_FALSE(plain->appId);
    EXPECT_FALSE(plain->encryptionData);
}

TEST_F(PostgresRedisRepositoryTest, ExpiryIsTheCallersOrThreeHundredBelowOneSecond) {
    struct Case {
        std::int64_t given;
        std::int64_t stored;
    };
    for (const Case c :
         {Case{0, 300}, Case{-1, 300}, Case{INT64_MIN, 300}, Case{1, 1}, Case{300, 300}, Case{3600, 3600}}) {
        const std::string name = "APP" + std::to_string(c.given);
        repository.save(name, sample(), c.given);
        const std::int64_t left = ttl("PostgreConfig:" + name);
        EXPECT_LE(left, c.stored) << c.given;
        EXPECT_GE(left, c.stored - 1) << c.given;
    }
    // Saving again replaces the entry and restarts its expiry.
    redis()->command({"EXPIRE", "PostgreConfig:APP300", "5"});
    CustomerAccountPostgresConfig other;
    other.appName = "OTRA";
    repository.save("APP300", other, 300);
    EXPECT_GE(ttl("PostgreConfig:APP300"), 299);
    EXPECT_EQ(repository.findByName("APP300")->appName, "OTRA");
}

TEST_F(PostgresRedisRepositoryTest, MissOrExpiredEntryGivesNothingAndLogsNothing) {
    EXPECT_FALSE(repository.findByName("NUNCA"));
    repository.save("CORTA", sample(), 300);
    redis()->command({"PEXPIRE", "PostgreConfig:CORTA", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    capture_.clear();
    EXPECT_FALSE(repository.findByName("CORTA"));
    EXPECT_TRUE(lines(kCategory).empty());
}

TEST_F(PostgresRedisRepositoryTest, AbsentNameIsWrittenNull) {
    EXPECT_EQ(PostgresRedisRepository::key(std::nullopt), "PostgreConfig:null");
    repository.save(std::nullopt, sample(), 300);
    EXPECT_TRUE(get("PostgreConfig:null"));
    EXPECT_TRUE(repository.findByName(std::nullopt));
}

TEST_F(PostgresRedisRepositoryTest, StoredTextsThatStillRead) {
    redis()->command({"SET", "PostgreConfig:EXTRA",
                      R"({"appName":"EXTRA","nuevo":{"a":[1,2]},"configuration":{"configuration":{"x":{"otro":1}}}})"});
    const auto extra = repository.findByName("EXTRA");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->appName, "EXTRA");
    EXPECT_FALSE(extra->encryptionData);
    EXPECT_FALSE(extra->configuration->configuration->at("x")->cacheable);
    EXPECT_FALSE(extra->configuration->validationRules);

    redis()->command({"SET", "PostgreConfig:VACIO", "{}"});
    const auto empty = repository.findByName("VACIO");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->appName);
    EXPECT_FALSE(empty->encryptionData);
}

TEST_F(PostgresRedisRepositoryTest, UnreadableStoredTextIsAGeneralFailureWithCause) {
    const std::string bad[] = {
        "[]",
        "{",
        "\"texto\"",
        "42",
        "",
        "{\"appId\":\"abc\"}",
        "{\"encryptionData\":\"si\"}",
        "{\"configuration\":[]}",
        "{\"configuration\":{\"validationRules\":{\"a\":\"b\"}}}",
        "{\"appName\":\"\xff\"}",  // not UTF-8
    };
    for (const std::string& text : bad) {
        redis()->command({"SET", "PostgreConfig:MAL", text});
        try {
            repository.findByName("MAL");
            ADD_FAILURE() << "no failure for " << text;
        } catch (const framework::GeneralError& e) {
            EXPECT_STREQ(e.what(), "Error deserializando PostgreConfig desde Redis") << text;
            ASSERT_TRUE(e.cause()) << text;
            EXPECT_THROW(std::rethrow_exception(e.cause()), framework::json::JsonError) << text;
        }
    }
    EXPECT_TRUE(lines(kCategory).empty());
}

TEST_F(PostgresRedisRepositoryTest, StoredNullIsAMissingValueNotAMiss) {
    redis()->command({"SET", "PostgreConfig:NULO", "null"});
    EXPECT_THROW(repository.findByName("NULO"), framework::MissingValueError);
}

TEST_F(PostgresRedisRepositoryTest, RedisFailuresPassUnchanged) {
    redis()->command({"HSET", "PostgreConfig:HASH", "a", "b"});
    EXPECT_THROW(repository.findByName("HASH"), framework::redis::ReplyError);

    framework::redis::RedisPool nowhere(
        framework::redis::RedisOptions{.hosts = "redis://127.0.0.1:" + std::to_string(tests::support::closed_port()),
                                       .timeout = std::chrono::milliseconds(500)});
    PostgresRedisRepository unreachable(nowhere);
    EXPECT_THROW(unreachable.findByName("X"), framework::redis::RedisError);
    capture_.clear();
    EXPECT_THROW(unreachable.save("X", sample(), 300), framework::redis::RedisError);
    EXPECT_TRUE(lines(kCategory).empty());  // no info line after a failed SET
}

}  // namespace
