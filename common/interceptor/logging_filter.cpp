#include "common/interceptor/logging_filter.hpp"

#include "common/filter/trace_id_context.hpp"
#include "framework/json/secret.hpp"
#include "framework/log/log.hpp"

namespace common::interceptor {

namespace {
const framework::log::Logger& logger() {
    static const auto log = framework::log::get("infrastructure.interceptor.LoggingFilter");
    return log;
}
}  // namespace

std::string LoggingFilter::shownUri(const framework::client::OutboundRequest& request) const {
    if (!masked_) return std::string(request.url.buffer());
    const auto segments = static_cast<const boost::urls::url_view_base&>(request.url).segments();
    if (masked_->index >= segments.size()) return std::string(request.url.buffer());
    boost::urls::url shown = request.url;
    auto shownSegments = shown.encoded_segments();
    auto at = std::next(shownSegments.begin(), static_cast<std::ptrdiff_t>(masked_->index));
    const std::string secret = *std::next(segments.begin(), static_cast<std::ptrdiff_t>(masked_->index));
    shownSegments.replace(at, framework::masked(secret));
    return std::string(shown.buffer());
}

void LoggingFilter::filter(const framework::client::OutboundRequest& request) const noexcept {
    try {
        // Built only when written: it is on every outbound call.
        if (!logger()->should_log(spdlog::level::info)) return;
        const std::string traceId = filter::currentTraceId();
        const std::string line = "[" + (traceId.empty() ? std::string("null") : traceId) +
                                 "] Peticion REST a: " + request.method + " " + shownUri(request);
        logger()->info("{}", line);
    } catch (...) {
        // The line is only a trace: a call never fails because of it.
    }
}

framework::client::Hook LoggingFilter::hook() const {
    return {.priority = priority,
            .call = [self = *this](framework::client::OutboundRequest& request) { self.filter(request); }};
}

}  // namespace common::interceptor
