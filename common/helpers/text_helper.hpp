#pragma once
#include <string_view>

namespace common::helpers {

namespace TextHelper {
// Empty, or only white space: space, tab, line feed, vertical tab, form
// feed, carriage return, U+001C to U+001F, and the Unicode space, line and
// paragraph separators except the no-break spaces U+00A0, U+2007, U+202F.
// A byte that is not part of well-formed UTF-8 is not white space.
bool isBlank(std::string_view text);
bool isWhitespace(char32_t character);
}  // namespace TextHelper

}  // namespace common::helpers
