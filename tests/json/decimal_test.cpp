/*
 * Pins down how Decimal parses, prints, compares and hashes numbers. A value is a whole number of
 * digits plus a scale, meaning digits times 10 to the power of minus scale, and both parts count
 * for equality. The tests go from text through parse to to_string and scale, then cover refused
 * input, the limits of the scale, and conversion to sign, digits and double.
 */
#include "framework/json/decimal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace {

using framework::Decimal;

struct Notation {
    const char* input;
    const char* shown;
    int scale;
};

TEST(Decimal, KeepsDigitsAndScaleAndPrintsInBigDecimalNotation) {
    // The scale is the number of fraction digits minus the exponent: 12.3E1 has 1 - 1 = 0 and
    // prints as 123. Plain notation needs a scale of at least zero and a leading digit no lower
    // than the sixth decimal place, so 0.000001 stays plain while 0.0000001 becomes 1E-7. Negative
    // zero loses its sign but keeps its scale.
    const Notation cases[] = {
        {"0.00", "0.00", 2},
        {"1500.50", "1500.50", 2},
        {"0.84", "0.84", 2},
        {"1E+3", "1E+3", -3},
        {"1e3", "1E+3", -3},
        {"1.5E-7", "1.5E-7", 8},
        {"-0.5", "-0.5", 1},
        {"0E-8", "0E-8", 8},
        {"0E+3", "0E+3", -3},
        {"123", "123", 0},
        {"-0", "0", 0},
        {"-0.00", "0.00", 2},
        {"0.000001", "0.000001", 6},
        {"0.0000001", "1E-7", 7},
        {"0.00000012", "1.2E-7", 8},
        {"10E-8", "1.0E-7", 8},
        {"1.23E+5", "1.23E+5", -3},
        {"12.3E1", "123", 0},
        {"-1.5E+3", "-1.5E+3", -2},
        {"1.50", "1.50", 2},
        {".5", "0.5", 1},
        {"5.", "5", 0},
        {"+7", "7", 0},
        {"00012.50", "12.50", 2},
        {"1e-7", "1E-7", 7},
        {"123456789012345678901234567890.123", "123456789012345678901234567890.123", 3},
        {"-9223372036854775808", "-9223372036854775808", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Decimal d = Decimal::parse(c.input);
        EXPECT_EQ(d.to_string(), c.shown);
        EXPECT_EQ(d.scale(), c.scale);
        // The printed form reads back to the same value and scale.
        EXPECT_EQ(Decimal::parse(d.to_string()), d);
    }
}

TEST(Decimal, RefusesTextThatIsNoNumber) {
    // Surrounding spaces are refused too, so a caller must trim first. The last two entries miss
    // the 32-bit scale by one, at -2147483649 and 2147483648.
    for (const char* bad : {"",
                            "-",
                            "+",
                            ".",
                            "e5",
                            "1e",
                            "1e+",
                            "abc",
                            "1.2.3",
                            "1e5x",
                            " 1",
                            "1 ",
                            "0x10",
                            "NaN",
                            "Infinity",
                            "1,5",
                            "--1",
                            "1e99999999999999",
                            "1e2147483649",
                            "1e-2147483648"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Decimal::parse(bad), framework::DecimalFormatError);
        // Starting from a recognisable value shows that a failed try_parse leaves its output
        // argument alone.
        Decimal untouched(42);
        EXPECT_FALSE(Decimal::try_parse(bad, untouched));
        EXPECT_EQ(untouched, Decimal(42));
    }
    // A failure is one of the framework's own.
    EXPECT_THROW(Decimal::parse("x"), framework::Error);
}

TEST(Decimal, ExtremeExponentsStayCheap) {
    // Scales at the ends of the 32-bit range are kept without expanding digits.
    const Decimal big = Decimal::parse("1e2147483648");
    // The scale is the negated exponent, so the largest exponent is one greater in size than the
    // smallest. Printing has to negate INT32_MIN, which needs a type wider than 32 bits.
    EXPECT_EQ(big.scale(), INT32_MIN);
    EXPECT_EQ(big.to_string(), "1E+2147483648");
    const Decimal small = Decimal::parse("1e-2147483647");
    EXPECT_EQ(small.to_string(), "1E-2147483647");
}

TEST(Decimal, EqualOnlyWithSameValueAndScale) {
    EXPECT_NE(Decimal::parse("1.5"), Decimal::parse("1.50"));
    EXPECT_NE(Decimal::parse("100"), Decimal::parse("1E+2"));
    EXPECT_EQ(Decimal::parse("1.5"), Decimal::parse("15E-1"));
    EXPECT_EQ(Decimal::parse("-0"), Decimal::parse("0"));
    // The constructor takes the digits and then the scale: 150 with scale 2 is 1.50.
    EXPECT_EQ(Decimal::parse("1.50"), Decimal(150, 2));
    EXPECT_EQ(Decimal::parse("-12"), Decimal(-12));
    // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so simply negating it to
    // print the digits would overflow.
    EXPECT_EQ(Decimal(INT64_MIN).to_string(), "-9223372036854775808");
    EXPECT_EQ(Decimal(), Decimal::parse("0"));

    std::unordered_set<Decimal> set{Decimal::parse("1.5"), Decimal::parse("1.50"), Decimal::parse("15E-1")};
    // 1.5 and 15E-1 are both 15 with scale 1 and collapse into one entry; 1.50 is 150 with scale 2
    // and stays separate.
    EXPECT_EQ(set.size(), 2u);
    // Equal values must hash alike, so a zero's dropped sign must not reach the hash.
    EXPECT_EQ(std::hash<Decimal>{}(Decimal::parse("-0.0")), std::hash<Decimal>{}(Decimal::parse("0.0")));
}

TEST(Decimal, SignAndDouble) {
    EXPECT_EQ(Decimal::parse("-0.01").signum(), -1);
    EXPECT_EQ(Decimal::parse("0.00").signum(), 0);
    EXPECT_EQ(Decimal::parse("3E+2").signum(), 1);
    // The digits keep their sign and trailing zero but have no point; the scale is needed to place
    // it.
    EXPECT_EQ(Decimal::parse("-1.50").unscaled_text(), "-150");
    EXPECT_DOUBLE_EQ(Decimal::parse("1500.50").to_double(), 1500.5);
    EXPECT_DOUBLE_EQ(Decimal::parse("-1.5E+3").to_double(), -1500.0);
}

}  // namespace
