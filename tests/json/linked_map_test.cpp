/*
 * Runs an insertion-ordered map through assignment, erasure, lookup and comparison, each test on
 * maps of its own. The first test repeats the same checks at sizes on both sides of 32 entries, so
 * order and lookup must not change with size.
 */
#include "framework/json/linked_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using framework::LinkedMap;

template <class M>
std::vector<typename M::key_type> keys(const M& m) {
    std::vector<typename M::key_type> out;
    for (const auto& [k, _] : m) out.push_back(k);
    return out;
}

TEST(LinkedMap, KeepsInsertionOrderAcrossTheIndexThreshold) {
    // Small maps search linearly, big ones through an index: both must agree.
    for (int size : {3, 32, 33, 100}) {
        SCOPED_TRACE(size);
        LinkedMap<int, std::string> m;
        // Keys go in from the largest down, so insertion order is the reverse of numeric order and
        // a sorted map would fail: size 3 gives 21, 14, 7.
        for (int i = size; i > 0; --i) m.insert_or_assign(i * 7, std::to_string(i));
        EXPECT_FALSE(m.insert_or_assign(7, "again").second);  // replaced in place
        ASSERT_EQ(m.size(), std::size_t(size));
        EXPECT_EQ(m.begin()->first, size * 7);
        EXPECT_EQ((m.end() - 1)->first, 7);
        EXPECT_EQ((m.end() - 1)->second, "again");
        for (int i = 1; i <= size; ++i) EXPECT_TRUE(m.contains(i * 7));
        EXPECT_FALSE(m.contains(1));

        EXPECT_TRUE(m.erase(size * 7));
        EXPECT_FALSE(m.erase(size * 7));
        EXPECT_FALSE(m.contains(size * 7));
        if (size > 1) {
            // With the front entry gone, the others sit one place earlier, and a position
            // remembered from before the erase would give the wrong text. For size 33, key 224
            // must still give "32".
            EXPECT_EQ(m.at((size - 1) * 7), std::to_string(size - 1));
        }
        m[5] = "new";
        EXPECT_EQ((m.end() - 1)->first, 5);

        LinkedMap<int, std::string> copy = m;
        copy.insert_or_assign(-1, "only in copy");
        EXPECT_FALSE(m.contains(-1));
        EXPECT_TRUE(copy.contains(-1));
    }
}

TEST(LinkedMap, TextKeysLookUpWithoutCopies) {
    // The repeated "b" keeps its first place but takes the last value, 3.
    LinkedMap<std::string, int> m{{"b", 1}, {"a", 2}, {"b", 3}};
    EXPECT_EQ(keys(m), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(m.at(std::string_view("b")), 3);
    EXPECT_EQ(m.find("zz"), m.end());
    EXPECT_THROW(m.at("zz"), std::out_of_range);
}

TEST(LinkedMap, EqualityIgnoresOrderAsMapsDo) {
    LinkedMap<std::string, int> a{{"x", 1}, {"y", 2}};
    LinkedMap<std::string, int> b{{"y", 2}, {"x", 1}};
    LinkedMap<std::string, int> c{{"x", 1}, {"y", 3}};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, (LinkedMap<std::string, int>{{"x", 1}}));
}

}  // namespace
