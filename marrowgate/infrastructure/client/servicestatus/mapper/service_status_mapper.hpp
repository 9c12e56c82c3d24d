#pragma once
// Between the status port's values and the service-status records.
#include "common/model/request/service_status_request.hpp"
#include "common/model/response/service_status_response.hpp"
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/check_results.hpp"

namespace marrowgate::infrastructure::client::servicestatus::mapper {

namespace ServiceStatusMapper {
// Members copied by name; a command without bank service is a framework::MissingValueError.
common::model::request::ServiceStatusRequest toRequestDto(const domain::command::ServiceStatusCommand& command);
domain::model::ServiceStatus toEntity(const common::model::response::ServiceStatusResponse& response);
}  // namespace ServiceStatusMapper

}  // namespace marrowgate::infrastructure::client::servicestatus::mapper
