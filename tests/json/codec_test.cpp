/*
 * Pins down how C++ records turn into JSON text and back. The structs at the top are described
 * with Boost.Describe, and that description gives the codec the members it reads, writes and names
 * in failures; static members such as json_omit_null adjust it per type. Each test builds its own
 * inputs and passes them through read, write or a relative such as to_value, so tests share no
 * mutable state and can run in any order. Two kinds of failure are kept apart: SyntaxError for
 * text that is not JSON, ReadError for JSON that does not fit the type; both can be caught as
 * JsonError.
 */
#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>

namespace {

namespace json = framework::json;
using framework::Decimal;
using framework::LinkedMap;
using json::read;
using json::ReadError;
using json::SyntaxError;
using json::Value;
using json::write;

struct Reference {
    std::optional<std::string> customerIdType;
    std::optional<std::string> customerId;
    bool operator==(const Reference&) const = default;
};
// The macro's second argument lists base classes, here none, and the third the members. The order
// of that third list is the order the tests expect in the output, so a member added to the struct
// has to be added here as well.
BOOST_DESCRIBE_STRUCT(Reference, (), (customerIdType, customerId))

struct Product {
    std::optional<std::string> productNumber;
    std::optional<Decimal> balance;
    bool operator==(const Product&) const = default;
};
BOOST_DESCRIBE_STRUCT(Product, (), (productNumber, balance))

struct Envelope {
    std::optional<Reference> reference;
    std::vector<Product> products;
    // Not zero on purpose of the checks below: a 7 after reading proves the default was kept,
    // which a zero could not be told from a reset.
    int count = 7;
    std::int64_t total = 0;
    bool active = false;
    double ratio = 0;
    // Preset so that an absent member (stays "preset") and an explicit null (becomes empty) give
    // different results.
    std::optional<std::string> note = "preset";
    std::string plain;
    Decimal amount;
    // Holds any JSON as a generic tree, so no shape is rejected for this member.
    Value data;
    bool operator==(const Envelope&) const = default;
};
BOOST_DESCRIBE_STRUCT(Envelope, (), (reference, products, count, total, active, ratio, note, plain, amount, data))

struct Sparse {
    std::optional<std::string> code;
    std::optional<Decimal> value;
    std::optional<Value> data;
    std::vector<int> list;
    // Opts this type into leaving null members out of its output. It affects nulls only: an empty
    // list is still written as [].
    static constexpr bool json_omit_null = true;
};
BOOST_DESCRIBE_STRUCT(Sparse, (), (code, value, data, list))

struct Renamed {
    std::optional<std::string> sApp;
    std::optional<std::string> other;
    // Maps a member's C++ name to its name in JSON. Names without a special case must be returned
    // unchanged, as for "other", or they would be renamed too.
    static constexpr std::string_view json_name(std::string_view member) { return member == "sApp" ? "sapp" : member; }
};
BOOST_DESCRIBE_STRUCT(Renamed, (), (sApp, other))

struct Nothing {};
BOOST_DESCRIBE_STRUCT(Nothing, (), ())

struct Stamped {
    std::optional<std::chrono::system_clock::time_point> at;
};
BOOST_DESCRIBE_STRUCT(Stamped, (), (at))

struct Base {
    std::optional<std::string> id;
};
BOOST_DESCRIBE_STRUCT(Base, (), (id))
struct Derived : Base {
    int n = 0;
};
// Naming Base here brings its described members into Derived's JSON, ahead of Derived's own: id,
// then n.
BOOST_DESCRIBE_STRUCT(Derived, (Base), (n))

TEST(Codec, ReadsAndWritesRecordsInDeclaredOrder) {
    // The members come in exactly the reverse of Envelope's order, so the output below can only
    // match if writing follows the description and not the input.
    const std::string text =
        R"({"data":{"x":[1,2.5]},"amount":1500.50,"plain":"p","note":"n","ratio":0.25,"active":true,)"
        R"("total":3000000000,"count":2,"products":[{"productNumber":"01","balance":0.00},)"
        R"({"productNumber":null,"balance":null}],"reference":{"customerIdType":"V","customerId":"123"}})";
    const Envelope e = read<Envelope>(text);
    EXPECT_EQ(e.reference, (Reference{"V", "123"}));
    ASSERT_EQ(e.products.size(), 2u);
    // Compares the text, because the two decimals after the point have to survive and a numeric
    // zero would not show that.
    EXPECT_EQ(e.products[0].balance->to_string(), "0.00");
    EXPECT_EQ(e.products[1], Product{});
    EXPECT_EQ(e.count, 2);
    // 3000000000 is above the 32-bit maximum of 2147483647, so a value narrowed to int on the way
    // would show here.
    EXPECT_EQ(e.total, 3000000000LL);
    EXPECT_TRUE(e.active);
    EXPECT_EQ(e.amount, Decimal::parse("1500.50"));
    EXPECT_TRUE(e.data.find("x")->as_array()[1].is_double());
    EXPECT_EQ(
        write(e),
        R"({"reference":{"customerIdType":"V","customerId":"123"},"products":[{"productNumber":"01","balance":0.00},)"
        R"({"productNumber":null,"balance":null}],"count":2,"total":3000000000,"active":true,"ratio":0.25,)"
        R"("note":"n","plain":"p","amount":1500.50,"data":{"x":[1,2.5]}})");
    // Relies on the defaulted operator== of Envelope and its nested records, so a new member is
    // covered by this round trip automatically.
    EXPECT_EQ(read<Envelope>(write(e)), e);
}

TEST(Codec, MissingKeepsDefaultAndNullEmptiesOptionals) {
    const Envelope missing = read<Envelope>("{}");
    EXPECT_EQ(missing, Envelope{});
    EXPECT_EQ(missing.note, "preset");
    EXPECT_EQ(missing.count, 7);

    // Null has three outcomes: an optional is emptied, a plain member is left at its default, and
    // a Value stores the null itself.
    const Envelope nulls = read<Envelope>(
        R"({"reference":null,"products":null,"count":null,"active":null,"ratio":null,"note":null,"plain":null,)"
        R"("amount":null,"data":null})");
    EXPECT_FALSE(nulls.reference);
    EXPECT_FALSE(nulls.note);   // null empties the optional even with a preset
    EXPECT_EQ(nulls.count, 7);  // a plain member keeps its default
    EXPECT_TRUE(nulls.data.is_null());
    // Shows the written form of the defaults: an empty vector is [] and not null, a double keeps a
    // fraction (0.0), and a default Decimal is a bare 0.
    EXPECT_EQ(write(Envelope{.note = std::nullopt}),
              R"({"reference":null,"products":[],"count":7,"total":0,"active":false,"ratio":0.0,"note":null,)"
              R"("plain":"","amount":0,"data":null})");
}

TEST(Codec, IgnoresUnknownMembersAtEveryLevel) {
    // The skipped parts contain known names on purpose: a customerId inside junk and a balance
    // inside more. Skipping has to pass over the whole nested value, or "no" or 1 would land in
    // the record.
    const Envelope e = read<Envelope>(
        R"({"extra":{"deep":[{"a":[[],{}]},1,"x"]},"reference":{"customerIdType":"J","junk":[1,{"customerId":"no"}],)"
        R"("customerId":"9"},"products":[{"more":{"balance":1},"balance":2.0,"tail":null}],"count":3,"z":true})");
    EXPECT_EQ(e.reference, (Reference{"J", "9"}));
    ASSERT_EQ(e.products.size(), 1u);
    EXPECT_EQ(e.products[0].balance->to_string(), "2.0");
    EXPECT_EQ(e.count, 3);
}

TEST(Codec, MemberNamesMatchExactly) {
    // The near misses differ by case or by a trailing space, and each is treated as an unknown
    // member.
    const Reference r = read<Reference>(R"({"CustomerId":"1","customerid":"2","customerId ":"3"})");
    EXPECT_EQ(r, Reference{});
    // A repeated member: the last one wins.
    EXPECT_EQ(read<Reference>(R"({"customerId":"1","customerId":"2"})").customerId, "2");
}

TEST(Codec, TextMemberTakesNumbersAndBooleansAsTheirLiteralText) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {"123", "123"},   {"1.50", "1.50"},   {"-1e5", "-1e5"},      {"1E+2", "1E+2"},
        {"true", "true"}, {"false", "false"}, {R"("a\"b")", "a\"b"}, {R"("")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Runs each literal through an optional text member here and through a plain std::string
        // on the next line, as both must keep the spelling: 1.50 stays "1.50" and 1E+2 is not
        // turned into 100.
        EXPECT_EQ(read<Reference>(std::string(R"({"customerId":)") + c.json + "}").customerId, c.text);
        EXPECT_EQ(read<Envelope>(std::string(R"({"plain":)") + c.json + "}").plain, c.text);
    }
}

