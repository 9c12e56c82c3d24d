#include "framework/json/decimal.hpp"

#include "framework/json/errors.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace framework {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The value is unscaled / 10^scale: (-1234, 2) stands for -12.34.
Decimal::Decimal(std::int64_t unscaled, std::int32_t scale) : scale_(scale) {
    negative_ = unscaled < 0;
    // Magnitude without overflow for INT64_MIN.
    std::uint64_t magnitude =
        negative_ ? ~static_cast<std::uint64_t>(unscaled) + 1 : static_cast<std::uint64_t>(unscaled);
    digits_ = std::to_string(magnitude);
}

// Malformed text and a scale beyond 32 bits are refused before `out` is touched. A failed
// allocation also ends in false, since nothing may leave a noexcept function.
bool Decimal::try_parse(std::string_view text, Decimal& out) noexcept {
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The significant digits (no point, no leading zeros) are gathered while
    // scanning, so that the usual amount is stored with one copy.
    char gathered[32];
    std::size_t count = 0;
    auto take = [&](char c) {
        // A zero is dropped only while nothing has been taken: "0.050" gathers "50", with scale 3.
        // The count runs on past the buffer, which later tells that the gathered text is
        // incomplete.
        if (count != 0 || c != '0') {
            if (count < sizeof gathered) gathered[count] = c;
            ++count;
        }
    };
    const char* const whole = p;  // digits before the point
    for (; p != end && is_digit(*p); ++p) take(*p);
    const char* const whole_end = p;
    const char* fraction = p;  // digits after the point
    if (p != end && *p == '.') {
        fraction = ++p;
        for (; p != end && is_digit(*p); ++p) take(*p);
    }
    const char* const fraction_end = p;
    const std::int64_t fraction_digits = fraction_end - fraction;
    // One side of the point may be empty, as in "5." or ".5", but not both.
    if (whole_end == whole && fraction_digits == 0) return false;
    std::int64_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            exp_negative = *p == '-';
            ++p;
        }
        if (p == end || !is_digit(*p)) return false;
        for (; p != end && is_digit(*p); ++p) {
            exponent = exponent * 10 + (*p - '0');
            // Far outside any 32-bit scale: refuse before it overflows.
            if (exponent > (std::int64_t{1} << 40)) return false;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (p != end) return false;
    // "1.5e3" has one fraction digit and exponent 3: digits "15", scale -2.
    const std::int64_t scale = fraction_digits - exponent;
    if (scale < std::numeric_limits<std::int32_t>::min() || scale > std::numeric_limits<std::int32_t>::max())
        return false;
    try {
        // Only zeros were seen: "-0.00" becomes "0" with scale 2 and loses its sign.
        if (count == 0) {
            out.digits_.assign(1, '0');
            negative = false;
        } else if (count <= sizeof gathered) {
            out.digits_.assign(gathered, count);
        } else {
            // A long one: copy the parts around the point.
            const char* first = whole;
            while (first != whole_end && *first == '0') ++first;
            if (first == whole_end) {
                // The scan for a nonzero digit needs no bound, as a count above zero proves there
                // is one.
                first = fraction;
                while (*first == '0') ++first;
                out.digits_.assign(first, fraction_end);
            } else {
                out.digits_.reserve(count);
                out.digits_.assign(first, whole_end);
                out.digits_.append(fraction, fraction_end);
            }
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
    if (!try_parse(text, d))
        throw DecimalFormatError("not a decimal number: \"" + std::string(json::quoted_part(text)) + "\"");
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
    // Exponent of the first digit, in 64 bits because negating the smallest scale would overflow
    // 32.
    const std::int64_t adjusted = -static_cast<std::int64_t>(scale_) + (ndigits - 1);
    // Digit "1" with scale 6 gives 0.000001, with scale 7 it gives 1E-7.
    if (scale_ > 0 && adjusted >= -6) {
        // "12345" with scale 2 gives 3, so 123.45; "5" with scale 3 gives -2, so 0.005.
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
    // Negative scales end here too: "15" with scale -2 is written 1.5E+3.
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
