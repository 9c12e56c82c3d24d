#pragma once
// Status block of the one-time-password contract (not the one-time-password
// client's own status record). Plain mutable records: no value equality and
// no text form of their own.
#include "marrowgate/xmlns/namespaces.hpp"
#include "marrowgate/xmlns/xml.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::xmlns::enterpriseobjects::status {

struct AdditionalStatus {
    static constexpr std::string_view xml_namespace = namespaces::status;

    std::optional<std::string> statusType;
    std::optional<std::string> statusCode;
    std::optional<std::string> statusDesc;
    std::optional<std::string> validationType;
    std::optional<std::string> severity;
    std::optional<std::string> lineNumber;  // text here, unlike Status
};
BOOST_DESCRIBE_STRUCT(AdditionalStatus, (), (statusType, statusCode, statusDesc, validationType, severity, lineNumber))

struct Status {
    static constexpr std::string_view xml_namespace = namespaces::status;

    std::optional<std::string> statusType;
    std::optional<std::string> statusCode;
    std::optional<std::string> statusDesc;
    std::optional<std::string> applicationName;
    std::optional<Integer> lineNumber;
    std::vector<AdditionalStatus> additionalStatus;  // repeated element; callers add to it
    std::optional<std::string> severity;
    std::optional<std::string> statusInd;
    std::optional<std::string> logId;
};
BOOST_DESCRIBE_STRUCT(Status, (),
                      (statusType, statusCode, statusDesc, applicationName, lineNumber, additionalStatus, severity,
                       statusInd, logId))

struct ObjectFactory {
    Status createStatus() const { return {}; }
    AdditionalStatus createAdditionalStatus() const { return {}; }
};

}  // namespace marrowgate::xmlns::enterpriseobjects::status
