// Account-list cache: key layout, values, expiries and log lines against a
// real Redis server; the command sequence against a recording client.
#include "common/repository/user_account_redis_repository.hpp"
#include "tests/repository/redis_fixture.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using common::model::redis::UserAccountRedis;
using common::repository::UserAccountRedisRepository;
using framework::redis::Command;
using framework::redis::Reply;

constexpr std::string_view kCategory = "com.ostrevo.common.infraestructure.repository.UserAccountRedisRepository";

std::vector<UserAccountRedis> accounts(const std::optional<std::string>& otp, std::string_view suffix = "") {
    const std::string s(suffix);
    return {
        {.sid = "V123",
         .customerId = "V123",
         .clearAccount = "01020000000000000001" + s,
         .maskedAccount = "0102************0001",
         .currency = "BS",
         .accountType = "CTE",
         .otp = otp,
         .username = "V123"},
        {.sid = "V123",
         .customerId = "V123",
         .clearAccount = "0102\"ñ\"\\" + s,
         .maskedAccount = "0102************ñ\"\\",
         .currency = std::nullopt,
         .accountType = "AHO",
         .otp = otp,
         .username = "V123"},
    };
}

class UserAccountRedisRepositoryTest : public tests::cache::RedisTest {
protected:
    UserAccountRedisRepository repository{*redis()};

    std::string onlyId(const std::string& sid) {
        const auto ids = members("GetAccountsUserDataRedis:sid:" + sid);
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? std::string() : *ids.begin();
    }
    void expectExpiry(const std::string& id, const std::string& sid, std::int64_t seconds) {
        for (const std::string& key : {"GetAccountsUserDataRedis:" + id, "GetAccountsUserDataRedis:sid:" + sid,
                                       "GetAccountsUserDataRedis:" + id + ":idx"}) {
            EXPECT_LE(ttl(key), seconds) << key;
            EXPECT_GE(ttl(key), seconds - 1) << key;
        }
        EXPECT_EQ(ttl("GetAccountsUserDataRedis"), -1);  // the set of all ids never expires
    }
};

TEST_F(UserAccountRedisRepositoryTest, FirstSaveOrUpdateCreatesTheWholeLayout) {
    repository.saveOrUpdate("V123", accounts(std::nullopt));

    const std::string id = onlyId("V123");
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]{1,19}"))) << id;
    const std::string hashKey = "GetAccountsUserDataRedis:" + id;
    const std::string data =
        R"([{"sid":"V123","customerId":"V123","clearAccount":"01020000000000000001",)"
        R"("maskedAccount":"0102************0001","currency":"BS","accountType":"CTE","otp":null,"username":"V123"},)"
        R"({"sid":"V123","customerId":"V123","clearAccount":"0102\"ñ\"\\","maskedAccount":"0102************ñ\"\\",)"
        R"("currency":null,"accountType":"AHO","otp":null,"username":"V123"}])";
    EXPECT_EQ(
        hash(hashKey),
        (std::map<std::string, std::string>{
            {"_class", "com.ostrevo.redis.GetAccountsUserDataRedis"}, {"id", id}, {"sid", "V123"}, {"data", data}}));
    EXPECT_EQ(members(hashKey + ":idx"), std::set<std::string>{"GetAccountsUserDataRedis:sid:V123"});
    EXPECT_EQ(members("GetAccountsUserDataRedis"), std::set<std::string>{id});
    std::vector<std::string> all = keys();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"GetAccountsUserDataRedis", hashKey, hashKey + ":idx",
                                             "GetAccountsUserDataRedis:sid:V123"}));
    expectExpiry(id, "V123", 300);  // two arguments: 300 seconds

    EXPECT_EQ(logged(kCategory),
              (std::vector<std::string>{"No se encontro una entrada para el sid: V123. Se procedera a crear una nueva.",
                                        "Guardando datos en Redis con hashKey: " + hashKey,
                                        "Datos guardados exitosamente para el sid: V123"}));
    for (const auto& line : lines(kCategory)) EXPECT_EQ(line.level, spdlog::level::info);
}

