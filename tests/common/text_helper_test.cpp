#include "common/helpers/text_helper.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace TextHelper = common::helpers::TextHelper;

TEST(TextHelper, BlankIsTheJavaWhiteSpaceSet) {
    const std::string blank[] = {
        "",
        " ",
        "\t\n\v\f\r",
        "\x1C\x1D\x1E\x1F",
        "\xE1\x9A\x80",              // U+1680 ogham space mark
        "\xE2\x80\x80\xE2\x80\x8A",  // U+2000, U+200A
        "\xE2\x80\xA8\xE2\x80\xA9",  // line and paragraph separators
        "\xE2\x81\x9F\xE3\x80\x80",  // U+205F, U+3000
    };
    for (const auto& text : blank) EXPECT_TRUE(TextHelper::isBlank(text)) << text;

    const std::string notBlank[] = {
        "a",
        " s1 ",
        "\xC2\xA0",      // no-break space
        "\xE2\x80\x87",  // figure space
        "\xE2\x80\xAF",  // narrow no-break space
        "\xC2\x85",      // next line is not white space here
        "\x1B",
        "\xE2\x80",  // malformed
        std::string(" \0 ", 3),
    };
    for (const auto& text : notBlank) EXPECT_FALSE(TextHelper::isBlank(text)) << text;
}

}  // namespace