// Paths join member names with dots and give list positions from zero, so a bad balance in the
// second product is products[1].balance. The numeric cases sit on the limits: 2147483648 is one
// more than an int holds and 9223372036854775808 one more than int64 holds. 1e2 is refused for an
// integer although its value is whole.
TEST(Codec, ShapeMismatchIsAReadFailureNamingTheMember) {
    const struct {
        const char* json;
        const char* path;
    } cases[] = {
        {R"({"reference":{"customerId":{"a":1}}})", "reference.customerId"},
        {R"({"reference":{"customerId":["a"]}})", "reference.customerId"},
        {R"({"reference":"text"})", "reference"},
        {R"({"products":{}})", "products"},
        {R"({"products":[{},{"balance":"abc"}]})", "products[1].balance"},
        {R"({"products":[{"balance":{}}]})", "products[0].balance"},
        {R"({"count":"1x"})", "count"},
        {R"({"count":"1.0"})", "count"},
        {R"({"count":"2147483648"})", "count"},
        {R"({"count":1.5})", "count"},
        {R"({"count":1e2})", "count"},
        {R"({"count":2147483648})", "count"},
        {R"({"total":9223372036854775808})", "total"},
        {R"({"active":"yes"})", "active"},
        {R"({"active":""})", "active"},
        {R"({"active":1})", "active"},
        {R"({"ratio":"0.5"})", "ratio"},
        {R"({"ratio":1e999})", "ratio"},
        {R"({"amount":[]})", "amount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            (void)read<Envelope>(c.json);
            // Reached only if the read returns. It records a failure without throwing, so the
            // remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.path(), c.path);
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(read<std::vector<int>>("[1,2,{}]"), ReadError);
    // A quoted integer reads as that integer.
    EXPECT_EQ(read<Envelope>(R"({"count":"-12","total":"3000000000"})").count, -12);
    // Checked apart from count because this quoted number only fits the 64-bit member.
    EXPECT_EQ(read<Envelope>(R"({"total":"3000000000"})").total, 3000000000);
    EXPECT_THROW(read<Envelope>("[]"), ReadError);
    EXPECT_THROW(read<Envelope>("\"x\""), ReadError);
}

TEST(Codec, FailuresQuoteOnlyTheFirst64CharactersOfAValue) {
    // cut is what a message may show of digits: the first 64 of 1000 characters. Where the value
    // starts with x, that x uses one of the 64, hence cut.substr(1) with 63 sevens after it.
    const std::string digits(1000, '7'), cut(64, '7');
    // A 1 with 999 zeros is 10 to the power 999, far above the largest double (about 1.8e308), so
    // it fails on range while being a well-formed number.
    const std::string zeros = "1" + std::string(999, '0'), zerosCut = "1" + std::string(63, '0');
    using Read = void (*)(const std::string&);
    // The lambdas capture nothing, which lets them convert to the plain function pointer Read and
    // share one table although they read different types.
    const Read envelope = [](const std::string& json) { (void)read<Envelope>(json); };
    const Read stamped = [](const std::string& json) { (void)read<Stamped>(json); };
    const struct {
        const char* name;
        Read read;
        std::string json;
        std::string reason;
    } cases[] = {
        {"integer from text", envelope, R"({"count":")" + digits + "\"}", "integer " + cut + " out of range"},
        {"integer", envelope, R"({"total":)" + digits + "}", "integer " + cut + " out of range"},
        {"short integer kept whole", envelope, R"({"count":"2147483648"})", "integer 2147483648 out of range"},
        {"double", envelope, R"({"ratio":)" + zeros + "}", "number " + zerosCut + " out of range"},
        {"decimal", envelope, R"({"amount":"x)" + digits + "\"}",
         "\"x" + cut.substr(1) + "\" is not a decimal number"},
        {"date and time", stamped, R"({"at":"x)" + digits + "\"}",
         "\"x" + cut.substr(1) + "\" is not an ISO-8601 date and time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read(c.json);
            ADD_FAILURE() << "no failure";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    // Decimal::parse called directly applies the same 64-character limit, but throws its own
    // exception type with its own wording.
    try {
        (void)Decimal::parse("x" + digits);
        ADD_FAILURE() << "no failure";
    } catch (const framework::DecimalFormatError& e) {
        EXPECT_EQ(std::string(e.what()), "not a decimal number: \"x" + cut.substr(1) + "\"");
    }
}

TEST(Codec, FlagsAlsoReadFromTheirQuotedWords) {
    // Case does not matter and surrounding spaces are dropped, unlike 1, "yes" and the empty
    // string, which the shape test expects to fail.
    for (const char* word : {"true", "True", "TRUE", " true "})
        EXPECT_TRUE(read<Envelope>(std::string(R"({"active":")") + word + "\"}").active) << word;
    for (const char* word : {"false", "False", "FALSE"}) {
        auto e = read<Envelope>(std::string(R"({"active":")") + word + "\"}");
        EXPECT_EQ(e.active, false) << word;
    }
    EXPECT_EQ(read<std::optional<bool>>(R"("TRUE")"), true);
    EXPECT_EQ(write(read<Envelope>(R"({"active":"true"})").active), "true");
}

TEST(Codec, DecimalsAreReadExactlyFromNumbersAndStrings) {
    const struct {
        const char* json;
        // Empty means the input must leave the optional without a value. That holds for null and
        // for an empty string, while a string holding one space is a failure below.
        std::optional<const char*> shown;
    } cases[] = {
        {"0.84", "0.84"},
        {"0.00", "0.00"},
        {"1500.00", "1500.00"},
        {"1E+3", "1E+3"},
        {"\"12.30\"", "12.30"},
        {"\"-1e-7\"", "-1E-7"},
        {"\"\"", std::nullopt},
        {"null", std::nullopt},
        {"12345678901234567890.123456789", "12345678901234567890.123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Product p = read<Product>(std::string(R"({"balance":)") + c.json + "}");
        if (c.shown) {
            ASSERT_TRUE(p.balance);
            EXPECT_EQ(p.balance->to_string(), *c.shown);
            // Writing gives a bare number with the same digits even if the input was quoted:
            // "12.30" in quotes goes out as 12.30.
            EXPECT_EQ(write(p), std::string(R"({"productNumber":null,"balance":)") + *c.shown + "}");
        } else {
            EXPECT_FALSE(p.balance);
        }
    }
    EXPECT_THROW(read<Product>(R"({"balance":"1,5"})"), ReadError);
    EXPECT_THROW(read<Product>(R"({"balance":" "})"), ReadError);
    EXPECT_THROW(read<Product>(R"({"balance":true})"), ReadError);
    EXPECT_EQ(read<Decimal>("-0.50"), Decimal::parse("-0.50"));
    // An exponent no scale can hold fails cleanly, whichever layer notices.
    EXPECT_THROW(read<Product>(R"({"balance":1e99999999999999})"), json::JsonError);
    EXPECT_THROW(read<Product>(R"({"balance":"1e99999999999999"})"), ReadError);
}

TEST(Codec, OmitNullLeavesAbsentMembersOut) {
    EXPECT_EQ(write(Sparse{}), R"({"list":[]})");
    // data is set here, but to a Value that is itself null. It is left out just like an optional
    // with nothing in it.
    EXPECT_EQ(write(Sparse{.code = "c", .data = Value()}), R"({"code":"c","list":[]})");
    EXPECT_EQ(write(Sparse{.value = Decimal::parse("1.0"), .data = Value(1), .list = {1}}),
              R"({"value":1.0,"data":1,"list":[1]})");
    // Null for an optional Value empties the optional; it does not store a null Value inside it.
    const Sparse s = read<Sparse>(R"({"data":null,"code":"x"})");
    EXPECT_FALSE(s.data);
    EXPECT_EQ(s.code, "x");
}

TEST(Codec, RenamedMembersOnTheWire) {
    EXPECT_EQ(write(Renamed{.sApp = "A", .other = "o"}), R"({"sapp":"A","other":"o"})");
    // Once renamed, the C++ spelling is an unknown member. If it still matched, "ignored" would
    // win, since it comes last.
    EXPECT_EQ(read<Renamed>(R"({"sapp":"B","sApp":"ignored"})").sApp, "B");
}

TEST(Codec, EscapesAndUtf8) {
    Reference r{.customerIdType = std::string("a\"b\\c/\n\t\r\b\f\x01\x1f\x7f"), .customerId = "é€😀ñ"};
    const std::string text = write(r);
    EXPECT_EQ(text, "{\"customerIdType\":\"a\\\"b\\\\c/\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\",\"customerId\":\"é€😀ñ\"}");
    EXPECT_EQ(read<Reference>(text), r);
    EXPECT_EQ(read<Reference>(R"({"customerId":"\u00e9\ud83d\ude00\/"})").customerId, "é😀/");
    // Long texts with escapes come from the parser in several pieces.
    std::string longText;
    // Mixes quotes, newlines, backslashes and a two-byte character throughout the text, so that
    // splits between pieces can fall near any of them.
    for (int i = 0; i < 3000; ++i) longText += i % 7 ? "ab\"c" : "é\n\\";
    const Reference longRef{.customerIdType = longText, .customerId = std::string(20000, 'x')};
    EXPECT_EQ(read<Reference>(write(longRef)), longRef);
    EXPECT_EQ(read<Value>(write(longRef)).find("customerIdType")->as_string(), longText);
    // Member names may be escaped too.
    EXPECT_EQ(read<Reference>(R"({"customer\u0049d":"x"})").customerId, "x");
    EXPECT_EQ(write(read<Value>(R"({"k\"\n":"\u0000"})")), R"({"k\"\n":"\u0000"})");
    // Broken UTF-8 in a value is replaced, so the output stays well-formed.
    const std::string broken = write(Reference{.customerId = std::string("a\xC3") + "b\xED\xA0\x80" + "\xF8z"});
    // Counts the replacements (EF BF BD): one for the unfinished \xC3, three for the bytes of the
    // encoded surrogate ED A0 80, one for \xF8. The literal is split before b because b is a hex
    // digit and would otherwise become part of the \xBD escape.
    EXPECT_EQ(broken, "{\"customerIdType\":null,\"customerId\":\"a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\"}");
    EXPECT_NO_THROW(read<Reference>(broken));
}

struct Shared {
    // A view, so the text it points at must outlive the record and any pieces written from it. The
    // test uses its address to recognise pieces that were not copied.
    std::optional<std::string_view> sid;
    std::string name;
    framework::Secret secret;
    std::map<std::string, std::string> map;
};
BOOST_DESCRIBE_STRUCT(Shared, (), (sid, name, secret, map))

// The piece form is the written text byte for byte; the long runs of a text
// written unchanged are viewed where they are (one value shared by many
// records is never copied), everything else is the writer's own.
TEST(Codec, PiecesAreTheWrittenText) {
    const std::string plain(5000, 'p');
    // U+0085 is a control character, but JSON only requires escapes below U+0020, so these 6000
    // bytes can be written unchanged.
    std::string nel;
    for (int i = 0; i < 3000; ++i) nel += "\xc2\x85";
    // Two long runs, apart from the escapes and a broken byte between them.
    const std::string mixed = plain + "\"\n\x01" + nel + "\xC3" + plain + "\\";
    // Each byte here becomes a six-character escape, so there is no unchanged run to view and the
    // expected count is 0.
    const std::string controls(5000, '\x01');
    struct Case {
        const char* name;
        std::string_view sid;
        std::size_t records;
        std::size_t viewed;  // pieces that view the sid where it is
    };
    // The last number is records times the long unchanged runs in one sid. For mixed, one sid has
    // the 5000 p, the 6000 bytes of nel and the 5000 p again, so 2 records give 6. "abc" is too
    // short to be viewed and gives 0.
    const Case cases[] = {
        {"short", "abc", 2, 0}, {"none", "", 0, 0},       {"plain", plain, 5, 5},
        {"U+0085", nel, 3, 3},  {"mixed", mixed, 2, 6}, {"controls", controls, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must stay a named variable: the pieces may point into its strings, so it has to live
        // until they have been joined. The name, secret and map texts are held apart from sid's
        // buffer, so they do not add to the count.
        const std::vector<Shared> list(c.records,
                                       Shared{.sid = c.sid, .name = plain, .secret = plain, .map = {{plain, plain}}});
        const json::PieceText text = json::write_pieces(list);
        std::string joined;
        std::size_t viewed = 0;
        for (std::string_view piece : text.pieces()) {
            joined.append(piece);
            // A piece counts as viewed when its first byte lies within sid's own buffer; a copy
            // with equal text has another address and is not counted.
            if (!piece.empty() && piece.data() >= c.sid.data() && piece.data() < c.sid.data() + c.sid.size()) ++viewed;
        }
        EXPECT_EQ(joined, write(list));
        EXPECT_EQ(text.size(), joined.size());
        EXPECT_EQ(viewed, c.viewed);
    }
}

TEST(Codec, TopLevelNullAndEmptyInput) {
    // At the top level there is no default to fall back on, so null is a failure for a plain type,
    // unlike null for a plain member inside a record.
    EXPECT_THROW(read<Reference>("null"), ReadError);
    EXPECT_THROW(read<std::string>(" null "), ReadError);
    EXPECT_EQ(read<std::optional<Reference>>("null"), std::nullopt);
    EXPECT_EQ(read<std::optional<Reference>>(R"({"customerId":"1"})"), (Reference{std::nullopt, "1"}));
    EXPECT_TRUE(read<Value>("null").is_null());
    // No content at all is a read failure, not a syntax failure.
    EXPECT_THROW(read<Reference>(""), ReadError);
    EXPECT_THROW(read<Reference>(" \r\n\t"), ReadError);
}

TEST(Codec, MalformedInputIsASyntaxFailure) {
    for (const char* bad :
         {"{",   "[1,]", "{\"a\":}", "{} x",     "{\"a\":1,}",       "{'a':1}",      "{\"a\":1 /*c*/}",
          "01",  "1.",   "-",        "\"\\x\"",  "\"\t\"",           "[1 2]",        "{\"a\" 1}",
          "nul", "tru",  "\"abc",    "\"\xC3\"", "\"\xED\xA0\x80\"", "\"\xC0\x80\"", "NaN"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read<Value>(bad), SyntaxError);
        // Reading as Envelope must fail the same way: for [1,] the broken syntax is reported, not
        // the fact that an array is no record.
        EXPECT_THROW(read<Envelope>(bad), SyntaxError);
    }
    try {
        (void)read<Envelope>(R"({"count": 1,})");
        ADD_FAILURE();
    } catch (const SyntaxError& e) {
        EXPECT_NE(std::string(e.what()).find("offset"), std::string::npos) << e.what();
    }
}

TEST(Codec, NestingIsLimited) {
    // A depth of 2 gives [[]], so the number of brackets opened is exactly the depth tested.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(read<Value>(nested(json::max_depth)));
    // One level past max_depth is refused although the text is well-formed, which fixes the limit
    // as inclusive.
    EXPECT_THROW(read<Value>(nested(json::max_depth + 1)), SyntaxError);
    EXPECT_THROW(read<Value>(std::string(200000, '[')), SyntaxError);
    EXPECT_THROW(read<Envelope>(std::string(100000, '{') + "\"a\":"), SyntaxError);
}

TEST(Codec, GarbageNeverCrashes) {
    // Random bytes and random cuts or flips of a valid body: every outcome is
    // a value or one of the JSON failures.
    const std::string valid =
        R"({"reference":{"customerIdType":"V","customerId":"1"},"products":[{"productNumber":"01","balance":1.5}],)"
        R"("count":3,"data":{"a":[1,2.5,"é",null,true,{"b":-1e-3}]}})";
    // The fixed seed makes each run try the same inputs. Taking rng() with % also keeps them the
    // same across standard libraries, which the standard distributions do not promise.
    std::mt19937 rng(12345);
    const std::string alphabet = "{}[]\":,.-+eE0123456789 truefalsnul\\/u\x01\xC3\xA9\xFF";
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        // Rounds rotate through three kinds of input, 1000 of each: up to 39 random characters, a
        // prefix of valid that always lacks at least its last byte, and valid with up to three
        // bytes changed.
        switch (round % 3) {
            case 0:
                for (int i = 0, n = int(rng() % 40); i < n; ++i) input.push_back(alphabet[rng() % alphabet.size()]);
                break;
            case 1: input = valid.substr(0, rng() % valid.size()); break;
            default:
                input = valid;
                for (int i = 0; i < 3; ++i) input[rng() % input.size()] = alphabet[rng() % alphabet.size()];
        }
        // Only JsonError is caught, so an exception of another type ends the test as a failure.
        try {
            (void)read<Envelope>(input);
        } catch (const json::JsonError&) {
        }
        try {
            const Value v = read<Value>(input);
            const std::string again = v.to_json();
            // JSON has no literal for infinity, so text containing that word is not read back;
            // otherwise the value is compared with the one read from its own text.
            if (again.find("Infinity") == std::string::npos) {
                EXPECT_EQ(read<Value>(again), v) << input;
            }
        } catch (const json::JsonError&) {
        }
    }
}

TEST(Codec, TimesAsEpochMillisOrIsoText) {
    using namespace std::chrono;
    const auto at = system_clock::time_point(milliseconds(1714558830123));
    EXPECT_EQ(write(Stamped{at}), R"({"at":1714558830123})");
    EXPECT_EQ(write(Stamped{system_clock::time_point{}}), R"({"at":0})");
    const json::WriteOptions iso{.time_format = json::TimeFormat::Iso8601};
    EXPECT_EQ(write(Stamped{at}, iso), R"({"at":"2024-05-01T10:20:30.123+00:00"})");
    // One millisecond before the epoch has to round down to the previous second, 23:59:59 plus
    // .999, and not towards zero.
    EXPECT_EQ(write(Stamped{system_clock::time_point(milliseconds(-1))}, iso),
              R"({"at":"1969-12-31T23:59:59.999+00:00"})");
    EXPECT_EQ(write(Stamped{}, iso), R"({"at":null})");

    // Four spellings of one instant: 12:20:30 at +02:00 is 10:20:30 in UTC, the same as the Z form
    // and the millisecond count.
    for (const char* text : {R"({"at":1714558830123})", R"({"at":"2024-05-01T10:20:30.123+00:00"})",
                             R"({"at":"2024-05-01T10:20:30.123Z"})", R"({"at":"2024-05-01T12:20:30.123+02:00"})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read<Stamped>(text).at, at);
    }
    // Refused are a day that does not exist, free text, a fraction of a millisecond, a time
    // without an offset, which names no single instant, and a count of milliseconds millions of
    // years away.
    for (const char* bad : {R"({"at":"2024-02-30T10:20:30Z"})", R"({"at":"yesterday"})", R"({"at":1.5})",
                            R"({"at":"2024-05-01T10:20:30"})", R"({"at":99999999999999999})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read<Stamped>(bad), ReadError);
    }
}

TEST(Codec, EmptyRecordsInheritedMembersAndMaps) {
    EXPECT_EQ(write(Nothing{}), "{}");
    EXPECT_NO_THROW(read<Nothing>(R"({"a":[1]})"));

    Derived d;
    d.id = "x";
    d.n = 2;
    EXPECT_EQ(write(d), R"({"id":"x","n":2})");
    EXPECT_EQ(read<Derived>(R"({"n":5,"id":"y"})").id, "y");

    // A repeated key takes the last value but keeps its first place: z becomes 4 and still comes
    // before a and m.
    const auto linked = read<LinkedMap<std::string, std::optional<int>>>(R"({"z":1,"a":null,"m":3,"z":4})");
    EXPECT_EQ(write(linked), R"({"z":4,"a":null,"m":3})");
    // std::map orders by key, so a is written first whatever the input order; true becomes text
    // because the elements are strings.
    const auto sorted = read<std::map<std::string, std::vector<std::string>>>(R"({"z":["1"],"a":[true]})");
    EXPECT_EQ(write(sorted), R"({"a":["true"],"z":["1"]})");
}

TEST(Codec, GenericValueConversions) {
    const Envelope e{.reference = Reference{"V", "1"}, .count = 1, .amount = Decimal::parse("2.50")};
    const Value v = json::to_value(e);
    EXPECT_TRUE(v.find("reference")->is_object());
    EXPECT_TRUE(v.find("amount")->is_double());
    // Through the tree the decimal is a double: only its value survives.
    EXPECT_EQ(json::from_value<Envelope>(v).amount.to_string(), "2.5");
    EXPECT_EQ(json::from_value<Envelope>(v).reference, e.reference);

    const Value data = json::parse(R"({"ostrevo":{"stausu":0,"big":3000000000,"f":0.0}})");
    const auto round = json::from_value<Value>(data);
    EXPECT_EQ(round, data);
    // 0.0 must stay a double in the tree, or it would be written as 0 like the integer beside it.
    EXPECT_TRUE(round.find("ostrevo")->find("f")->is_double());
    EXPECT_THROW(json::from_value<Envelope>(Value(json::Array{})), ReadError);
    EXPECT_THROW(json::from_value<Reference>(Value()), ReadError);

    std::string out = "prefix:";
    // Appends to the string it is given, so text already there is kept in front of the JSON.
    json::write_to(out, data);
    EXPECT_EQ(out, R"(prefix:{"ostrevo":{"stausu":0,"big":3000000000,"f":0.0}})");
}

}  // namespace
