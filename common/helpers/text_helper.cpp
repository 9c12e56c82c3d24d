/*
 * Classifies white space by code point and applies that test character by character to UTF-8 text.
 */
#include "common/helpers/text_helper.hpp"

#include "common/helpers/utf8.hpp"

namespace common::helpers {

bool TextHelper::isWhitespace(char32_t c) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
    switch (c) {
        case 0x1680:
        case 0x205F:
        case 0x3000:  // space separators
        case 0x2028:  // line separator
        case 0x2029:  // paragraph separator
            return true;
        default: return c >= 0x2000 && c <= 0x200A && c != 0x2007;
    }
}

bool TextHelper::isBlank(std::string_view text) {
    while (!text.empty()) {
        const auto character = utf8::next(text);
        // The first malformed or visible character settles the answer. Empty text never enters the
        // loop and counts as blank.
        if (!character || !isWhitespace(character->code)) return false;
        text.remove_prefix(character->length);
    }
    return true;
}

}  // namespace common::helpers
