/*
 * Keeps a process-wide map from virtual path to packaged bytes, filled by static Registration
 * objects and read by lookup.
 */
#include "framework/resources.hpp"

#include <algorithm>
#include <map>

namespace framework::resources {
namespace {
std::map<std::string, std::string_view, std::less<>>& registry() {
    // Built on first call, so static registrations work in whatever order they initialise.
    static std::map<std::string, std::string_view, std::less<>> files;
    return files;
}
}  // namespace

Registration::Registration(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    // Only views are stored: the bytes must outlive the map. A repeated path replaces the earlier
    // entry.
    for (const auto& [path, bytes] : files) registry().insert_or_assign(std::string(path), bytes);
}

std::optional<std::string_view> find(std::string_view path) {
    auto& files = registry();
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> list() {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : registry()) out.push_back(path);
    return out;
}

}  // namespace framework::resources
