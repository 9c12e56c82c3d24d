#pragma once
// What the use case gives the endpoint: exactly one of an answer to return
// with HTTP 200 or the error-table entry that describes the failure.
#include "common/error/error_code.hpp"
#include "fennelport/domain/model/customer_response.hpp"

#include <optional>

namespace fennelport::domain::model {

struct ExecutionResult {
    std::optional<CustomerResponse> response;
    std::optional<common::error::ErrorCode> errorCode;
};

}  // namespace fennelport::domain::model