TEST_F(UserAccountRedisRepositoryTest, SecondSaveOrUpdateKeepsTheIdAndRewritesOnlyData) {
    repository.saveOrUpdate("V123", accounts(std::nullopt), 60);
    const std::string id = onlyId("V123");
    const std::string hashKey = "GetAccountsUserDataRedis:" + id;
    capture_.clear();

    repository.saveOrUpdate("V123", accounts("123456", "9"), 600);

    EXPECT_EQ(onlyId("V123"), id);
    auto fields = hash(hashKey);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields["_class"], "com.ostrevo.redis.GetAccountsUserDataRedis");
    EXPECT_EQ(fields["id"], id);
    EXPECT_EQ(fields["sid"], "V123");
    const std::string& data = fields["data"];
    EXPECT_NE(data.find(R"("clearAccount":"010200000000000000019")"), std::string::npos);
    // The password travels in every object.
    const std::regex otpThenUsername(R"("otp":"123456","username")");
    const std::ptrdiff_t withOtp =
        std::distance(std::sregex_iterator(data.begin(), data.end(), otpThenUsername), std::sregex_iterator());
    EXPECT_EQ(withOtp, 2);
    EXPECT_EQ(data.find("\"otp\":null"), std::string::npos);
    EXPECT_EQ(members("GetAccountsUserDataRedis"), std::set<std::string>{id});
    expectExpiry(id, "V123", 600);

    EXPECT_EQ(
        logged(kCategory),
        (std::vector<std::string>{"Se encontro una entrada existente para el sid: V123. Se procedera a actualizarla.",
                                  "Entrada encontrada para actualizar. ID: " + id,
                                  "El campo 'data' del hash " + hashKey + " ha sido actualizado.",
                                  "TTL refrescado a 600 segundos para las claves asociadas al sid: V123"}));
}

// A session reference of megabytes, with characters written as they are and
// ones the JSON escapes: the keys, fields and JSON hold it byte for byte, as
// the list written whole gives, on creation and on update.
TEST_F(UserAccountRedisRepositoryTest, ALargeSidIsStoredWhole) {
    std::string sid(700 * 1024, 's');
    sid += "\"\n\x01\xC3";
    for (int i = 0; i < 200000; ++i) sid += "\xc2\x85";
    std::vector<UserAccountRedis> list = accounts("123456");
    for (auto& record : list) record.sid = sid;
    const std::string sidKey = "GetAccountsUserDataRedis:sid:" + sid;

    repository.saveOrUpdate(sid, list);
    const std::string id = onlyId(sid);
    const std::string hashKey = "GetAccountsUserDataRedis:" + id;
    auto fields = hash(hashKey);
    EXPECT_EQ(fields["sid"], sid);
    EXPECT_TRUE(fields["data"] == framework::json::write(list));
    EXPECT_EQ(members(hashKey + ":idx"), std::set<std::string>{sidKey});
    expectExpiry(id, sid, 300);
    // The line keeps the whole value (as the console writes it: escaped).
    const std::string done = logged(kCategory).back();
    EXPECT_EQ(done.rfind("Datos guardados exitosamente para el sid: " + std::string(700 * 1024, 's') + "\"", 0), 0u);
    EXPECT_GT(done.size(), sid.size());

    list.pop_back();
    repository.saveOrUpdate(sid, list, 60);
    EXPECT_EQ(onlyId(sid), id);
    EXPECT_TRUE(hash(hashKey)["data"] == framework::json::write(list));
    expectExpiry(id, sid, 60);
}

TEST_F(UserAccountRedisRepositoryTest, SaveWithATtlBelowOneWarnsAndUsesThreeHundred) {
    for (const std::int64_t given : {std::int64_t{0}, std::int64_t{-7}}) {
        redis()->command({"FLUSHALL"});
        capture_.clear();
        repository.save("S" + std::to_string(given), accounts(std::nullopt), given);
        const std::string sid = "S" + std::to_string(given);
        expectExpiry(onlyId(sid), sid, 300);
        const auto written = lines(kCategory);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written[0].level, spdlog::level::warn);
        EXPECT_EQ(written[0].message, "TTL invalido o no especificado (" + std::to_string(given) +
                                          "). Se usara el valor por defecto: 300 segundos.");
    }
    capture_.clear();
    repository.save("S1", accounts(std::nullopt), 1);
    expectExpiry(onlyId("S1"), "S1", 1);
    EXPECT_EQ(lines(kCategory).front().level, spdlog::level::info);
}

