/*
 * Builds an evaluation answer in two stages: the builders fill a CustomerAnswer, and toHttp
 * serialises it once the caller is done with it. The error and success forms draw the HTTP status
 * and the status block from the same table entry, so both describe one outcome. The overload
 * taking a key looks the entry up and hands it to the other one. The resolver is held by reference
 * and must outlive the helper.
 */
#include "marrowgate/infrastructure/helper/response_helper.hpp"

#include "framework/json/json.hpp"

namespace marrowgate::infrastructure::helper {
namespace {

domain::model::StatusResponse statusBlock(const domain::model::ErrorCode& entry,
                                          const std::optional<std::string>& traceId) {
    return {.status = entry.status, .statusCode = entry.statusCode, .message = entry.description, .traceId = traceId};
}

}  // namespace

framework::http::Response CustomerAnswer::toHttp() const {
    return framework::http::Response::json(status, framework::json::write(body));
}

CustomerAnswer ResponseHelper::buildErrorResponse(const domain::model::ErrorCode& entry,
                                                  const std::optional<std::string>& traceId) const {
    return {.status = common::error::httpAnswerStatus(entry), .body = {.statusResponse = statusBlock(entry, traceId)}};
}

CustomerAnswer ResponseHelper::buildErrorResponse(std::string_view key,
                                                  const std::optional<std::string>& traceId) const {
    return buildErrorResponse(resolver_.getCode(key), traceId);
}

CustomerAnswer ResponseHelper::buildSuccessResponse(std::vector<domain::model::BankingProduct> products,
                                                    const domain::model::ErrorCode& entry,
                                                    const std::optional<std::string>& traceId) const {
    // Counted before the vector is moved below, since its size cannot be relied on afterwards. An
    // empty list gives record 0, with the position block still present.
    const auto record = static_cast<std::int32_t>(products.size());
    return {.status = common::error::httpAnswerStatus(entry),
            .body = {.statusResponse = statusBlock(entry, traceId),
                     .customerPositionState = domain::model::CustomerPositionStateResponse{
                         .record = record, .bankingProducts = std::move(products)}}};
}

}  // namespace marrowgate::infrastructure::helper
