/*
 * Runs the UTF-8 check over a table of byte strings, from an empty text through each character
 * width to malformed sequences, and names the failing row through the trace.
 */
#include "framework/json/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, ValidOnlyWhenEveryCharacterIsWellFormed) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // The row with controls gives its length, 5, because a string made from the bare literal would
    // end at the NUL and test only three bytes.
    const Case cases[] = {
        {"empty", "", true},
        {"ascii with controls", std::string("a\tb\0c", 5), true},
        {"two, three and four bytes", "\xC3\xB1\xE2\x82\xAC\xF0\x9F\x92\xB3", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation byte", "a\x80", false},
        {"truncated two bytes", "a\xC3", false},
        {"truncated three bytes", "\xE2\x82z", false},
        {"truncated four bytes at the end", "\xF0\x9F\x92", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"byte FF", "ok\xFF", false},
        {"byte FE", "\xFE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(framework::utf8::valid(c.text), c.valid);
    }
}

}  // namespace
