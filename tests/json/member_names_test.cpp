// Member names are compared a few bytes at a time; a name must match byte for
// byte at every length, whatever order the members come in.
#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace json = framework::json;

// Each name is the start of the next, so a comparison that stops early would mix up neighbours.
// The lengths sit on and around 4, 8 and 16 bytes, with 24 as the longest.
struct Lengths {
    std::optional<std::string> a, ab, abc, abcd, abcde, abcdefg, abcdefgh, abcdefghi, abcdefghijklmno, abcdefghijklmnop,
        abcdefghijklmnopq, abcdefghijklmnopqrstuvwx;
    bool operator==(const Lengths&) const = default;
};
BOOST_DESCRIBE_STRUCT(Lengths, (),
                      (a, ab, abc, abcd, abcde, abcdefg, abcdefgh, abcdefghi, abcdefghijklmno, abcdefghijklmnop,
                       abcdefghijklmnopq, abcdefghijklmnopqrstuvwx))

const std::vector<std::string> kNames = {"a",
                                         "ab",
                                         "abc",
                                         "abcd",
                                         "abcde",
                                         "abcdefg",
                                         "abcdefgh",
                                         "abcdefghi",
                                         "abcdefghijklmno",
                                         "abcdefghijklmnop",
                                         "abcdefghijklmnopq",
                                         "abcdefghijklmnopqrstuvwx"};

// Builds an object whose values are the positions of the keys: "a" and "ab" give
// {"a":"0","ab":"1"}, and an empty list gives {}. Keys are not escaped, so they must hold no
// quotes or backslashes.
std::string body(const std::vector<std::string>& keys) {
    std::string out = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ',';
        out += '"' + keys[i] + "\":\"" + std::to_string(i) + '"';
    }
    return out + "}";
}

TEST(MemberNames, EveryByteOfEveryLengthCounts) {
    for (const auto& name : kNames) {
        for (std::size_t at = 0; at < name.size(); ++at) {
            std::string changed = name;
            // No member name holds a 'Z', so the changed name can match none of them: "abc"
            // changed at 1 becomes "aZc".
            changed[at] = 'Z';
            // Alone, and just before the member it resembles.
            EXPECT_EQ(json::read<Lengths>(body({changed})), Lengths{}) << changed;
            // Writing the record back to JSON lets the loop check a member by its name at run
            // time. The changed name carries "0" and the real one "1", so "1" must stand beside
            // the real name and "0" must appear nowhere.
            const auto both = json::write(json::read<Lengths>(body({changed, name})));
            EXPECT_NE(both.find('"' + name + "\":\"1\""), std::string::npos) << changed;
            EXPECT_EQ(both.find("\"0\""), std::string::npos) << changed;
        }
        // One byte more or less is another name too.
        EXPECT_EQ(json::read<Lengths>(body({name + "x"})), Lengths{}) << name;
        // A one-byte name would leave an empty one. Longer names lose their first byte and then
        // start with 'b', which no member does.
        if (name.size() > 1) {
            EXPECT_EQ(json::read<Lengths>(body({name.substr(1)})), Lengths{}) << name;
        }
    }
}

TEST(MemberNames, AnyOrderFillsTheSameRecord) {
    Lengths expected;
    // The values are positions in kNames, as body writes them, so a name added or moved there
    // shifts the numbers expected here.
    expected.a = "0", expected.ab = "1", expected.abc = "2", expected.abcd = "3", expected.abcde = "4";
    expected.abcdefg = "5", expected.abcdefgh = "6", expected.abcdefghi = "7", expected.abcdefghijklmno = "8";
    expected.abcdefghijklmnop = "9", expected.abcdefghijklmnopq = "10", expected.abcdefghijklmnopqrstuvwx = "11";
    EXPECT_EQ(json::read<Lengths>(body(kNames)), expected);

    // Reversed, some missing, unknown ones in between: each value still lands on its member.
    const Lengths mixed = json::read<Lengths>(
        R"({"abcdefghijklmnopqrstuvwx":"x","zz":{"a":"no"},"abcde":"e","a":"first","abcdefgh":"h","a":"last"})");
    // The outer "a" comes twice and the later value wins. The "a" inside the unknown "zz" belongs
    // to the skipped object and must not reach the record.
    Lengths want;
    want.abcdefghijklmnopqrstuvwx = "x", want.abcde = "e", want.a = "last", want.abcdefgh = "h";
    EXPECT_EQ(mixed, want);

    // In a list, every item starts blank.
    const auto list = json::read<std::vector<Lengths>>(R"([{"abc":"1"},{"abcd":"2"},{}])");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].abc, "1");
    EXPECT_FALSE(list[1].abc);
    EXPECT_EQ(list[1].abcd, "2");
    EXPECT_EQ(list[2], Lengths{});
}

}  // namespace
