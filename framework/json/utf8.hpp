#pragma once
// Walking UTF-8 text one character (code point) at a time.
#include <cstddef>
#include <optional>
#include <string_view>

namespace framework::utf8 {

struct Character {
    char32_t code = 0;
    std::size_t length = 0;  // bytes
};

// The well-formed character at the start of `text` (not empty), or nothing
// for a malformed, overlong, surrogate or truncated sequence.
inline std::optional<Character> next(std::string_view text) {
    const auto byte = [&](std::size_t i) -> char32_t { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const char32_t lead = byte(0);
    if (lead < 0x80) return Character{lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!continuation(1)) return std::nullopt;
        return Character{((lead & 0x1F) << 6) | (byte(1) & 0x3F), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return std::nullopt;
        const char32_t code = ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        return Character{code, 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return std::nullopt;
        const char32_t code =
            ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
        if (code < 0x10000 || code > 0x10FFFF) return std::nullopt;
        return Character{code, 4};
    }
    return std::nullopt;
}

// True when the whole of `text` is well-formed UTF-8 (see next).
inline bool valid(std::string_view text) {
    while (!text.empty()) {
        const auto character = next(text);
        if (!character) return false;
        text.remove_prefix(character->length);
    }
    return true;
}

}  // namespace framework::utf8
