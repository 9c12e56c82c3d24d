#pragma once
// The trace id of the request being served. One per request, held in the
// request's framework::http::RequestContext, so it is only touched by the
// thread serving that request (filters, handler, exception handlers, outbound
// hooks); it needs no lock.
#include "framework/http/context.hpp"
#include "framework/http/request.hpp"

#include <optional>

#include <string>

namespace common::filter {

struct TraceIdContext {
    std::string traceId{};  // empty until TraceIdFilter has run for the request
};

// The current request's holder, created on first use; null outside a request.
inline TraceIdContext* currentTraceIdContext() {
    auto* context = framework::http::RequestContext::current();
    return context ? &context->get<TraceIdContext>() : nullptr;
}

// The current request's trace id; empty outside a request or before TraceIdFilter ran.
inline std::string currentTraceId() {
    auto* holder = currentTraceIdContext();
    return holder ? holder->traceId : std::string();
}

// The holder of the request being served: the request's own context, else the
// thread's binding; null when neither exists.
inline TraceIdContext* traceIdContextOf(const framework::http::Request& request) {
    if (request.context) return &request.context->get<TraceIdContext>();
    return currentTraceIdContext();
}

// The request's trace id; absent before TraceIdFilter ran (for instance for a
// path that matches no route).
inline std::optional<std::string> traceIdOf(const framework::http::Request& request) {
    auto* holder = traceIdContextOf(request);
    if (!holder || holder->traceId.empty()) return std::nullopt;
    return holder->traceId;
}

}  // namespace common::filter
