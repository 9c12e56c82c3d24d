/*
 * Copies status values between domain and wire records, without state; the request direction can
 * throw, the answer direction cannot reject anything.
 */
#include "marrowgate/infrastructure/client/servicestatus/mapper/service_status_mapper.hpp"

#include "framework/failures.hpp"

namespace marrowgate::infrastructure::client::servicestatus::mapper {

common::model::request::ServiceStatusRequest ServiceStatusMapper::toRequestDto(
    const domain::command::ServiceStatusCommand& command) {
    // Must come before the dereference below. Only the group itself is required here; its three
    // codes are copied without a check.
    if (!command.bankService) throw framework::MissingValueError("bankService is absent");
    const auto& b = *command.bankService;
    return {.applicationId = command.applicationId,
            .transactionId = command.transactionId,
            .bankService = common::model::request::BankService{
                .bankCode = b.bankCode, .serviceCode = b.serviceCode, .eventCode = b.eventCode}};
}

domain::model::ServiceStatus ServiceStatusMapper::toEntity(
    const common::model::response::ServiceStatusResponse& response) {
    return {.status = response.status};
}

}  // namespace marrowgate::infrastructure::client::servicestatus::mapper
