/*
 * Wraps Beast's field container, which keeps repeated names as separate fields and compares names
 * without regard to case. Reads either join the repeats, take the first or copy them all.
 */
#include "framework/http/headers.hpp"

#include <boost/beast/core/string.hpp>

namespace framework::http {

Headers::Headers(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    // Inserts rather than sets, so a name listed twice keeps both values.
    for (const auto& [name, value] : entries) fields_.insert(name, value);
}

void Headers::add(std::string_view name, std::string_view value) { fields_.insert(name, value); }

void Headers::set(std::string_view name, std::string_view value) { fields_.set(name, value); }

void Headers::remove(std::string_view name) { fields_.erase(name); }

bool Headers::contains(std::string_view name) const { return fields_.find(name) != fields_.end(); }

std::optional<std::string> Headers::get(std::string_view name) const {
    // Beast keeps fields of one name adjacent, so the range covers every repeat: values "a" and
    // "b" give "a,b".
    auto [it, last] = fields_.equal_range(name);
    if (it == last) return std::nullopt;
    std::string joined(it->value());
    for (++it; it != last; ++it) {
        joined += ',';
        joined += it->value();
    }
    return joined;
}

std::optional<std::string_view> Headers::first(std::string_view name) const {
    auto it = fields_.find(name);
    if (it == fields_.end()) return std::nullopt;
    // The view points into the stored field and is valid only while that field remains.
    return it->value();
}

std::vector<std::string> Headers::values(std::string_view name) const {
    std::vector<std::string> out;
    auto [it, last] = fields_.equal_range(name);
    for (; it != last; ++it) out.emplace_back(it->value());
    return out;
}

// Counts repeats separately and walks the whole list.
std::size_t Headers::size() const { return static_cast<std::size_t>(std::distance(fields_.begin(), fields_.end())); }

bool iequals(std::string_view a, std::string_view b) noexcept { return boost::beast::iequals(a, b); }

}  // namespace framework::http
