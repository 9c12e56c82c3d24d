/*
 * Checks the path from JSON text to a typed value and back, and values built directly in code.
 * Numbers take their kind from how they are written and how large they are, and that kind then
 * decides both the written form and equality. Objects keep document order when written but ignore
 * it when compared.
 */
#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using framework::json::Array;
using framework::json::BigInteger;
using framework::json::Object;
using framework::json::parse;
using framework::json::Value;
using Kind = framework::json::Value::Kind;

TEST(Value, NumbersKeepTheirKind) {
    // Whole numbers take the smallest kind that holds them: 2147483648 is one past the 32-bit
    // limit and becomes Int64, and 9223372036854775808 is one past the 64-bit limit and becomes
    // BigInt. A point or an exponent makes a Double even when the value is whole, as with 0e0.
    // Out-of-range doubles do not fail: 1e400 becomes infinity, written in quotes because JSON has
    // no such number, and 1e-400 becomes 0.0.
    const struct {
        const char* json;
        Kind kind;
        const char* written;
    } cases[] = {
        {"0", Kind::Int32, "0"},
        {"-0", Kind::Int32, "0"},
        {"2147483647", Kind::Int32, "2147483647"},
        {"-2147483648", Kind::Int32, "-2147483648"},
        {"2147483648", Kind::Int64, "2147483648"},
        {"3000000000", Kind::Int64, "3000000000"},
        {"-2147483649", Kind::Int64, "-2147483649"},
        {"9223372036854775807", Kind::Int64, "9223372036854775807"},
        {"9223372036854775808", Kind::BigInt, "9223372036854775808"},
        {"-9223372036854775809", Kind::BigInt, "-9223372036854775809"},
        {"123456789012345678901234567890", Kind::BigInt, "123456789012345678901234567890"},
        {"0.0", Kind::Double, "0.0"},
        {"0e0", Kind::Double, "0.0"},
        {"-0.0", Kind::Double, "-0.0"},
        {"1E2", Kind::Double, "100.0"},
        {"2.50", Kind::Double, "2.5"},
        {"1e10", Kind::Double, "1.0E10"},
        {"0.00001", Kind::Double, "1.0E-5"},
        {"1e400", Kind::Double, "\"Infinity\""},
        {"-1e400", Kind::Double, "\"-Infinity\""},
        {"1e-400", Kind::Double, "0.0"},
        {"\"0\"", Kind::String, "\"0\""},
        {"true", Kind::Bool, "true"},
        {"null", Kind::Null, "null"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the checks below are shared by all rows.
        SCOPED_TRACE(c.json);
        const Value v = parse(c.json);
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v.to_json(), c.written);
    }
    EXPECT_EQ(parse("0").as_int32(), 0);
    EXPECT_EQ(parse("3000000000").as_int64(), 3000000000LL);
    EXPECT_EQ(parse("9223372036854775808").as_big_integer().digits, "9223372036854775808");
}

