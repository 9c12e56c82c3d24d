/*
 * Compares whole log lines character by character, so a moved bracket, colon or space fails a
 * test. With a message alone the colon follows the id; with data added it moves behind the
 * message. The tests of the random text makers check the shape of each value drawn, then the
 * variety of the whole set.
 */
#include "common/helpers/logger_helper.hpp"
#include "common/helpers/request_helper.hpp"
#include "framework/failures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

using common::helpers::ErrorForm;
namespace LoggerHelper = common::helpers::LoggerHelper;
namespace RequestHelper = common::helpers::RequestHelper;

TEST(LoggerHelper, RequestAndResponseForms) {
    EXPECT_EQ(LoggerHelper::buildInfoPrivateRequest("r1", "hola"), "[PRV RQ: r1] hola");
    // A null id is written as the word null, and so is an empty optional message.
    EXPECT_EQ(LoggerHelper::buildInfoPrivateRequest(nullptr, "x"), "[PRV RQ: null] x");
    EXPECT_EQ(LoggerHelper::buildInfoPrivateResponse("r1", "fin"), "[PRV RS: r1] fin");
    EXPECT_EQ(LoggerHelper::buildInfoPrivateRequest("r1", std::optional<std::string>{}), "[PRV RQ: r1] null");
    // Text data goes in unchanged, without quotes; a message may hold line feeds.
    EXPECT_EQ(LoggerHelper::buildInfoPrivateRequest("r1", "clave", "PostgreConfig:app"),
              "[PRV RQ r1: clave] PostgreConfig:app");
    EXPECT_EQ(LoggerHelper::buildInfoPrivateRequest("r1", "a\nb", std::string("d")), "[PRV RQ r1: a\nb] d");
}

TEST(LoggerHelper, NonTextDataIsWrittenAsJson) {
    // A number keeps its plain JSON form: 200 gets no quotes.
    EXPECT_EQ(LoggerHelper::buildInfoPrivateResponse("r1", "status", 200), "[PRV RS r1: status] 200");
    EXPECT_EQ(LoggerHelper::buildInfoPrivateRequest("r1", "nada", nullptr), "[PRV RQ r1: nada] null");
}

TEST(LoggerHelper, ResponseDataIsAlwaysJsonText) {
    // Only the request side inserts a text unchanged; the response side writes every answer as JSON.
    EXPECT_EQ(LoggerHelper::buildInfoPrivateResponse("r1", "m", "a \"b\""), R"([PRV RS r1: m] "a \"b\"")");
    EXPECT_EQ(LoggerHelper::buildInfoPrivateResponse("r1", "m", std::string("ok")), R"([PRV RS r1: m] "ok")");
    EXPECT_EQ(LoggerHelper::buildInfoPrivateResponse("r1", "m", std::optional<std::string>{}), "[PRV RS r1: m] null");
    EXPECT_EQ(LoggerHelper::buildInfoPrivateResponse("r1", "m", nullptr), "[PRV RS r1: m] null");
    // A null pointer typed const char* can pick another overload than the nullptr literal above,
    // yet must end as the same null.
    const char* none = nullptr;
    EXPECT_EQ(LoggerHelper::buildInfoPrivateResponse("r1", "m", none), "[PRV RS r1: m] null");
    // The same kind of argument as on the response side, here without quotes.
    EXPECT_EQ(LoggerHelper::buildInfoPrivateRequest("r1", "m", "ok"), "[PRV RQ r1: m] ok");
}

TEST(LoggerHelper, ErrorFormDiffersOnlyByTheColon) {
    EXPECT_EQ(LoggerHelper::buildError(ErrorForm::WithColon, "r1", "x"), "[ERROR: r1] x");
    EXPECT_EQ(LoggerHelper::buildError(ErrorForm::WithoutColon, "r1", "x"), "[ERROR r1] x");
    EXPECT_EQ(LoggerHelper::buildError(ErrorForm::WithoutColon, nullptr, "x"), "[ERROR null] x");
}

TEST(RequestHelper, RandomAlphanumeric) {
    EXPECT_EQ(RequestHelper::randomAlphanumeric(0), "");
    EXPECT_THROW(RequestHelper::randomAlphanumeric(-1), framework::InvalidArgumentError);
    // With even draws each symbol is expected about 161 times (10,000 / 62), so a missing one
    // points to a wrong alphabet or index range, not to bad luck.
    std::set<char> seen;
    for (int i = 0; i < 500; ++i) {
        auto id = RequestHelper::randomAlphanumeric(20);
        ASSERT_EQ(id.size(), 20u);
        for (char c : id) {
            ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
            seen.insert(c);
        }
    }
    // 10,000 draws over 62 symbols reach every symbol, ends of the alphabet included.
    EXPECT_EQ(seen.size(), 62u);
}

TEST(RequestHelper, NumericUuid) {
    std::set<std::string> values;
    for (int i = 0; i < 200; ++i) {
        auto v = RequestHelper::generateNumericUUID();
        ASSERT_GE(v.size(), 1u);
        ASSERT_LE(v.size(), 19u);
        ASSERT_TRUE(std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) << v;
        // No leading zeros: "0" alone passes, "07" would fail.
        ASSERT_TRUE(v == "0" || v[0] != '0') << v;
        values.insert(v);
    }
    // The set drops duplicates, so 200 entries mean that no value came twice.
    EXPECT_EQ(values.size(), 200u);
}
