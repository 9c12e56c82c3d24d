// The one masker and the secret text type: every shown form of a Secret is
// its mask, and only reveal() and an explicit clear write give the text.
#include "framework/json/json.hpp"
#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using framework::Secret;
namespace json = framework::json;

TEST(Masker, OneStarPerCharacterAndPerByteThatBeginsNone) {
    struct Row {
        std::string name;
        std::string text;
        std::string mask;
    };
    // The byte literals are split where a hex digit follows, since a \x escape takes in every hex
    // digit after it: "\xA91" would be one escape, not the last byte of é and a 1. In the row cut
    // before ASCII, E2 82 still needs a third byte and meets a 1, so both bytes and the digit take
    // one star each.
    const std::vector<Row> rows{
        {"empty", "", ""},
        {"ascii digits", "12345678", "********"},
        {"ascii with blanks and symbols", " a/b%c ", "*******"},
        {"accents (two bytes each)",
         "\xC3\xA9"
         "1\xC3\xB1",
         "***"},
        {"three-byte character",
         "\xE2\x82\xAC"
         "5",
         "**"},
        {"four-byte character", "\xF0\x9F\x98\x80", "*"},
        {"lone continuation byte",
         "1\x80"
         "2",
         "***"},
        {"truncated two-byte sequence at the end", "12\xC3", "***"},
        {"truncated three-byte sequence before ascii",
         "\xE2\x82"
         "1",
         "***"},
        {"overlong form", "\xC0\xAF", "**"},
        {"surrogate", "\xED\xA0\x80", "***"},
        {"byte that never begins a character",
         "\xFF"
         "9",
         "**"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "****"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(framework::masked(row.text), row.mask);
        // Starts from a text that is not empty, so the append must keep what is already there.
        std::string out = "x=";
        framework::append_masked(out, row.text);
        EXPECT_EQ(out, "x=" + row.mask);
        EXPECT_EQ(Secret(row.text).masked(), row.mask);
    }
}

// Optional members keep a missing code apart from an empty one. The defaulted comparison uses the
// secret's own equality and lets the round trip below compare whole records.
struct Holder {
    std::optional<Secret> code;
    std::optional<std::string> user;
    bool operator==(const Holder&) const = default;
};
BOOST_DESCRIBE_STRUCT(Holder, (), (code, user))

TEST(Secret, ShownFormsAreMaskedAndRevealGivesTheClearText) {
    // Six bytes but five characters, as ñ takes two, so the masked forms below have five stars.
    const Secret secret = "9876\xC3\xB1";
    EXPECT_EQ(secret.reveal(), "9876\xC3\xB1");
    EXPECT_FALSE(secret.empty());
    EXPECT_EQ(framework::to_text(secret), "*****");
    EXPECT_EQ(fmt::format("[{}]", secret), "[*****]");
    std::ostringstream stream;
    stream << secret;
    EXPECT_EQ(stream.str(), "*****");
    EXPECT_EQ(json::write(secret), R"("*****")");
    EXPECT_EQ(json::write(secret, {.secrets = json::SecretForm::Clear}), "\"9876\xC3\xB1\"");

    const Holder holder{.code = Secret("1234"), .user = "u"};
    EXPECT_EQ(framework::to_text(holder), "Holder(code=****, user=u)");
    EXPECT_EQ(json::write(holder), R"({"code":"****","user":"u"})");
    EXPECT_EQ(json::write(holder, {.secrets = json::SecretForm::Clear}), R"({"code":"1234","user":"u"})");
    // The value tree carries the mask too, so writing that tree later cannot bring the text back.
    EXPECT_EQ(json::to_value(holder).find("code")->as_string(), "****");
    EXPECT_EQ(framework::to_text(Holder{}), "Holder(code=null, user=null)");
    EXPECT_EQ(json::write(Holder{.code = Secret("")}), R"({"code":"","user":null})");

    const auto capture = framework::log::capture();
    const auto log = framework::log::get("tests.json.Secret");
    log->info("otp {} for {}", secret, "u");
    // The lambda formats the Secret itself, not its revealed text, so a line built on demand is
    // masked as well.
    framework::log::info(log, [&] { return fmt::format("otp {}", holder.code.value()); });
    EXPECT_EQ(capture->messages(), (std::vector<std::string>{"otp ***** for u", "otp ****"}));
}

TEST(Secret, ReadsAsATextAndRoundTripsOnlyInClear) {
    // No value in `clear` stands for a member that reads as absent, whether null or left out.
    struct Row {
        std::string json;
        std::optional<std::string> clear;
    };
    const std::vector<Row> rows{
        {R"({"code":"123456"})", "123456"}, {R"({"code":""})", ""},
        {R"({"code":123456})", "123456"},  // a number as its exact text, as for any text member
        {R"({"code":null})", std::nullopt}, {R"({})", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const auto read = json::read<Holder>(row.json);
        // Must stop here on a mismatch, as the next check dereferences the code.
        ASSERT_EQ(read.code.has_value(), row.clear.has_value());
        if (row.clear) {
            EXPECT_EQ(read.code->reveal(), *row.clear);
        }
        // Only a clear write reads back as an equal record: masked, 123456 would return as a
        // secret whose text is six stars.
        EXPECT_EQ(json::read<Holder>(json::write(read, {.secrets = json::SecretForm::Clear})), read);
    }
    EXPECT_THROW(json::read<Holder>(R"({"code":{"a":1}})"), json::ReadError);
}

TEST(Secret, HiddenInMasksEveryOccurrenceAndComparesByClearText) {
    const Secret secret = "4321";
    EXPECT_EQ(secret.hiddenIn("bad /4321/x and 4321"), "bad /****/x and ****");
    EXPECT_EQ(secret.hiddenIn("nothing here"), "nothing here");
    // An empty search text matches at every position, so the empty secret has to leave the text as
    // it is.
    EXPECT_EQ(Secret("").hiddenIn("any text"), "any text");
    // This secret equals its own mask, so a search that resumed inside the replaced stars would
    // find it again without end.
    EXPECT_EQ(Secret("**").hiddenIn("a**b"), "a**b");
    EXPECT_EQ(secret, Secret("4321"));
    EXPECT_NE(secret, Secret("1234"));
    EXPECT_EQ(secret, "4321");
    EXPECT_EQ(secret, std::string("4321"));
    EXPECT_TRUE(Secret().empty());
}

}  // namespace