TEST_F(UserAccountRedisRepositoryTest, UpdateWithATtlBelowOneUsesThreeHundredSilently) {
    repository.save("V123", accounts(std::nullopt), 30);
    capture_.clear();
    repository.update("V123", accounts(std::nullopt), 0);
    expectExpiry(onlyId("V123"), "V123", 300);
    const auto written = lines(kCategory);
    for (const auto& line : written) EXPECT_EQ(line.level, spdlog::level::info) << line.message;
    EXPECT_EQ(written.back().message, "TTL refrescado a 300 segundos para las claves asociadas al sid: V123");
}

TEST_F(UserAccountRedisRepositoryTest, UpdateWithoutAnEntryWarnsAndWritesNothing) {
    repository.update("V999", accounts(std::nullopt), 300);
    EXPECT_TRUE(keys().empty());
    const auto written = lines(kCategory);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].level, spdlog::level::warn);
    EXPECT_EQ(written[0].message,
              "No se encontro ninguna entrada para actualizar con el sid: V999. La operacion sera ignorada.");

    capture_.clear();
    repository.update(std::nullopt, accounts(std::nullopt), 300);
    EXPECT_EQ(logged(kCategory).at(0),
              "No se encontro ninguna entrada para actualizar con el sid: null. La operacion sera ignorada.");
}

TEST_F(UserAccountRedisRepositoryTest, AbsentSidFailsBeforeAnyWrite) {
    EXPECT_THROW(repository.save(std::nullopt, accounts(std::nullopt), 300), framework::MissingValueError);
    EXPECT_THROW(repository.saveOrUpdate(std::nullopt, accounts(std::nullopt)), framework::MissingValueError);
    EXPECT_TRUE(keys().empty());
    const auto messages = logged(kCategory);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(std::regex_match(messages[0], std::regex("Guardando datos en Redis con hashKey: "
                                                         "GetAccountsUserDataRedis:[0-9]+")));
    EXPECT_EQ(messages[1], "No se encontro una entrada para el sid: null. Se procedera a crear una nueva.");
    EXPECT_EQ(messages[2].rfind("Guardando datos en Redis con hashKey: ", 0), 0u);
}

TEST_F(UserAccountRedisRepositoryTest, EachEntryHasItsOwnId) {
    repository.save("A", accounts(std::nullopt), 300);
    repository.save("A", accounts(std::nullopt), 300);  // a second save makes a second entry
    repository.save("B", std::vector<UserAccountRedis>{}, 300);
    EXPECT_EQ(members("GetAccountsUserDataRedis:sid:A").size(), 2u);
    EXPECT_EQ(members("GetAccountsUserDataRedis").size(), 3u);
    EXPECT_EQ(hash("GetAccountsUserDataRedis:" + onlyId("B"))["data"], "[]");
}

TEST_F(UserAccountRedisRepositoryTest, AnErrorReplyPassesUnchangedWithoutTheSuccessLine) {
    redis()->command({"SET", "GetAccountsUserDataRedis:sid:V123", "no es un set"});
    EXPECT_THROW(repository.saveOrUpdate("V123", accounts(std::nullopt)), framework::redis::ReplyError);
    redis()->command({"DEL", "GetAccountsUserDataRedis:sid:V123"});

    redis()->command({"SET", "GetAccountsUserDataRedis", "no es un set"});
    capture_.clear();
    EXPECT_THROW(repository.save("V123", accounts(std::nullopt), 300), framework::redis::ReplyError);
    for (const auto& message : logged(kCategory)) EXPECT_EQ(message.find("exitosamente"), std::string::npos);
}

