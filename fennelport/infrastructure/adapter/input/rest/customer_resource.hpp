#pragma once
// POST /customer/position/evaluate: reads and validates the body (a failure
// goes to the exception handlers without running the endpoint), then asks the
// use case and answers 200 with its answer or an error answer from its entry.
// One shared instance without state; runs on the request's worker thread.
#include "fennelport/application/usecase/customer_product_use_case.hpp"
#include "fennelport/domain/model/customer_request.hpp"
#include "fennelport/infrastructure/helper/response_helper.hpp"

#include "framework/http/request.hpp"
#include "framework/http/response.hpp"
#include "framework/log/log.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace fennelport::infrastructure::adapter::input::rest {

inline constexpr std::string_view kEvaluatePath = "/customer/position/evaluate";

class CustomerResource {
public:
    explicit CustomerResource(const application::usecase::CustomerProductUseCase& useCase);

    // The route: body read (JSON or no content type), validated, headers bound.
    framework::http::Response handle(framework::http::Request& request) const;

    helper::CustomerAnswer evaluatePosition(const std::string& traceId, const std::optional<std::string>& appId,
                                            const std::optional<std::string>& customerReferenceFintechId,
                                            const std::optional<std::string>& customerReferenceUser,
                                            const domain::model::CustomerRequest& request) const;

    // The body as read: null for an empty body or JSON null. Throws
    // UnsupportedMediaTypeError, MalformedBodyError or UnfittingBodyError.
    static std::optional<domain::model::CustomerRequest> readBody(const framework::http::Request& request);

private:
    const application::usecase::CustomerProductUseCase& useCase_;
    framework::log::Logger log_;
};

}  // namespace fennelport::infrastructure::adapter::input::rest
