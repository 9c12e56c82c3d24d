#pragma once
// The declared answer records of the one-time-password service. The client
// reads no answer body, so nothing fills them at run time. The SOAP header
// and the contract's AdditionalStatus have no equality of their own: they
// count as equal only when they are the same object.
#include "marrowgate/domain/model/otp_status.hpp"
#include "marrowgate/xmlns/enterpriseobjects/msgrshdr/msg_rs_hdr.hpp"

#include "framework/json/json.hpp"

#include <memory>
#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::otp::dto::response {

using Status = domain::model::Status;

struct ValidateOtpResponse {
    std::shared_ptr<const xmlns::enterpriseobjects::msgrshdr::MsgRsHdr> msgRsHdr;
    std::optional<Status> status;

    bool operator==(const ValidateOtpResponse&) const = default;
};

// Spelled with one d, as the service names it; nothing refers to it.
struct AditionalStatus {
    std::optional<std::string> statusType;
    std::optional<std::string> statusCode;
    std::optional<std::string> statusDesc;
    std::optional<std::string> validationType;
    std::optional<std::string> severity;
    std::optional<std::string> lineNumber;

    bool operator==(const AditionalStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(AditionalStatus, (), (statusType, statusCode, statusDesc, validationType, severity, lineNumber))

}  // namespace marrowgate::infrastructure::client::otp::dto::response
