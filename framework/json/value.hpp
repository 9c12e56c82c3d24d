#pragma once
// Generic JSON value: a member that may hold any JSON value is kept as this
// tree. Objects keep their members in document order (a repeated name
// replaces the earlier value in place) and every number keeps its kind:
// integers without fraction or exponent are 32-bit when they fit, else
// 64-bit, else unbounded (kept as digits); numbers with a fraction or an
// exponent are doubles, also when whole (0.0, 0e0).
#include "framework/json/linked_map.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace framework::json {

// Integer outside the 64-bit range, as its decimal digits (with '-' when negative).
struct BigInteger {
    std::string digits;
    bool operator==(const BigInteger&) const = default;
};

class Value;
using Array = std::vector<Value>;
using Object = framework::LinkedMap<std::string, Value>;

class Value {
public:
    enum class Kind { Null, Bool, Int32, Int64, BigInt, Double, String, Array, Object };

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : v_(b) {}
    // Signed integers up to 32 bits become Int32, wider ones Int64; unsigned
    // ones take the narrowest kind they fit.
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I i)
    noexcept {
        if constexpr (std::is_signed_v<I>) {
            if constexpr (sizeof(I) <= 4)
                v_ = static_cast<std::int32_t>(i);
            else
                v_ = static_cast<std::int64_t>(i);
        } else {
            if (i <= static_cast<std::uint64_t>(INT32_MAX))
                v_ = static_cast<std::int32_t>(i);
            else if (i <= static_cast<std::uint64_t>(INT64_MAX))
                v_ = static_cast<std::int64_t>(i);
            else
                v_ = BigInteger{std::to_string(i)};
        }
    }
    Value(BigInteger b) : v_(std::move(b)) {}
    Value(double d) noexcept : v_(d) {}
    Value(std::string s) noexcept : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) noexcept : v_(std::move(a)) {}
    Value(Object o) noexcept : v_(std::move(o)) {}

    // Number from its JSON text, kind chosen as described above. The text
    // must be a well-formed JSON number.
    static Value from_number_text(std::string_view text);

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool is_null() const noexcept { return kind() == Kind::Null; }
    bool is_bool() const noexcept { return kind() == Kind::Bool; }
    bool is_int32() const noexcept { return kind() == Kind::Int32; }
    bool is_int64() const noexcept { return kind() == Kind::Int64; }
    bool is_big_integer() const noexcept { return kind() == Kind::BigInt; }
    bool is_double() const noexcept { return kind() == Kind::Double; }
    bool is_number() const noexcept {
        auto k = kind();
        return k == Kind::Int32 || k == Kind::Int64 || k == Kind::BigInt || k == Kind::Double;
    }
    bool is_string() const noexcept { return kind() == Kind::String; }
    bool is_array() const noexcept { return kind() == Kind::Array; }
    bool is_object() const noexcept { return kind() == Kind::Object; }

    // Accessors of one kind; std::bad_variant_access on another kind.
    bool as_bool() const { return std::get<bool>(v_); }
    std::int32_t as_int32() const { return std::get<std::int32_t>(v_); }
    std::int64_t as_int64() const { return std::get<std::int64_t>(v_); }
    const BigInteger& as_big_integer() const { return std::get<BigInteger>(v_); }
    double as_double() const { return std::get<double>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Member of an object; nullptr when absent or when this is no object.
    const Value* find(std::string_view name) const noexcept;
    Value* find(std::string_view name) noexcept;

    // Java's Object.equals: kinds must match (Int32 0 != Int64 0 != 0.0),
    // doubles compare by bits, objects as maps (order does not matter).
    friend bool operator==(const Value& a, const Value& b);

    // Compact JSON (numbers as held, doubles in Java's Double.toString form).
    std::string to_json() const;
    void append_json(std::string& out) const;
    // As Java's Map/List toString shows the tree: {a=1, b=[x, null]}.
    std::string to_text() const;
    void append_text(std::string& out) const;

    using Storage =
        std::variant<std::nullptr_t, bool, std::int32_t, std::int64_t, BigInteger, double, std::string, Array, Object>;
    const Storage& storage() const noexcept { return v_; }

private:
    Storage v_;
};

// Java's Double.toString: 1.0, 1.5, 1.0E10, 1.0E-5, -0.0, NaN, Infinity.
void append_java_double(std::string& out, double d);
std::string java_double_text(double d);

}  // namespace framework::json
