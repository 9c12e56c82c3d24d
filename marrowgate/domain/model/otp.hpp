#pragma once
// Result of a one-time-password answer: its SOAP header and its status.
// Nothing in the service makes one at run time. Immutable; the header defines
// no equality of its own, so it counts as equal only when it is the same object.
#include "marrowgate/domain/model/otp_status.hpp"
#include "marrowgate/xmlns/enterpriseobjects/msgrshdr/msg_rs_hdr.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace marrowgate::domain::model {

struct Otp {
    std::shared_ptr<const xmlns::enterpriseobjects::msgrshdr::MsgRsHdr> msgRsHdr;
    std::optional<Status> status;

    bool operator==(const Otp&) const = default;
    friend std::size_t hash_value(const Otp& otp);
    // "Otp(msgRsHdr=..., status=...)".
    std::string to_text() const;
};

}  // namespace marrowgate::domain::model
