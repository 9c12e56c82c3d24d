/*
 * Compares the text form of described structs, and of containers holding them, with exact strings.
 * A struct's member list drives the output, while static members can change its brackets or its
 * name, and a to_text() of its own replaces the form altogether. The tests share nothing but the
 * types declared here, so each can run alone. Absent values, empty texts and masked secrets look
 * different, and the expected strings keep them apart.
 */
#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace {

using framework::Decimal;
using framework::to_text;

struct Inner {
    std::optional<std::string> code;
    std::optional<Decimal> amount;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (code, amount))

struct Plain {
    std::optional<std::string> name;
    int n = 0;
    bool flag = false;
    double ratio = 0;
    std::optional<Inner> inner;
    std::vector<std::string> list;
    // Keeps insertion order, unlike std::map: z is put in before a below and is shown first.
    framework::LinkedMap<std::string, std::optional<int>> map;
    framework::json::Value data;
    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
};
BOOST_DESCRIBE_STRUCT(Plain, (), (name, n, flag, ratio, inner, list, map, data))

struct Token {
    std::optional<framework::Secret> code;
    std::optional<std::string> user;
    std::vector<framework::Secret> codes;
    static constexpr std::string_view text_name = "Request.Token";
};
BOOST_DESCRIBE_STRUCT(Token, (), (code, user, codes))

struct Custom {
    int x = 0;
    std::string to_text() const { return "Custom#" + std::to_string(x); }
};
BOOST_DESCRIBE_STRUCT(Custom, (), (x))

struct Holder {
    Custom custom;
    std::chrono::system_clock::time_point at;
};
BOOST_DESCRIBE_STRUCT(Holder, (), (custom, at))

TEST(Text, RecordsShowMembersVerbatim) {
    EXPECT_EQ(to_text(Inner{}), "Inner(code=null, amount=null)");
    // Quotes are not escaped, and a decimal keeps its scale and exponent: 0.00 is not cut to 0,
    // nor is 1E+3 spelled out as 1000.
    EXPECT_EQ(to_text(Inner{.code = "a \"b\"", .amount = Decimal::parse("0.00")}), "Inner(code=a \"b\", amount=0.00)");
    EXPECT_EQ(to_text(Inner{.code = "", .amount = Decimal::parse("1E+3")}), "Inner(code=, amount=1E+3)");

    Plain p{.name = "x",
            .n = -3,
            .flag = true,
            .ratio = 1e10,
            .inner = Inner{.code = "c"},
            .list = {"a", "b"},
            .data = framework::json::parse(R"({"k":[1,2.0,"s",null],"m":{}})")};
    p.map.insert_or_assign("z", 1);
    p.map.insert_or_assign("a", std::nullopt);
    EXPECT_EQ(to_text(p), "Plain[name=x, n=-3, flag=true, ratio=1.0E10, inner=Inner(code=c, amount=null), list=[a, b], "
                          "map={z=1, a=null}, data={k=[1, 2.0, s, null], m={}}]");
    EXPECT_EQ(to_text(Plain{}), "Plain[name=null, n=0, flag=false, ratio=0.0, inner=null, list=[], map={}, data=null]");
}

TEST(Text, SecretMembersShowOneStarPerCharacter) {
    EXPECT_EQ(to_text(Token{.code = "123456", .user = "u"}), "Request.Token(code=******, user=u, codes=[])");
    // é is one character in two bytes, so it takes one star and the 1 another.
    EXPECT_EQ(to_text(Token{.code = "é1", .codes = {"12", "345"}}),
              "Request.Token(code=**, user=null, codes=[**, ***])");
    EXPECT_EQ(to_text(Token{.code = ""}), "Request.Token(code=, user=null, codes=[])");
    EXPECT_EQ(to_text(Token{}), "Request.Token(code=null, user=null, codes=[])");
    // The body sent to the peer is not masked: the password still travels.
    EXPECT_EQ(framework::json::write(Token{.code = "12"}, {.secrets = framework::json::SecretForm::Clear}),
              R"({"code":"12","user":null,"codes":[]})");
}

TEST(Text, OwnTextFormWinsAlsoWhenNested) {
    EXPECT_EQ(to_text(Custom{.x = 4}), "Custom#4");
    // record_text lists the members even though the type has a text form of its own.
    EXPECT_EQ(framework::record_text(Custom{.x = 4}), "Custom(x=4)");
    using namespace std::chrono;
    // 1714558830 seconds is 10:20:30 UTC on that day; the remaining 123 ms do not appear in the
    // text.
    const Holder h{.custom = {.x = 1}, .at = system_clock::time_point(milliseconds(1714558830123))};
    EXPECT_EQ(to_text(h), "Holder(custom=Custom#1, at=Wed May 01 10:20:30 UTC 2024)");
    EXPECT_EQ(to_text(std::vector<std::optional<Custom>>{Custom{.x = 2}, std::nullopt}), "[Custom#2, null]");
    // std::map sorts by key, so a is shown first though b is listed first.
    EXPECT_EQ(to_text(std::map<std::string, Decimal>{{"b", Decimal::parse("1.50")}, {"a", Decimal(5)}}),
              "{a=5, b=1.50}");
}

}  // namespace
