#pragma once
// An inbound HTTP request as the filters and handlers see it.
#include "framework/http/headers.hpp"

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework::http {

class RequestContext;

using PathParams = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method{};   // as received, e.g. "GET"
    std::string target{};   // request target as received, e.g. "/a%20b?x=1"
    std::string path{};     // path part, percent-decoded
    std::string query{};    // query part as received, without '?' (empty when none)
    unsigned version = 11;  // 10 or 11
    Headers headers{};
    std::string body{};
    std::string remote_address{};       // peer IP address
    PathParams params{};                // route parameters, decoded (set after matching)
    RequestContext* context = nullptr;  // this request's context (always set by the server)

    // Decoded value of a route parameter; absent when the route has none of that name.
    std::optional<std::string_view> param(std::string_view name) const;
};

BOOST_DESCRIBE_STRUCT(Request, (),
                      (method, target, path, query, version, headers, body, remote_address, params, context))

}  // namespace framework::http
