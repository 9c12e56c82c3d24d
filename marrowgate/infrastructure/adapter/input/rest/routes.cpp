/*
 * Wires both endpoints, the two filters and the exception handling into a router in one call. The
 * route and exception handlers are thin lambdas that hand the request on to the object behind
 * them.
 */
#include "marrowgate/infrastructure/adapter/input/rest/routes.hpp"

#include "common/filter/headers_filter.hpp"
#include "common/filter/trace_id_filter.hpp"

namespace marrowgate::infrastructure::adapter::input::rest {

void addRoutes(framework::http::Router& router, const CustomerResource& customers, const AppConfigResource& configs,
               const exception::ExceptionHandlers& handlers) {
    // Captured by reference, not copied: a resource destroyed while the router still dispatches
    // would leave this lambda with a dangling reference.
    router.add("POST", kEvaluatePath, [&customers](framework::http::Request& r) { return customers.handle(r); });
    router.add("GET", kConfigPath, [&configs](framework::http::Request& r) { return configs.handle(r); });
    router.add_filter(common::filter::TraceIdFilter::priority, common::filter::TraceIdFilter{});
    router.add_filter(common::filter::HeadersFilter::priority, common::filter::HeadersFilter{});
    router.on_exception(
        [&handlers](framework::http::Request& r, std::exception_ptr e) { return handlers(r, std::move(e)); });
}

}  // namespace marrowgate::infrastructure::adapter::input::rest
