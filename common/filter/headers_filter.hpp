#pragma once
// Logs one line with the request's headers and trace id: each name as
// received with its first value, the values of Authorization,
// Proxy-Authorization and Cookie as one asterisk per character. Runs after
// TraceIdFilter. Holds only its logger; any thread.
//
//   router.add_filter(HeadersFilter::priority, HeadersFilter{});
#include "framework/http/request.hpp"
#include "framework/http/response.hpp"
#include "framework/log/log.hpp"

#include <optional>
#include <string_view>

namespace common::filter {

class HeadersFilter {
public:
    static constexpr int priority = 200;

    explicit HeadersFilter(std::string_view logCategory = "infrastructure.filter.HeadersFilter");

    void filter(framework::http::Request& request) const;
    std::optional<framework::http::Response> operator()(framework::http::Request& request) const {
        filter(request);
        return std::nullopt;
    }

private:
    framework::log::Logger log_;
};

}  // namespace common::filter
