/*
 * Defines the answer header as one flat record of text values, which the templates in xml.hpp read
 * and write through its member description. When an answer is read, fields whose element does not
 * occur stay absent, so callers must test an optional before using it. Values are not checked or
 * converted, not even those that look like counts or dates.
 */
#pragma once
// Answer header of the one-time-password contract. A plain mutable record:
// no value equality and no text form of its own.
#include "marrowgate/xmlns/namespaces.hpp"
#include "marrowgate/xmlns/xml.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::xmlns::enterpriseobjects::msgrshdr {

struct MsgRsHdr {
    static constexpr std::string_view xml_namespace = namespaces::msgRsHdr;

    std::optional<std::string> privateChannelId;
    std::optional<std::string> finalStatusRequest;
    std::optional<std::string> countDataOut;
    std::optional<std::string> headerTypeReg;
    std::optional<std::string> detailTypeReg;
    std::optional<std::string> transactionCode;
    std::optional<std::string> supervisorCode;
    std::optional<std::string> operationType;
    std::optional<std::string> transactionConsecutive;
    std::optional<std::string> detailReg;
    // A list here, although NetworkTrnInfo in the request header holds a single registerNumber.
    // Reading appends one entry per RegisterNumber element, in document order.
    std::vector<std::string> registerNumber;  // repeated element; callers add to it
    std::optional<std::string> transactionType;
    std::optional<std::string> requestId;
    std::optional<std::string> requestedOperationType;
    std::optional<std::string> messageDate;
    std::optional<std::string> transactionTime;
    std::optional<std::string> lastStatusRequest;
    std::optional<std::string> returnValue;
    std::optional<std::string> requestStatus;
    std::optional<std::string> messageTime;
    // Gives the element TransacctionDate; an element spelled TransactionDate would match no member
    // and be skipped.
    std::optional<std::string> transacctionDate;  // the contract spells it with a double c
    std::optional<std::string> requestNumber;
    std::optional<std::string> appName;
};
// Keep this in step with the struct, since a field not listed is neither read nor written.
BOOST_DESCRIBE_STRUCT(MsgRsHdr, (),
                      (privateChannelId, finalStatusRequest, countDataOut, headerTypeReg, detailTypeReg,
                       transactionCode, supervisorCode, operationType, transactionConsecutive, detailReg,
                       registerNumber, transactionType, requestId, requestedOperationType, messageDate, transactionTime,
                       lastStatusRequest, returnValue, requestStatus, messageTime, transacctionDate, requestNumber,
                       appName))

struct ObjectFactory {
    MsgRsHdr createMsgRsHdr() const { return {}; }
};

}  // namespace marrowgate::xmlns::enterpriseobjects::msgrshdr
