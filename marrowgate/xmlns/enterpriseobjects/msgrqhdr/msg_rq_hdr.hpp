/*
 * Defines the records that make up a request header: MsgRqHdr holds its nested blocks as optionals
 * and the transaction blocks as a list. The structs carry no logic beyond element naming; the
 * BOOST_DESCRIBE_STRUCT line after each one lets the templates in xml.hpp walk its members for
 * both writing and reading. An absent optional yields no element, while one holding an empty
 * record still yields an empty element. Apart from the two flags of QZProtocol, values are plain
 * text, so dates, times and codes pass through without a format check.
 */
#pragma once
// Request header of the one-time-password contract and its parts. Plain
// mutable records: no value equality and no text form of their own.
#include "marrowgate/xmlns/namespaces.hpp"
#include "marrowgate/xmlns/xml.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::xmlns::enterpriseobjects::msgrqhdr {

struct NetworkTrnInfo {
    static constexpr std::string_view xml_namespace = namespaces::msgRqHdr;

    std::optional<std::string> transactionConsecutive;
    std::optional<std::string> registerNumber;
    std::optional<std::string> originatorName;
    std::optional<std::string> operationType;
    std::optional<std::string> transactionType;
    std::optional<std::string> transactionCode;
    std::optional<std::string> transactionDate;
    std::optional<std::string> transactionTime;
    std::optional<std::string> bankId;
    std::optional<std::string> agencyCode;
    std::optional<std::string> channelId;
    std::optional<std::string> channelUserId;
    std::optional<std::string> operationExecIndicator;
    std::optional<std::string> configuredTransactionCode;
    std::optional<std::string> desc;
    std::optional<std::string> userId;
    std::optional<std::string> userType;
};
// This list decides which members take part and in what order their elements are written. A field
// added to the struct but not here would compile and yet be skipped in both directions.
BOOST_DESCRIBE_STRUCT(NetworkTrnInfo, (),
                      (transactionConsecutive, registerNumber, originatorName, operationType, transactionType,
                       transactionCode, transactionDate, transactionTime, bankId, agencyCode, channelId, channelUserId,
                       operationExecIndicator, configuredTransactionCode, desc, userId, userType))

struct ApplicantData {
    static constexpr std::string_view xml_namespace = namespaces::msgRqHdr;

    std::optional<std::string> enterpriseCode;
    std::optional<std::string> privateChannelId;
    std::optional<std::string> ipAddress;
    std::optional<std::string> hostName;
    // The element name is the field name with its first letter raised, here StadisticId, so
    // respelling the field would change the XML.
    std::optional<std::string> stadisticId;
    std::optional<std::string> application;
    std::optional<std::string> nationality;
    std::optional<std::string> idDocument;
    std::optional<std::string> rolType;
    std::optional<std::string> planCode;
    std::optional<std::string> channel;
};
BOOST_DESCRIBE_STRUCT(ApplicantData, (),
                      (enterpriseCode, privateChannelId, ipAddress, hostName, stadisticId, application, nationality,
                       idDocument, rolType, planCode, channel))

struct RecCtrlIn {
    static constexpr std::string_view xml_namespace = namespaces::msgRqHdr;

    std::optional<std::string> maxRec;
};
BOOST_DESCRIBE_STRUCT(RecCtrlIn, (), (maxRec))

// Both flags stay absent unless set or read; an empty element reads as false.
struct QZProtocol {
    static constexpr std::string_view xml_namespace = namespaces::msgRqHdr;
    // The usual rule raises only the first letter and would give QzProtocolInd, which does not
    // match QZProtocolInd. For transactionInd the empty result leaves the usual TransactionInd in
    // place.
    static constexpr std::string_view xml_name(std::string_view member) {
        return member == "qzProtocolInd" ? std::string_view("QZProtocolInd") : std::string_view();
    }

    // Absent and false differ when written: absent gives no element, false gives an element with
    // the text false.
    std::optional<bool> qzProtocolInd;
    std::optional<bool> transactionInd;
};
BOOST_DESCRIBE_STRUCT(QZProtocol, (), (qzProtocolInd, transactionInd))

struct MsgRqHdr {
    // This namespace covers the children only. The MsgRqHdr element itself takes the namespace of
    // the type that holds it, so inside ValidateOneTimePasswordRqType it is written in the
    // lanterhollow namespace.
    static constexpr std::string_view xml_namespace = namespaces::msgRqHdr;
    static constexpr std::string_view xml_name(std::string_view member) {
        return member == "qzProtocol" ? std::string_view("QZProtocol") : std::string_view();
    }

    std::optional<std::string> messageDate;
    std::optional<std::string> messageTime;
    std::optional<std::string> requestId;
    std::optional<std::string> lastStatusRequest;
    std::optional<std::string> finalStatusRequest;
    std::optional<std::string> resumeId;
    std::optional<std::string> reverseId;
    std::optional<std::string> lineId;
    std::optional<std::string> sourceChannelCode;
    std::optional<std::string> supervisorCode;
    std::optional<std::string> operatorCode;
    std::optional<std::string> requestedOperationType;
    // Two entries give two sibling NetworkTrnInfo elements in list order, and an empty list gives
    // none.
    std::vector<NetworkTrnInfo> networkTrnInfo;  // repeated element; callers add to it
    std::optional<ApplicantData> applicantData;
    std::optional<RecCtrlIn> recCtrlIn;
    std::optional<std::string> returnValue;
    std::optional<std::string> messageId;
    std::optional<std::string> priority;
    std::optional<QZProtocol> qzProtocol;
};
BOOST_DESCRIBE_STRUCT(MsgRqHdr, (),
                      (messageDate, messageTime, requestId, lastStatusRequest, finalStatusRequest, resumeId, reverseId,
                       lineId, sourceChannelCode, supervisorCode, operatorCode, requestedOperationType, networkTrnInfo,
                       applicantData, recCtrlIn, returnValue, messageId, priority, qzProtocol))

// Element factory of the namespace: empty objects.
struct ObjectFactory {
    // Optionals start absent and the list starts empty, so a caller sets just the parts it wants
    // sent.
    MsgRqHdr createMsgRqHdr() const { return {}; }
    NetworkTrnInfo createNetworkTrnInfo() const { return {}; }
    ApplicantData createApplicantData() const { return {}; }
    RecCtrlIn createRecCtrlIn() const { return {}; }
    QZProtocol createQZProtocol() const { return {}; }
};

}  // namespace marrowgate::xmlns::enterpriseobjects::msgrqhdr
