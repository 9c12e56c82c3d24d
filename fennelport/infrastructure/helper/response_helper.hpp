#pragma once
// Error-table entries turned into answers: the status block from the entry,
// the HTTP status from its `http_code` (500 when that is no number from 100
// to 599). Stateless; any thread.
#include "common/error/error_code.hpp"
#include "fennelport/domain/model/customer_response.hpp"

#include "framework/http/response.hpp"

#include <optional>
#include <string>

namespace fennelport::infrastructure::helper {

// An answer before it is written.
struct CustomerAnswer {
    unsigned status = 200;
    domain::model::CustomerResponse body;
    // `body` already written by the JSON writer (for its log line), sent as it is.
    std::optional<std::string> written;

    framework::http::Response toHttp() const&;  // JSON body, absent members left out where the types say so
    framework::http::Response toHttp() &&;      // the same, taking the written text
};

namespace ResponseHelper {

// Status block only.
CustomerAnswer buildErrorResponse(const common::error::ErrorCode& entry, const std::optional<std::string>& traceId);

}  // namespace ResponseHelper

}  // namespace fennelport::infrastructure::helper
