#pragma once
// Files packaged into the program at build time (see cmake/embed.cmake).
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework::resources {

// Registers packaged files; generated sources hold one static instance each.
struct Registration {
    Registration(std::initializer_list<std::pair<std::string_view, std::string_view>> files);
};

// The bytes packaged under a virtual path ("application.yml", "static/index.html"), if any.
std::optional<std::string_view> find(std::string_view path);

// Every packaged virtual path, sorted.
std::vector<std::string> list();

}  // namespace framework::resources
