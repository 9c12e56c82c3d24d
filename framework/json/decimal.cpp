#include "framework/json/decimal.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace framework {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Decimal::Decimal(std::int64_t unscaled, std::int32_t scale) : scale_(scale) {
    negative_ = unscaled < 0;
    // Magnitude without overflow for INT64_MIN.
    std::uint64_t magnitude = negative_ ? ~static_cast<std::uint64_t>(unscaled) + 1 : static_cast<std::uint64_t>(unscaled);
    digits_ = std::to_string(magnitude);
}

bool Decimal::try_parse(std::string_view text, Decimal& out) noexcept {
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t mantissa = i;
    std::size_t point = std::string_view::npos;
    std::size_t digit_count = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (is_digit(c))
            ++digit_count;
        else if (c == '.' && point == std::string_view::npos)
            point = i;
        else
            break;
    }
    if (digit_count == 0) return false;
    const std::size_t mantissa_end = i;
    const std::int64_t fraction_digits =
        point == std::string_view::npos ? 0 : static_cast<std::int64_t>(mantissa_end - point - 1);
    std::int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            exp_negative = text[i] == '-';
            ++i;
        }
        if (i >= n || !is_digit(text[i])) return false;
        for (; i < n && is_digit(text[i]); ++i) {
            exponent = exponent * 10 + (text[i] - '0');
            // Far outside any 32-bit scale: refuse before it overflows.
            if (exponent > (std::int64_t{1} << 40)) return false;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != n) return false;
    const std::int64_t scale = fraction_digits - exponent;
    if (scale < std::numeric_limits<std::int32_t>::min() || scale > std::numeric_limits<std::int32_t>::max())
        return false;
    // Digits without the point and without leading zeros.
    std::size_t first = mantissa;
    while (first < mantissa_end && (text[first] == '0' || text[first] == '.')) ++first;
    try {
        if (first == mantissa_end) {
            out.digits_.assign(1, '0');
            negative = false;
        } else if (point == std::string_view::npos || point < first) {
            out.digits_.assign(text.data() + first, mantissa_end - first);
        } else {
            out.digits_.assign(text.data() + first, point - first);
            out.digits_.append(text.data() + point + 1, mantissa_end - point - 1);
        }
    } catch (...) {
        return false;
    }
    out.negative_ = negative;
    out.scale_ = static_cast<std::int32_t>(scale);
    return true;
}

Decimal Decimal::parse(std::string_view text) {
    Decimal d;
    if (!try_parse(text, d)) throw DecimalFormatError("not a decimal number: \"" + std::string(text.substr(0, 64)) + "\"");
    return d;
}

int Decimal::signum() const noexcept {
    if (digits_ == "0") return 0;
    return negative_ ? -1 : 1;
}

std::string Decimal::unscaled_text() const { return negative_ ? "-" + digits_ : digits_; }

void Decimal::append_to(std::string& out) const {
    if (negative_) out.push_back('-');
    const std::int64_t ndigits = static_cast<std::int64_t>(digits_.size());
    if (scale_ == 0) {
        out.append(digits_);
        return;
    }
    const std::int64_t adjusted = -static_cast<std::int64_t>(scale_) + (ndigits - 1);
    if (scale_ > 0 && adjusted >= -6) {
        const std::int64_t point = ndigits - scale_;  // digits before the point
        if (point > 0) {
            out.append(digits_, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits_, static_cast<std::size_t>(point));
        } else {
            out.append("0.");
            out.append(static_cast<std::size_t>(-point), '0');
            out.append(digits_);
        }
        return;
    }
    out.push_back(digits_[0]);
    if (ndigits > 1) {
        out.push_back('.');
        out.append(digits_, 1);
    }
    out.push_back('E');
    if (adjusted > 0) out.push_back('+');
    out.append(std::to_string(adjusted));
}

std::string Decimal::to_string() const {
    std::string out;
    append_to(out);
    return out;
}

double Decimal::to_double() const {
    const std::string text = to_string();
    return std::strtod(text.c_str(), nullptr);
}

std::size_t Decimal::hash() const noexcept {
    std::size_t h = std::hash<std::string>{}(digits_);
    h = h * 31 + static_cast<std::size_t>(negative_);
    h = h * 31 + static_cast<std::size_t>(static_cast<std::uint32_t>(scale_));
    return h;
}

}  // namespace framework