// Records the commands and answers SMEMBERS from a fixed list.
class RecordingClient : public framework::redis::RedisClient {
public:
    std::vector<std::string> existing;
    bool failTransaction = false;
    std::vector<Command> commands;
    std::vector<std::vector<Command>> transactions;

    using RedisClient::command;
    Reply command(const Command& args) override {
        commands.push_back(args);
        Reply reply{.type = Reply::Type::Array};
        for (const auto& id : existing) reply.elements.push_back(Reply{.type = Reply::Type::String, .text = id});
        return reply;
    }
    std::vector<Reply> transaction(const std::vector<Command>& batch) override {
        transactions.push_back(batch);
        if (failTransaction) throw framework::redis::ConnectionError("conexion perdida");
        return std::vector<Reply>(batch.size(), Reply{.type = Reply::Type::Integer, .integer = 1});
    }
};

TEST(UserAccountRedisRepositoryCommands, SaveSendsOneTransactionInTheLayoutsOrder) {
    auto client = std::make_shared<RecordingClient>();
    UserAccountRedisRepository repository(*client);
    repository.saveOrUpdate("V123", {}, 120);

    ASSERT_EQ(client->commands, (std::vector<Command>{{"SMEMBERS", "GetAccountsUserDataRedis:sid:V123"}}));
    ASSERT_EQ(client->transactions.size(), 1u);
    const auto& batch = client->transactions[0];
    ASSERT_EQ(batch.size(), 7u);
    const std::string id = batch[0].at(5);
    const std::string hashKey = "GetAccountsUserDataRedis:" + id;
    const std::string sidKey = "GetAccountsUserDataRedis:sid:V123";
    EXPECT_EQ(batch, (std::vector<Command>{
                         {"HSET", hashKey, "_class", "com.ostrevo.redis.GetAccountsUserDataRedis", "id", id, "sid",
                          "V123", "data", "[]"},
                         {"SADD", sidKey, id},
                         {"SADD", "GetAccountsUserDataRedis", id},
                         {"SADD", hashKey + ":idx", sidKey},
                         {"EXPIRE", hashKey, "120"},
                         {"EXPIRE", sidKey, "120"},
                         {"EXPIRE", hashKey + ":idx", "120"},
                     }));
}

TEST(UserAccountRedisRepositoryCommands, UpdateSendsOneTransactionForTheFirstListedId) {
    auto client = std::make_shared<RecordingClient>();
    client->existing = {"77", "55"};
    UserAccountRedisRepository repository(*client);
    repository.saveOrUpdate("V123", {}, 45);

    EXPECT_EQ(client->commands.size(), 2u);  // SMEMBERS by saveOrUpdate, again by update
    ASSERT_EQ(client->transactions.size(), 1u);
    EXPECT_EQ(client->transactions[0], (std::vector<Command>{
                                           {"HSET", "GetAccountsUserDataRedis:77", "data", "[]"},
                                           {"EXPIRE", "GetAccountsUserDataRedis:77", "45"},
                                           {"EXPIRE", "GetAccountsUserDataRedis:sid:V123", "45"},
                                           {"EXPIRE", "GetAccountsUserDataRedis:77:idx", "45"},
                                       }));
}

TEST(UserAccountRedisRepositoryCommands, AFailedTransactionPassesUnchangedAndLogsNoSuccess) {
    framework::log::CaptureSink capture;
    auto client = std::make_shared<RecordingClient>();
    client->failTransaction = true;
    UserAccountRedisRepository repository(*client);
    EXPECT_THROW(repository.save("V123", std::vector<UserAccountRedis>{}, 300), framework::redis::ConnectionError);
    client->existing = {"77"};
    EXPECT_THROW(repository.update("V123", {}, 300), framework::redis::ConnectionError);
    EXPECT_EQ(client->transactions.size(), 2u);
    for (const auto& message : capture.messages()) {
        EXPECT_EQ(message.find("exitosamente"), std::string::npos);
        EXPECT_EQ(message.find("actualizado"), std::string::npos);
        EXPECT_EQ(message.find("refrescado"), std::string::npos);
    }
}

}  // namespace
