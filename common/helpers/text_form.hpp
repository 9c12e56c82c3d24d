#pragma once
// The generated text form for records whose C++ member names cannot be the
// shown ones (a member called `operator` is spelled `operator_` in C++). The
// record declares
//   static constexpr std::string_view text_member_name(std::string_view member);
//   std::string to_text() const { return common::helpers::textForm(*this); }
// and everything else (style, values, secrets' masks) is framework::to_text's.
#include "framework/json/json.hpp"

#include <boost/mp11.hpp>

#include <string>
#include <string_view>

namespace common::helpers {

template <class T>
std::string textForm(const T& value) {
    namespace td = framework::text_detail;
    constexpr bool brackets = td::style_of<T>() == framework::TextStyle::Brackets;
    std::string out;
    out.append(td::record_name<T>());
    out.push_back(brackets ? '[' : '(');
    bool first = true;
    boost::mp11::mp_for_each<framework::json::detail::members_of<T>>([&](auto D) {
        if (!first) out.append(", ");
        first = false;
        out.append(T::text_member_name(D.name));
        out.push_back('=');
        td::append(out, value.*D.pointer);
    });
    out.push_back(brackets ? ']' : ')');
    return out;
}

// The C++ spelling `operator_` shown and sent as "operator".
constexpr std::string_view operatorAsWritten(std::string_view member) {
    return member == "operator_" ? std::string_view("operator") : member;
}

}  // namespace common::helpers
