#pragma once
// The front service's route table: the trace-id filter before matching (so
// unmatched paths get a trace id too), the header filter after it, the
// evaluation route and the exception handlers.
#include "fennelport/infrastructure/adapter/input/rest/customer_resource.hpp"
#include "fennelport/infrastructure/exception/exception_handlers.hpp"

#include "framework/http/router.hpp"

namespace fennelport::infrastructure::adapter::input::rest {

// The resource and handlers must outlive the router.
void addRoutes(framework::http::Router& router, const CustomerResource& customers,
               const exception::ExceptionHandlers& handlers);

}  // namespace fennelport::infrastructure::adapter::input::rest
