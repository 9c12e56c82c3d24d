#pragma once
// A text that must never be shown (a one-time password), and the one masker
// every shown secret goes through.
//
// The masker writes one '*' per character: each well-formed UTF-8 character
// (code point) is one asterisk, and so is each byte that does not begin a
// well-formed character (a stray continuation byte, a truncated, overlong or
// surrogate sequence), so a mask never says less than the text's length in
// characters and never fails.
//
// Secret holds the clear text and shows only its mask: its JSON form (see
// framework::json::WriteOptions::secrets), its text form, fmt formatting and
// operator<< all write the mask. reveal() is the one way to the clear text,
// for the few places that must send or store it:
//
//   framework::Secret otp = "123456";
//   framework::to_text(otp);                 // ******
//   fmt::format("{}", otp);                  // ******
//   framework::json::write(otp);             // "******"
//   segments.push_back(otp.reveal());        // 123456, explicitly
//
// A value type; immutable once made.
#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace framework {

// Appends one '*' per character of `text` (see above).
void append_masked(std::string& out, std::string_view text);
// One '*' per character of `text`.
std::string masked(std::string_view text);

class Secret {
public:
    Secret() = default;
    // Implicit: wrapping a text only ever hides it.
    Secret(std::string clear) : clear_(std::move(clear)) {}
    Secret(const char* clear) : clear_(clear) {}

    // The clear text: only for the body, path or record that must carry it.
    const std::string& reveal() const noexcept { return clear_; }
    bool empty() const noexcept { return clear_.empty(); }

    // One '*' per character.
    std::string masked() const { return framework::masked(clear_); }
    // `text` with every occurrence of the clear text masked (an empty secret
    // changes nothing): for texts that may quote it, such as a peer's answer.
    std::string hiddenIn(std::string text) const;

    // The text form of records.
    std::string to_text() const { return masked(); }

    bool operator==(const Secret&) const = default;
    friend bool operator==(const Secret& secret, const std::string& clear) { return secret.clear_ == clear; }
    friend bool operator==(const Secret& secret, const char* clear) { return secret.clear_ == clear; }
    friend std::size_t hash_value(const Secret& secret) noexcept { return std::hash<std::string>{}(secret.clear_); }

private:
    std::string clear_;
};

// The mask, so that test failures and stream logs show no clear text either.
std::ostream& operator<<(std::ostream& out, const Secret& secret);

}  // namespace framework

template <>
struct fmt::formatter<framework::Secret> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const framework::Secret& secret, Context& context) const {
        return fmt::formatter<std::string_view>::format(secret.masked(), context);
    }
};
