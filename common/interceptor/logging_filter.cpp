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
        // Built only when written, in a buffer this thread keeps: it is on every outbound call.
        if (!logger()->should_log(spdlog::level::info)) return;
        const auto* holder = filter::currentTraceIdContext();
        thread_local std::string line;
        line.clear();
        line += '[';
        line.append(holder && !holder->traceId.empty() ? std::string_view(holder->traceId) : std::string_view("null"));
        line.append("] Peticion REST a: ");
        line.append(request.method);
        line.append(" ");
        if (masked_)
            line.append(shownUri(request));
        else
            line.append(request.url.buffer());
        logger()->info("{}", std::string_view(line));
        if (line.capacity() > 16 * 1024) std::string().swap(line);
    } catch (...) {
        // The line is only a trace: a call never fails because of it.
    }
}

framework::client::Hook LoggingFilter::hook() const {
    // The lambda holds its own copy, so the hook stays valid after this filter is destroyed.
    return {.priority = priority,
            .call = [self = *this](framework::client::OutboundRequest& request) { self.filter(request); }};
}

}  // namespace common::interceptor
