#pragma once
// Fixes the request's trace id: the header `requestId` exactly as received
// (repeats joined by ","), or 20 random letters and digits when it is absent
// or blank. Writes no log line. Stateless; any thread.
//
//   router.add_filter(TraceIdFilter::priority, TraceIdFilter{});              // after matching
//   router.add_pre_matching_filter(TraceIdFilter::priority, TraceIdFilter{}); // before matching
#include "framework/http/request.hpp"
#include "framework/http/response.hpp"

#include <optional>

namespace common::filter {

class TraceIdFilter {
public:
    static constexpr int priority = 100;
    static constexpr int generatedLength = 20;

    void filter(framework::http::Request& request) const;
    std::optional<framework::http::Response> operator()(framework::http::Request& request) const {
        filter(request);
        return std::nullopt;
    }
};

}  // namespace common::filter
