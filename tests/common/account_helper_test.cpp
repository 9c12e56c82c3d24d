/*
 * Checks two ways of masking an account number: one keeps the first and last four characters
 * around twelve stars, the other puts a star for each character. A table sends every sample
 * through both functions, and separate tests cover input that is too short, absent or malformed.
 * Lengths are counted in characters and not in bytes, which the samples with multi-byte UTF-8 are
 * there to prove.
 */
#include "common/helpers/account_helper.hpp"

#include "framework/failures.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

namespace AccountHelper = common::helpers::AccountHelper;

struct MaskCase {
    std::string number;
    std::string partial;
    std::string total;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MaskCase. It prints only the size, such as 20-byte number, which keeps the number out of
// parameter listings.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.number.size() << "-byte number"; }

class AccountMaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(AccountMaskTable, MasksByCharacters) {
    const auto& c = GetParam();
    EXPECT_EQ(AccountHelper::getMaskedAccountId(c.number), c.partial);
    EXPECT_EQ(AccountHelper::getTotalMaskedAccountId(c.number), c.total);
}

// The partial mask has twelve stars whatever the length, so below eight characters the two ends
// overlap: 12345 gives 1234 and 2345. The sample with two non-ASCII characters has 2 + 6 + 3 = 11
// bytes but gets eight stars. Its literals are split because a hex escape would swallow the digits
// or the letters b, c, d that follow.
INSTANTIATE_TEST_SUITE_P(Lengths, AccountMaskTable,
                         ::testing::Values(MaskCase{"98765432109876543210", "9876************3210",
                                                    std::string(20, '*')},
                                           MaskCase{"1234", "1234************1234", "****"},
                                           MaskCase{"12345", "1234************2345", "*****"},
                                           MaskCase{"123456", "1234************3456", "******"},
                                           MaskCase{"1234567", "1234************4567", "*******"},
                                           MaskCase{"12345678", "1234************5678", "********"},
                                           MaskCase{"0123456789", "0123************6789", "**********"},
                                           // A blank is a character like any other.
                                           MaskCase{"1234 6789", "1234************6789", "*********"},
                                           MaskCase{"12 45678", "12 4************5678", "********"},
                                           // Non-ASCII characters count once each and are never cut in half.
                                           MaskCase{"\xC3\xB1"
                                                    "234567\xE2\x82\xAC",
                                                    "\xC3\xB1"
                                                    "234************567\xE2\x82\xAC",
                                                    "********"},
                                           MaskCase{"\xF0\x9F\x98\x80"
                                                    "bcd",
                                                    "\xF0\x9F\x98\x80"
                                                    "bcd************\xF0\x9F\x98\x80"
                                                    "bcd",
                                                    "****"}));

TEST(AccountHelper, PartialMaskRefusesFewerThanFourCharacters) {
    // The last sample is six bytes long but only three characters, so a check on the byte count
    // would wrongly accept it.
    for (const std::string number : {"", "1", "12", "123", "\xC3\xB1\xC3\xB1\xC3\xB1"}) {
        EXPECT_THROW(AccountHelper::getMaskedAccountId(number), framework::IndexRangeError) << number;
    }
    // The total mask has no minimum length.
    EXPECT_EQ(AccountHelper::getTotalMaskedAccountId("123"), "***");
    EXPECT_EQ(AccountHelper::getTotalMaskedAccountId(""), "");
}

TEST(AccountHelper, AbsentNumberIsAMissingValue) {
    // Absent is not the same as empty: an empty string gives an index error from the partial mask
    // and an empty result from the total one.
    EXPECT_THROW(AccountHelper::getMaskedAccountId(std::nullopt), framework::MissingValueError);
    EXPECT_THROW(AccountHelper::getTotalMaskedAccountId(std::nullopt), framework::MissingValueError);
}

TEST(AccountHelper, MalformedUtf8IsAnInvalidArgument) {
    // Lone continuation byte, truncated sequence, overlong encoding, surrogate.
    for (const std::string number : {"1234\x80"
                                     "5678",
                                     "12345678\xE2\x82",
                                     "12\xC0\xAF"
                                     "345678",
                                     "1234\xED\xA0\x80"
                                     "5678"}) {
        // The whole input is checked, not just the ends that are kept: in the first sample the bad
        // byte lies in the middle, between two valid groups of four.
        EXPECT_THROW(AccountHelper::getMaskedAccountId(number), framework::InvalidArgumentError);
        EXPECT_THROW(AccountHelper::getTotalMaskedAccountId(number), framework::InvalidArgumentError);
    }
}

TEST(AccountHelper, FailureKindsAreDistinct) {
    // EXPECT_THROW also accepts derived types, so the tests above tell these two kinds apart only
    // while neither derives from the other.
    EXPECT_FALSE((std::is_base_of_v<framework::MissingValueError, framework::IndexRangeError>));
    EXPECT_FALSE((std::is_base_of_v<framework::IndexRangeError, framework::MissingValueError>));
    EXPECT_TRUE((std::is_base_of_v<framework::Error, framework::InvalidArgumentError>));
}

}  // namespace
