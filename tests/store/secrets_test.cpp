#include "framework/pool/secrets.hpp"

#include <gtest/gtest.h>

namespace {

using framework::pool::mask_url;
using framework::pool::scrub;

TEST(MaskUrl, HidesUserInfoPasswordsAndPasswordParameters) {
    struct Case {
        std::string url, shown;
    };
    const Case cases[] = {
        {"jdbc:postgresql://db:5433/apiost001", "jdbc:postgresql://db:5433/apiost001"},
        {"jdbc:postgresql://db/x?password=TopSecret1", "jdbc:postgresql://db/x?password=***"},
        {"jdbc:postgresql://db/x?user=app&password=TopSecret1&ssl=true",
         "jdbc:postgresql://db/x?user=app&password=***&ssl=true"},
        {"jdbc:postgresql://db/x?PassWord=TopSecret1", "jdbc:postgresql://db/x?PassWord=***"},
        {"jdbc:postgresql://db/x?pass%77ord=TopSecret1", "jdbc:postgresql://db/x?pass%77ord=***"},
        {"jdbc:postgresql://db/x?sslpassword=TopSecret1;password=TopSecret2",
         "jdbc:postgresql://db/x?sslpassword=***;password=***"},
        {"jdbc:postgresql://db/x?password=Top&Secret1", "jdbc:postgresql://db/x?password=***&Secret1"},
        {"jdbc:postgresql://app:TopSecret1@db:5433/x", "jdbc:postgresql://app:***@db:5433/x"},
        {"jdbc:postgresql://app:Top%40Secret1@db/x", "jdbc:postgresql://app:***@db/x"},
        // Unencoded separators inside the password: the last '@' still ends it.
        {"jdbc:postgresql://app:Top/Sec?ret@1@db/x", "jdbc:postgresql://app:***@db/x"},
        {"jdbc:postgresql://app:TopSecret1@db:bad/x?password=TopSecret2",
         "jdbc:postgresql://app:***@db:bad/x?password=***"},
        {"redis://:TopSecret1@cache:6379/0", "redis://:***@cache:6379/0"},
        {"redis://user:TopSecret1@cache", "redis://user:***@cache"},
        {"not a url ?password=TopSecret1", "not a url ?password=***"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(mask_url(c.url), c.shown);
    }
}

TEST(Scrub, ReplacesEverySecretAsGivenAndPercentEncoded) {
    EXPECT_EQ(scrub("a S3c@r/t b S3c%40r%2Ft c", {std::string("S3c@r/t")}), "a *** b *** c");
    EXPECT_EQ(scrub("one two one", {std::nullopt, std::string(""), std::string("one")}), "*** two ***");
    // A secret that contains the mask does not loop.
    EXPECT_EQ(scrub("x**x**", {std::string("**")}), "x***x***");
}

}  // namespace
