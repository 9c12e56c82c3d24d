/*
 * Stores a trace id in the request's context, where later filters and handlers read it through the
 * functions of trace_id_context.hpp. Running it again for the same request overwrites the id.
 */
#include "common/filter/trace_id_filter.hpp"

#include "common/filter/trace_id_context.hpp"
#include "common/helpers/request_helper.hpp"
#include "common/helpers/text_helper.hpp"
#include "framework/http/context.hpp"

namespace common::filter {

void TraceIdFilter::filter(framework::http::Request& request) const {
    auto header = request.headers.get("requestId");
    auto* holder = traceIdContextOf(request);
    if (!holder) return;  // not inside a request: nothing to hold the id
    // A blank header counts as absent, so whitespace never becomes the id.
    if (!header || helpers::TextHelper::isBlank(*header))
        holder->traceId = helpers::RequestHelper::randomAlphanumeric(generatedLength);
    else
        holder->traceId = std::move(*header);
}

}  // namespace common::filter