TEST(Value, WritesDoublesAsJavaDoes) {
    // Plain digits are used from 0.001 up to just below 10000000, and an exponent outside that
    // range: 9999999.0 stays plain while 1e7 becomes 1.0E7. At least one digit follows the point
    // in both forms.
    const struct {
        double d;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {1e10, "1.0E10"},
        {1e-5, "1.0E-5"},
        {0.001, "0.001"},
        {9.99e-4, "9.99E-4"},
        {1e7, "1.0E7"},
        {9999999.0, "9999999.0"},
        {123456.789, "123456.789"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.2345e-7, "1.2345E-7"},
        {-2.5e21, "-2.5E21"},
        {DBL_MAX, "1.7976931348623157E308"},
        {4.9e-324, "4.9E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // NaN and the infinities come out as bare words here; the quotes seen in JSON are not part
        // of this text.
        EXPECT_EQ(framework::json::java_double_text(c.d), c.text);
    }
}

TEST(Value, ObjectsKeepDocumentOrderAndRepeatedNamesReplaceInPlace) {
    const Value v = parse(R"({"b":1,"a":{"z":[1,2.0,"x",null,{}],"y":false},"b":"again","c":[]})");
    ASSERT_TRUE(v.is_object());
    std::vector<std::string> keys;
    for (const auto& [k, _] : v.as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(v.find("b")->as_string(), "again");
    EXPECT_EQ(v.find("missing"), nullptr);
    // find gives a null pointer for a missing name and also on a value that is not an object, here
    // the array under "z".
    EXPECT_EQ(v.find("a")->find("z")->find("anything"), nullptr);  // not an object
    EXPECT_EQ(v.to_json(), R"({"b":"again","a":{"z":[1,2.0,"x",null,{}],"y":false},"c":[]})");
    EXPECT_EQ(v.to_text(), "{b=again, a={z=[1, 2.0, x, null, {}], y=false}, c=[]}");
}

TEST(Value, LargeObjectsStayOrderedAndSearchable) {
    std::string json = "{";
    // Name k(39 - i) gets value i, so names run down from k39 to k0 and k5 sits at position 34.
    // The repeated k5 added afterwards must replace the value there without moving it or adding a
    // 41st entry.
    for (int i = 0; i < 40; ++i) json += (i ? ",\"k" : "\"k") + std::to_string(39 - i) + "\":" + std::to_string(i);
    json += ",\"k5\":\"last\"}";
    const Value v = parse(json);
    ASSERT_EQ(v.as_object().size(), 40u);
    EXPECT_EQ(v.as_object().begin()->first, "k39");
    EXPECT_EQ(v.find("k0")->as_int32(), 39);
    EXPECT_EQ(v.find("k5")->as_string(), "last");
    EXPECT_EQ((v.as_object().begin() + 34)->first, "k5");
    Value copy = v;  // the copy has its own index
    copy.as_object().erase("k39");
    // k0 moved from position 39 to 38 in the copy when the front entry was erased, and must still
    // be found.
    EXPECT_EQ(copy.find("k0")->as_int32(), 39);
    EXPECT_EQ(copy.find("k39"), nullptr);
    EXPECT_NE(v.find("k39"), nullptr);
}

TEST(Value, EqualityFollowsKindsAndIgnoresMemberOrder) {
    EXPECT_EQ(parse(R"({"a":1,"b":[true,null]})"), parse(R"({"b":[true,null],"a":1})"));
    EXPECT_NE(parse("0"), parse("0.0"));
    // The same number in another kind is not equal: parsing gives Int32, the other side is Int64.
    EXPECT_NE(parse("1"), Value(std::int64_t{1}));
    EXPECT_EQ(parse("1"), Value(1));
    EXPECT_EQ(parse("3000000000"), Value(3000000000LL));
    EXPECT_NE(parse("0.0"), parse("-0.0"));
    EXPECT_NE(parse(R"("1")"), parse("1"));
    EXPECT_NE(parse("[1,2]"), parse("[2,1]"));
    EXPECT_NE(parse(R"({"a":1})"), parse(R"({"a":1,"b":2})"));
    EXPECT_EQ(Value(), Value(nullptr));
    // NaN equals itself here, unlike with the == of plain doubles, so a value holding one still
    // equals its copy.
    EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()), Value(std::numeric_limits<double>::quiet_NaN()));
}

TEST(Value, BuiltByHand) {
    Object o;
    o.insert_or_assign("name", Value("x"));
    o.insert_or_assign("n", Value(7u));
    // The largest unsigned 64-bit number does not fit a signed one, so it is kept as a big integer
    // instead of turning negative.
    o.insert_or_assign("big", Value(std::numeric_limits<std::uint64_t>::max()));
    o.insert_or_assign("list", Value(Array{Value(1.5), Value(true), Value()}));
    // The second "name" replaces the text but keeps first place in the output.
    o.insert_or_assign("name", Value(std::string("y")));
    const Value v(std::move(o));
    EXPECT_EQ(v.to_json(), R"({"name":"y","n":7,"big":18446744073709551615,"list":[1.5,true,null]})");
    EXPECT_TRUE(v.find("big")->is_big_integer());
    EXPECT_TRUE(v.find("n")->is_int32());
}

}  // namespace
