#pragma once
// Status record of the one-time-password answer (not the SOAP contract's
// Status type). Immutable value made with all members at once; the contract's
// AdditionalStatus defines no equality of its own, so list elements count as
// equal only when they are the same object.
#include "marrowgate/xmlns/enterpriseobjects/status/status.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marrowgate::domain::model {

struct Status {
    using AdditionalStatus = xmlns::enterpriseobjects::status::AdditionalStatus;

    std::optional<std::string> statusType;
    std::optional<std::string> statusCode;
    std::optional<std::string> statusDesc;
    std::optional<std::string> applicationName;
    std::optional<xmlns::Integer> lineNumber;
    std::optional<std::vector<std::shared_ptr<const AdditionalStatus>>> additionalStatus;
    std::optional<std::string> severity;
    std::optional<std::string> statusInd;
    std::optional<std::string> logId;

    bool operator==(const Status&) const = default;
    friend std::size_t hash_value(const Status& status);
    // "Status[statusType=..., ..., logId=...]"; contract objects show their
    // type name and identity.
    std::string to_text() const;
};

// Type name and identity of a contract object that has no text form of its own.
std::string identity_text(std::string_view typeName, const void* object);

}  // namespace marrowgate::domain::model
