#include "fennelport/infrastructure/helper/response_helper.hpp"

#include "framework/json/json.hpp"

namespace fennelport::infrastructure::helper {

framework::http::Response CustomerAnswer::toHttp() const& {
    return framework::http::Response::json(status, written ? *written : framework::json::write(body));
}

framework::http::Response CustomerAnswer::toHttp() && {
    return framework::http::Response::json(status, written ? std::move(*written) : framework::json::write(body));
}

CustomerAnswer ResponseHelper::buildErrorResponse(const common::error::ErrorCode& entry,
                                                  const std::optional<std::string>& traceId) {
    return {.status = common::error::httpAnswerStatus(entry),
            .body = {.statusResponse = domain::model::StatusResponse{.status = entry.status,
                                                                     .statusCode = entry.statusCode,
                                                                     .message = entry.description,
                                                                     .traceId = traceId}}};
}

}  // namespace fennelport::infrastructure::helper
