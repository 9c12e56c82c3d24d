#pragma once
// Diagnostic text forms of records: "Name(a=1, b=null)", or
// "Name[a=1, b=null]" for records that declare TextStyle::Brackets. Values
// are written verbatim: text without quotes, an absent value as null, a
// Decimal in its own notation, lists as "[a, b]", maps as "{k=v, k2=v2}",
// nested records in their own form, a framework::Secret as its mask. A type
// with a member `std::string to_text() const` supplies its own form.
#include "framework/json/codec.hpp"
#include "framework/json/decimal.hpp"
#include "framework/json/secret.hpp"
#include "framework/json/value.hpp"

#include <boost/core/type_name.hpp>
#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace framework {

enum class TextStyle { Parentheses, Brackets };

namespace text_detail {

// Last component of a qualified C++ name, template arguments kept.
std::string unqualified(std::string_view name);
// As java.util.Date prints in UTC: "Mon Dec 21 19:54:44 UTC 2026".
void append_time(std::string& out, std::chrono::system_clock::time_point tp);

template <class T>
std::string_view record_name() {
    if constexpr (requires { T::text_name; }) {
        return T::text_name;
    } else {
        static const std::string name = unqualified(boost::core::type_name<T>());
        return name;
    }
}

template <class T>
constexpr TextStyle style_of() {
    if constexpr (requires { T::text_style; })
        return T::text_style;
    else
        return TextStyle::Parentheses;
}

template <class T>
void append(std::string& out, const T& v);

template <class T>
void append_record(std::string& out, const T& v) {
    constexpr bool brackets = style_of<T>() == TextStyle::Brackets;
    out.append(record_name<T>());
    out.push_back(brackets ? '[' : '(');
    bool first = true;
    boost::mp11::mp_for_each<json::detail::members_of<T>>([&](auto D) {
        if (!first) out.append(", ");
        first = false;
        out.append(D.name);
        out.push_back('=');
        append(out, v.*D.pointer);
    });
    out.push_back(brackets ? ']' : ')');
}

template <class T>
void append(std::string& out, const T& v) {
    if constexpr (requires {
                      { v.to_text() } -> std::convertible_to<std::string>;
                  } &&
                  !std::is_same_v<T, json::Value>) {
        out.append(v.to_text());
    } else if constexpr (json::detail::is_optional<T>::value) {
        if (v)
            append(out, *v);
        else
            out.append("null");
    } else if constexpr (std::is_same_v<T, json::Value>) {
        v.append_text(out);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out.append(std::string_view(v));
    } else if constexpr (std::is_same_v<T, bool>) {
        out.append(v ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        out.append(std::to_string(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        json::append_java_double(out, static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, Decimal>) {
        v.append_to(out);
    } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
        append_time(out, v);
    } else if constexpr (json::detail::is_vector<T>::value) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first) out.append(", ");
            first = false;
            append(out, item);
        }
        out.push_back(']');
    } else if constexpr (json::detail::is_text_map<T>::value) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : v) {
            if (!first) out.append(", ");
            first = false;
            out.append(key);
            out.push_back('=');
            append(out, item);
        }
        out.push_back('}');
    } else if constexpr (json::detail::is_record<T>) {
        append_record(out, v);
    } else {
        static_assert(sizeof(T) == 0, "type has no text form: describe it or give it to_text()");
    }
}

}  // namespace text_detail

// Text form of a value (see above). Records with their own to_text() use it.
template <class T>
std::string to_text(const T& value) {
    std::string out;
    text_detail::append(out, value);
    return out;
}

// The generated form even when T has its own to_text() (for use inside it).
template <class T>
std::string record_text(const T& value) {
    std::string out;
    text_detail::append_record(out, value);
    return out;
}

template <class T>
void append_text(std::string& out, const T& value) {
    text_detail::append(out, value);
}

}  // namespace framework
