/*
 * Turns the entry's textual HTTP code into a number and falls back to 500 when the text is absent,
 * empty, not plain decimal or too large.
 */
#include "marrowgate/domain/model/error_code.hpp"

#include <charconv>
#include <limits>

namespace marrowgate::domain::model {

std::int32_t ErrorCode::getHttpStatusCode() const {
    constexpr std::int32_t fallback = 500;
    if (!httpCode || httpCode->empty()) return fallback;
    std::string_view text = *httpCode;
    bool negative = false;
    // The sign is removed by hand because from_chars rejects a leading plus. "+404" gives 404, and
    // a lone "+" leaves nothing and falls back.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return fallback;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
    }
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return fallback;
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Parsing in 64 bits lets 2147483648 be read and then refused here instead of wrapping.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return fallback;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace marrowgate::domain::model
