#pragma once
// marrowgate's route table under /customer: both routes blocking, with the
// trace-id (100) and header (200) filters after matching, and the exception
// handlers. A request that matches no route passes neither filter.
#include "marrowgate/infrastructure/adapter/input/rest/app_config_resource.hpp"
#include "marrowgate/infrastructure/adapter/input/rest/customer_resource.hpp"
#include "marrowgate/infrastructure/exception/exception_handlers.hpp"

#include "framework/http/router.hpp"

namespace marrowgate::infrastructure::adapter::input::rest {

inline constexpr const char* kEvaluatePath = "/customer/position/evaluate";
inline constexpr const char* kConfigPath = "/customer/config/{appName}";

// The resources and handlers must outlive the router.
void addRoutes(framework::http::Router& router, const CustomerResource& customers, const AppConfigResource& configs,
               const exception::ExceptionHandlers& handlers);

}  // namespace marrowgate::infrastructure::adapter::input::rest
