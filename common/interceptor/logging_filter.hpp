#pragma once
// Outbound hook of the REST clients: one INFO line per request, just before it
// leaves, with the trace id of the inbound request served on the calling
// thread. Immutable after construction, so one instance may be shared by every
// client and thread.
//
//   LoggingFilter filter;                                  // logs the URI as sent
//   LoggingFilter otp{LoggingFilter::MaskedSegment{3}};     // 4th path segment as '*'s
//   ClientSettings settings{.hooks = {filter.hook()}};
#include "framework/client/request.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace common::interceptor {

class LoggingFilter {
public:
    static constexpr int priority = 5000;

    // Index (from 0) of the URI path segment that carries a secret, shown
    // masked (framework::masked) once percent-decoded.
    struct MaskedSegment {
        std::size_t index = 0;
    };

    LoggingFilter() = default;
    explicit LoggingFilter(MaskedSegment masked) : masked_(masked) {}

    // Logs "[{trace id}] Peticion REST a: {method} {uri}"; never changes the
    // request and never throws.
    void filter(const framework::client::OutboundRequest& request) const noexcept;

    // The URI text as the line shows it.
    std::string shownUri(const framework::client::OutboundRequest& request) const;

    // The hook to register on a client (priority 5000).
    framework::client::Hook hook() const;

private:
    std::optional<MaskedSegment> masked_;
};

}  // namespace common::interceptor
