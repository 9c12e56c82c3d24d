/*
 * Converts the text codes of an error-table row into an HTTP status that can be sent. The text is
 * first parsed strictly as a 32-bit number, then answerStatus limits the result to 100 to 599; a
 * failure at either step gives 500.
 */
#include "common/error/error_code.hpp"

#include <charconv>
#include <limits>

namespace common::error {

std::int32_t ErrorCode::getHttpStatusCode() const {
    constexpr std::int32_t fallback = 500;
    if (!httpCode || httpCode->empty()) return fallback;
    std::string_view text = *httpCode;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus.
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
    // The 64-bit parse lets "3000000000" through, and this check turns it into 500.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return fallback;
    }
    return static_cast<std::int32_t>(value);
}

unsigned answerStatus(std::int64_t code) noexcept {
    return code >= 100 && code <= 599 ? static_cast<unsigned>(code) : kFallbackAnswerStatus;
}

unsigned httpAnswerStatus(const ErrorCode& entry) { return answerStatus(entry.getHttpStatusCode()); }

unsigned statusCodeAnswerStatus(const ErrorCode& entry) {
    if (!entry.statusCode) return kFallbackAnswerStatus;
    const std::string& text = *entry.statusCode;
    // "404-01" is cut to "404" and answers 404. With no dash, find gives npos and substr keeps the
    // whole text; a leading dash leaves an empty text, which answers 500.
    return answerStatus(ErrorCode{.httpCode = text.substr(0, text.find('-'))}.getHttpStatusCode());
}

}  // namespace common::error
