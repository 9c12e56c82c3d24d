/*
 * Builds number values from JSON text, looks up object members, compares values and writes them
 * out in two forms. Both writers switch on kind() and call themselves for the items of arrays and
 * objects, so one output string is filled depth first. append_json escapes strings and keys, while
 * append_text writes them raw for display. Doubles in the text form go through append_java_double,
 * which takes the shortest digits from std::to_chars and lays them out again by Java's rules.
 */
#include "framework/json/value.hpp"

#include "framework/json/codec.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace framework::json {

Value Value::from_number_text(std::string_view text) {
    // The spelling decides the kind, not the value: "100" becomes an Int32, but "1e2" and "100.0"
    // become doubles.
    const bool integral = text.find_first_of(".eE") == std::string_view::npos;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (integral) {
        std::int64_t i = 0;
        auto [end, ec] = std::from_chars(first, last, i);
        if (ec == std::errc() && end == last) {
            // The narrowest kind wins: 2147483647 is an Int32, 2147483648 an Int64, and
            // 9223372036854775808 fails the parse above and keeps its digits.
            if (i >= INT32_MIN && i <= INT32_MAX) return Value(static_cast<std::int32_t>(i));
            return Value(i);
        }
        // Too wide for 64 bits: keep the digits, without a sign on zero
        // (which from_chars would have taken) or leading zeros (JSON has none).
        return Value(BigInteger{std::string(text)});
    }
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: infinity or (signed) zero, as Java's parser gives.
        const bool negative = !text.empty() && text[0] == '-';
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        d = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return Value(d);
}

// The pointer leads into the object's own storage, so adding or erasing members may invalidate it.
const Value* Value::find(std::string_view name) const noexcept {
    if (!is_object()) return nullptr;
    const auto& o = std::get<Object>(v_);
    auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view name) noexcept {
    if (!is_object()) return nullptr;
    auto& o = std::get<Object>(v_);
    auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
    if (a.v_.index() != b.v_.index()) return false;
    // A plain == on doubles would make NaN unequal to itself and 0.0 equal to -0.0. Here any two
    // NaNs are equal, and the bit comparison keeps the two zeros apart.
    if (a.is_double()) {
        double x = a.as_double(), y = b.as_double();
        if (std::isnan(x) && std::isnan(y)) return true;
        std::uint64_t bx, by;
        std::memcpy(&bx, &x, sizeof x);
        std::memcpy(&by, &y, sizeof y);
        return bx == by;
    }
    // For arrays and objects this comes back to this operator for each nested value, so the rules
    // for kinds and doubles hold at every depth.
    return a.v_ == b.v_;
}

void Value::append_json(std::string& out) const {
    // kind() is the variant's index cast to the enum, so the order of Kind must match the order of
    // the types in Storage. Otherwise a case would read the wrong alternative and std::get would
    // throw.
    switch (kind()) {
        case Kind::Null: out.append("null"); break;
        case Kind::Bool: out.append(as_bool() ? "true" : "false"); break;
        case Kind::Int32: detail::write_value(out, as_int32(), {}); break;
        case Kind::Int64: detail::write_value(out, as_int64(), {}); break;
        // Written without quotes, so the value stays a JSON number with all its digits.
        case Kind::BigInt: out.append(as_big_integer().digits); break;
        case Kind::Double: detail::append_double(out, as_double()); break;
        case Kind::String: detail::append_escaped(out, as_string()); break;
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : as_array()) {
                if (!first) out.push_back(',');
                first = false;
                item.append_json(out);
            }
            out.push_back(']');
            break;
        }
        case Kind::Object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : as_object()) {
                if (!first) out.push_back(',');
                first = false;
                detail::append_escaped(out, key);
                out.push_back(':');
                item.append_json(out);
            }
            out.push_back('}');
            break;
        }
    }
}

std::string Value::to_json() const {
    std::string out;
    append_json(out);
    return out;
}

void Value::append_text(std::string& out) const {
    switch (kind()) {
        case Kind::Null: out.append("null"); break;
        case Kind::Bool: out.append(as_bool() ? "true" : "false"); break;
        case Kind::Int32: out.append(std::to_string(as_int32())); break;
        case Kind::Int64: out.append(std::to_string(as_int64())); break;
        case Kind::BigInt: out.append(as_big_integer().digits); break;
        case Kind::Double: append_java_double(out, as_double()); break;
        case Kind::String: out.append(as_string()); break;
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : as_array()) {
                if (!first) out.append(", ");
                first = false;
                item.append_text(out);
            }
            out.push_back(']');
            break;
        }
        case Kind::Object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : as_object()) {
                if (!first) out.append(", ");
                first = false;
                // Nothing is quoted or escaped, so the result can't be parsed back reliably: a="x,
                // b=1" shows as {a=x, b=1}, just like two members.
                out.append(key);
                out.push_back('=');
                item.append_text(out);
            }
            out.push_back('}');
            break;
        }
    }
}

std::string Value::to_text() const {
    std::string out;
    append_text(out);
    return out;
}

void append_java_double(std::string& out, double d) {
    if (std::isnan(d)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(d)) {
        out.append(d < 0 ? "-Infinity" : "Infinity");
        return;
    }
    if (d == 0) {
        out.append(std::signbit(d) ? "-0.0" : "0.0");
        return;
    }
    // Shortest digits that read back as the same double, as Java prints them.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t i = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        i = 1;
    }
    const auto e = sci.find('e');
    std::string digits;
    // Collects the significant digits without sign or point; 1234.5 arrives as "1.2345e+03" and
    // gives "12345" with exponent 3.
    for (std::size_t k = i; k < e; ++k)
        if (sci[k] != '.') digits.push_back(sci[k]);
    if (digits.size() == 1) {
        // One shortest digit: Java shows the two-digit decimal nearest the
        // exact value instead (4.9E-324, not 5.0E-324).
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 1);
        // The buffer has been overwritten, so the view must be taken again before the digits and,
        // below, the exponent are read from it.
        sci = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
        digits.assign({sci[i], sci[i + 2]});
        // A zero as second digit adds nothing: 1.0 gives "10" and goes back to "1", and the layout
        // code below supplies the ".0".
        if (digits[1] == '0') digits.pop_back();
    }
    const auto e2 = sci.find('e');
    int exponent = 0;
    // from_chars accepts a leading '-' but not a '+', so a '+' is stepped over.
    std::from_chars(sci.data() + e2 + (sci[e2 + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    const double magnitude = std::fabs(d);
    if (magnitude >= 1e-3 && magnitude < 1e7) {
        if (exponent >= 0) {
            // Number of digits before the point. For 100.0 the digits are "1" and whole is 3, so
            // two zeros are padded; for 1234.5 whole is 4, which splits "12345" into "1234" and
            // "5".
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out.append(digits);
                out.append(whole - digits.size(), '0');
                out.append(".0");
            } else {
                out.append(digits, 0, whole);
                out.push_back('.');
                out.append(digits, whole);
            }
        } else {
            out.append("0.");
            // Zeros between the point and the first digit: 0.001 has exponent -3, so two zeros go
            // before the "1".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits);
        }
        return;
    }
    // Outside 0.001 up to, but not including, 10000000 the form is scientific, with at least one
    // digit after the point and no '+' in the exponent: 1e7 gives 1.0E7.
    out.push_back(digits[0]);
    out.push_back('.');
    if (digits.size() > 1)
        out.append(digits, 1);
    else
        out.push_back('0');
    out.push_back('E');
    out.append(std::to_string(exponent));
}

std::string java_double_text(double d) {
    std::string out;
    append_java_double(out, d);
    return out;
}

}  // namespace framework::json
