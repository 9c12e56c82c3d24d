#pragma once
// An outbound request as the hooks see it: complete (URL with its path
// values filled in and encoded, headers added) and not yet sent.
#include "framework/http/headers.hpp"

#include <boost/describe/class.hpp>
#include <boost/url/url.hpp>

#include <functional>
#include <optional>
#include <string>

namespace framework::client {

using Headers = framework::http::Headers;

struct OutboundRequest {
    std::string method{};    // "GET", "POST", ...
    boost::urls::url url{};  // absolute: scheme, host, port, path, query
    Headers headers{};
    std::string body{};
    std::optional<std::string> content_type{};  // sent as Content-Type when present
};
BOOST_DESCRIBE_STRUCT(OutboundRequest, (), (method, url, headers, body, content_type))

// Called once per request, after it is complete and before anything is sent,
// on the thread that makes the call. May add headers; a throw fails the call
// before any byte leaves.
using OutboundHook = std::function<void(OutboundRequest&)>;

// A hook with its rank: lower priorities run first, equal ones in the order given.
struct Hook {
    int priority = 0;
    OutboundHook call{};
};

}  // namespace framework::client
