#pragma once
// Masks for account numbers that leave the service.
//
// Lengths and positions count Unicode characters (code points of the UTF-8
// text), never bytes, so a cut never splits a character. A text that is not
// valid UTF-8 is refused with framework::InvalidArgumentError rather than
// guessed at.
#include <optional>
#include <string>
#include <string_view>

namespace common::helpers {

namespace AccountHelper {
// First four characters, twelve asterisks, last four characters (the two
// ends overlap for four to seven characters).
// Absent: framework::MissingValueError; fewer than four characters:
// framework::IndexRangeError.
std::string getMaskedAccountId(std::optional<std::string_view> accountId);

// One asterisk per character (framework::masked). Absent:
// framework::MissingValueError.
std::string getTotalMaskedAccountId(std::optional<std::string_view> accountId);
}  // namespace AccountHelper

}  // namespace common::helpers
