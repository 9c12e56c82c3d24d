/*
 * Checks the one-line JSON made from described structs, texts and null values, then the same
 * output inside the log message builders. The structs exist only for these tests and reach the
 * writer through their Boost.Describe lists.
 */
#include "common/helpers/json_helper.hpp"
#include "common/helpers/logger_helper.hpp"

#include <gtest/gtest.h>

#include <boost/describe.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace jh_test {

struct Nothing {
    bool operator==(const Nothing&) const = default;
};
BOOST_DESCRIBE_STRUCT(Nothing, (), ())

struct Trace {
    std::optional<std::string> login;
    // Value-initialised to the epoch, which is why tests that leave it unset expect 0.
    std::chrono::system_clock::time_point fecHor{};
    std::optional<int> cedRifCli;
    std::string nombre;
    bool operator==(const Trace&) const = default;
};
// The expected JSON has these names in this order, so a new member must be listed here as well as
// declared above.
BOOST_DESCRIBE_STRUCT(Trace, (), (login, fecHor, cedRifCli, nombre))

}  // namespace jh_test

namespace JsonHelper = common::helpers::JsonHelper;
namespace LoggerHelper = common::helpers::LoggerHelper;

TEST(JsonHelper, WritesEveryMemberOnOneLine) {
    // An empty optional is written as null and not left out.
    jh_test::Trace t{.login = std::nullopt, .cedRifCli = 12, .nombre = "José \"Pepe\"\n"};
    EXPECT_EQ(JsonHelper::getJsonFromObject(t),
              R"({"login":null,"fecHor":0,"cedRifCli":12,"nombre":"José \"Pepe\"\n"})");
}

TEST(JsonHelper, EmptyObjectAndNothing) {
    EXPECT_EQ(JsonHelper::getJsonFromObject(jh_test::Nothing{}), "{}");
    EXPECT_EQ(JsonHelper::getJsonFromObject(nullptr), "null");
    const jh_test::Trace* none = nullptr;
    // A null pointer with a type gives null just as nullptr does, so it must be tested before it
    // is followed.
    EXPECT_EQ(JsonHelper::getJsonFromObject(none), "null");
    // Texts are JSON strings, C strings included.
    EXPECT_EQ(JsonHelper::getJsonFromObject("a\"b"), R"("a\"b")");
    const char* no_text = nullptr;
    EXPECT_EQ(JsonHelper::getJsonFromObject(no_text), "null");
    char buffer[] = "x";
    char* mutable_text = buffer;
    EXPECT_EQ(JsonHelper::getJsonFromObject(mutable_text), R"("x")");
    EXPECT_EQ(JsonHelper::getJsonFromObject(std::string("ñ")), "\"ñ\"");
}

TEST(JsonHelper, BuildersInsertRecordsAsJson) {
    jh_test::Trace t{.login = "u1", .nombre = "n"};
    EXPECT_EQ(LoggerHelper::buildInfoPrivateRequest("r1", "Llamando", t),
              R"([PRV RQ r1: Llamando] {"login":"u1","fecHor":0,"cedRifCli":null,"nombre":"n"})");
    // An empty optional still counts as data, so the message keeps the three-argument form and
    // ends in null.
    EXPECT_EQ(LoggerHelper::buildInfoPrivateResponse("r1", "Respuesta", std::optional<jh_test::Trace>{}),
              "[PRV RS r1: Respuesta] null");
}
