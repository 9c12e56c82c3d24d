/*
 * Finds a route parameter by linear scan, returning a view into the request's own params.
 */
#include "framework/http/request.hpp"

namespace framework::http {

std::optional<std::string_view> Request::param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

}  // namespace framework::http
