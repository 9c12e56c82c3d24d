/*
 * Makes a copy of a request for log lines, with the one-time password masked and the caller's
 * request unchanged.
 */
#include "fennelport/domain/model/customer_request.hpp"

#include "framework/json/text.hpp"

namespace fennelport::domain::model {

CustomerRequest maskedForLog(const CustomerRequest& request) {
    CustomerRequest shown = request;
    // Either level may be absent, and both are dereferenced below.
    if (shown.tokenAssignmentInstance && shown.tokenAssignmentInstance->tokenIdentificationCode) {
        std::string masked;
        framework::text_detail::append_masked(masked, *shown.tokenAssignmentInstance->tokenIdentificationCode);
        shown.tokenAssignmentInstance->tokenIdentificationCode = std::move(masked);
    }
    return shown;
}

}  // namespace fennelport::domain::model
