#pragma once
// Exact decimal number: unscaled digits and a scale (number of fraction
// digits; negative for a multiple of a power of ten). Amounts travel through
// the services digit for digit, so 0.84 stays 0.84 and 0.00 stays 0.00.
#include "framework/error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace framework {

// Text that is not a decimal number.
class DecimalFormatError : public Error {
public:
    using Error::Error;
};

class Decimal {
public:
    // Zero with scale 0.
    Decimal() = default;
    // unscaled * 10^-scale.
    explicit Decimal(std::int64_t unscaled, std::int32_t scale = 0);

    // Number text as JSON or a decimal literal writes it: optional sign,
    // digits with an optional point, optional exponent ("0.84", "-1.5E+3",
    // "1e-7", ".5"). Throws DecimalFormatError on anything else, and when
    // the exponent would put the scale outside 32 bits.
    static Decimal parse(std::string_view text);
    // Same as parse, without throwing; false leaves `out` unchanged.
    static bool try_parse(std::string_view text, Decimal& out) noexcept;

    // Plain notation unless the scale is negative or the first significant
    // digit lies more than six places after the point; then one digit, the
    // rest after a point, "E" and the signed exponent (1E+3, 1.5E-7, 0E-8).
    std::string to_string() const;
    void append_to(std::string& out) const;

    std::int32_t scale() const noexcept { return scale_; }
    // -1, 0 or 1.
    int signum() const noexcept;
    // Unscaled value as decimal digits, with a leading '-' when negative.
    std::string unscaled_text() const;
    // Nearest double (for display and checks only, never for amounts).
    double to_double() const;

    // Same unscaled value and same scale: 1.5 != 1.50.
    bool operator==(const Decimal&) const = default;

    std::size_t hash() const noexcept;

private:
    std::string digits_ = "0";  // unsigned, no leading zeros
    bool negative_ = false;     // never set for zero
    std::int32_t scale_ = 0;
};

// For boost::hash of records holding decimals.
inline std::size_t hash_value(const Decimal& d) noexcept { return d.hash(); }

}  // namespace framework

template <>
struct std::hash<framework::Decimal> {
    std::size_t operator()(const framework::Decimal& d) const noexcept { return d.hash(); }
};
