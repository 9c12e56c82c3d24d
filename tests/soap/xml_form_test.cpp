// XML form of the SOAP contract types: element names, order, namespaces and
// round trips.
#include "marrowgate/xmlns/applicationservice/lanterhollow/validate_one_time_password.hpp"
#include "marrowgate/xmlns/tarnwick/prueba.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // designated initializers name only what a case needs

namespace {

namespace ns = marrowgate::xmlns::namespaces;
namespace xml = marrowgate::xmlns;
using marrowgate::xmlns::XmlError;
using marrowgate::xmlns::applicationservice::lanterhollow::ObjectFactory;
using marrowgate::xmlns::applicationservice::lanterhollow::ValidateOneTimePasswordRqType;
using marrowgate::xmlns::applicationservice::lanterhollow::ValidateOneTimePasswordRsType;
using marrowgate::xmlns::enterpriseobjects::msgrqhdr::MsgRqHdr;
using marrowgate::xmlns::enterpriseobjects::msgrqhdr::NetworkTrnInfo;
using marrowgate::xmlns::enterpriseobjects::msgrqhdr::QZProtocol;
using marrowgate::xmlns::enterpriseobjects::msgrshdr::MsgRsHdr;
using marrowgate::xmlns::enterpriseobjects::status::AdditionalStatus;
using marrowgate::xmlns::enterpriseobjects::status::Status;
using marrowgate::xmlns::tarnwick::Prueba;
using marrowgate::xmlns::tarnwick::PruebaResponse;

// Parsed XML with the namespace of every element resolved, for assertions.
struct Parsed {
    // Nodes are light handles into this document, so a Parsed object has to live as long as the
    // nodes taken from it.
    pugi::xml_document document;
    // ASSERT macros return from the function and cannot be used in a constructor. A parse failure
    // is therefore recorded, and the checks that follow run on an incomplete document.
    explicit Parsed(const std::string& text) {
        const auto result = document.load_string(text.c_str());
        EXPECT_TRUE(result) << result.description() << " in " << text;
    }
    pugi::xml_node root() const { return document.document_element(); }
};

std::string local(pugi::xml_node node) { return std::string(xml::detail::local_name(node)); }

// Keeps document order and repeated names, and leaves out text and comments. Comparing the whole
// list therefore checks order, count and the absence of other elements at once.
std::vector<std::string> child_names(pugi::xml_node node) {
    std::vector<std::string> names;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) names.push_back(local(child));
    }
    return names;
}

// Takes the first child with that local name, whatever its namespace, so the tests check the
// namespace separately. Without a match the result is a null node, on which further calls give
// empty results.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_node c : node.children()) {
        if (c.type() == pugi::node_element && xml::detail::local_name(c) == name) return c;
    }
    return {};
}

// Gives the text members distinct values, so a mix-up between two of them shows as a wrong value.
// Several optional members inside the nested types are left unset on purpose, to show what happens
// to absent ones.
MsgRqHdr full_request_header() {
    MsgRqHdr header;
    header.messageDate = "2026-12-21";
    header.messageTime = "10:00:00";
    header.requestId = "REQ1";
    header.lastStatusRequest = "L";
    header.finalStatusRequest = "F";
    header.resumeId = "R";
    header.reverseId = "V";
    header.lineId = "LI";
    header.sourceChannelCode = "SC";
    header.supervisorCode = "SU";
    header.operatorCode = "OP";
    header.requestedOperationType = "RO";
    header.networkTrnInfo.push_back(NetworkTrnInfo{.transactionConsecutive = "1", .desc = "first"});
    // The second entry sets userType where the first sets desc, so a reader that carried a value
    // over from one entry to the next would be caught.
    header.networkTrnInfo.push_back(NetworkTrnInfo{.transactionConsecutive = "2", .userType = "second"});
    header.applicantData = {.enterpriseCode = "E", .ipAddress = "10.0.0.1", .channel = "CH"};
    header.recCtrlIn = {.maxRec = "50"};
    header.returnValue = "RV";
    header.messageId = "MI";
    header.priority = "P";
    // One flag is true and the other false, because a writer could easily confuse a false flag
    // with an absent one.
    header.qzProtocol = QZProtocol{.qzProtocolInd = true, .transactionInd = false};
    return header;
}

TEST(SoapXml, RequestHeaderWritesEveryElementInOrderInItsNamespace) {
    ValidateOneTimePasswordRqType request;
    request.msgRqHdr = full_request_header();
    request.secObj = ValidateOneTimePasswordRqType::SecObj{.secObjInfo = {{.secObjValue = "s3cr3t"}}};

    // The request type alone does not settle the root element; the factory wraps it with the
    // qualified name that write puts on the root.
    Parsed parsed(xml::write(ObjectFactory{}.createValidateOneTimePasswordRq(request)));
    const pugi::xml_node root = parsed.root();
    EXPECT_EQ(local(root), "validateOneTimePassword_Rq");
    EXPECT_EQ(xml::detail::namespace_of(root), ns::lanterhollow);
    EXPECT_EQ(child_names(root), (std::vector<std::string>{"MsgRqHdr", "SecObj"}));

    // The header element belongs to the request's namespace, its children to the header's.
    const pugi::xml_node header = child(root, "MsgRqHdr");
    EXPECT_EQ(xml::detail::namespace_of(header), ns::lanterhollow);
    // The 20 names come from 19 members: the two NetworkTrnInfo entries appear side by side at the
    // place of that member, without an enclosing element.
    EXPECT_EQ(
        child_names(header),
        (std::vector<std::string>{"MessageDate",        "MessageTime",    "RequestId",     "LastStatusRequest",
                                  "FinalStatusRequest", "ResumeId",       "ReverseId",     "LineId",
                                  "SourceChannelCode",  "SupervisorCode", "OperatorCode",  "RequestedOperationType",
                                  "NetworkTrnInfo",     "NetworkTrnInfo", "ApplicantData", "RecCtrlIn",
                                  "ReturnValue",        "MessageId",      "Priority",      "QZProtocol"}));
    for (pugi::xml_node c : header.children()) EXPECT_EQ(xml::detail::namespace_of(c), ns::msgRqHdr) << c.name();

    const pugi::xml_node qz = child(header, "QZProtocol");
    EXPECT_EQ(child_names(qz), (std::vector<std::string>{"QZProtocolInd", "TransactionInd"}));
    // Flags are written as the words "true" and "false", although the reader also takes 1 and 0.
    EXPECT_STREQ(child(qz, "QZProtocolInd").text().get(), "true");
    EXPECT_STREQ(child(qz, "TransactionInd").text().get(), "false");
    // The unset members of the applicant data, such as hostName, leave no element behind.
    EXPECT_EQ(child_names(child(header, "ApplicantData")),
              (std::vector<std::string>{"EnterpriseCode", "IpAddress", "Channel"}));

    const pugi::xml_node info = child(child(root, "SecObj"), "SecObjInfo");
    // SecObjInfo stays in the request's namespace, unlike the children of the header, which have a
    // namespace of their own.
    EXPECT_EQ(xml::detail::namespace_of(info), ns::lanterhollow);
    EXPECT_STREQ(child(info, "SecObjValue").text().get(), "s3cr3t");
}

TEST(SoapXml, RequestReadsBackMemberForMember) {
    ValidateOneTimePasswordRqType request;
    request.msgRqHdr = full_request_header();
    // Holds the characters that XML treats specially, plus letters and a sign outside ASCII, so
    // both escaping and encoding have to survive the round trip.
    request.secObj = ValidateOneTimePasswordRqType::SecObj{.secObjInfo = {{.secObjValue = "<&>\"' ñandú €"}}};
    const std::string text = xml::write(ObjectFactory{}.createValidateOneTimePasswordRq(request));

    // The expected root name is passed in, because read checks it and refuses another root
    // element.
    const auto element = xml::read<ValidateOneTimePasswordRqType>(
        text, marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRq);
    const auto& back = element.value;
    // A missing header has to end the test here, since the next line dereferences it.
    ASSERT_TRUE(back.msgRqHdr);
    const MsgRqHdr& header = *back.msgRqHdr;
    EXPECT_EQ(header.messageDate, "2026-12-21");
    EXPECT_EQ(header.requestedOperationType, "RO");
    ASSERT_EQ(header.networkTrnInfo.size(), 2u);
    EXPECT_EQ(header.networkTrnInfo[0].transactionConsecutive, "1");
    EXPECT_EQ(header.networkTrnInfo[0].desc, "first");
    EXPECT_EQ(header.networkTrnInfo[1].transactionConsecutive, "2");
    EXPECT_EQ(header.networkTrnInfo[1].userType, "second");
    // The second entry had no desc, so it has to come back absent, not empty and not with "first"
    // from the entry before.
    EXPECT_FALSE(header.networkTrnInfo[1].desc);
    EXPECT_EQ(header.applicantData->ipAddress, "10.0.0.1");
    EXPECT_FALSE(header.applicantData->hostName);
    EXPECT_EQ(header.recCtrlIn->maxRec, "50");
    EXPECT_EQ(header.priority, "P");
    EXPECT_EQ(header.qzProtocol->qzProtocolInd, std::optional<bool>(true));
    // Comparing with a filled optional tells a false flag from an absent one; testing its truth
    // alone would mix the two up.
    EXPECT_EQ(header.qzProtocol->transactionInd, std::optional<bool>(false));
    EXPECT_EQ(back.secObj->secObjInfo->secObjValue, "<&>\"' ñandú €");
    // Writing what was read gives the same document.
    EXPECT_EQ(xml::write(ObjectFactory{}.createValidateOneTimePasswordRq(back)), text);
}

TEST(SoapXml, AnswerWithHeaderStatusAndRepeatedElementsRoundTrips) {
    ValidateOneTimePasswordRsType answer;
    MsgRsHdr header;
    header.privateChannelId = "PC";
    // The empty third entry is there to show that it is kept as an element of its own and not
    // dropped.
    header.registerNumber = {"R1", "R2", ""};
    header.transacctionDate = "2026-12-21";
    header.appName = "APP";
    answer.msgRsHdr = header;
    Status status;
    status.statusCode = "00";
    // Negative and 30 digits long, beyond the range of a 64-bit integer, so the value must be
    // carried in full precision.
    status.lineNumber = marrowgate::xmlns::Integer("-123456789012345678901234567890");
    // The lineNumber of an AdditionalStatus is plain text, whereas that of Status is an Integer,
    // although both elements have the same name.
    status.additionalStatus.push_back(AdditionalStatus{.statusType = "T1", .lineNumber = "7"});
    status.additionalStatus.push_back(AdditionalStatus{.statusDesc = "second"});
    status.logId = "LOG";
    answer.status = status;

    const std::string text = xml::write(ObjectFactory{}.createValidateOneTimePasswordRs(answer));
    Parsed parsed(text);
    const pugi::xml_node hdr = child(parsed.root(), "MsgRsHdr");
    // Three RegisterNumber elements for three entries, the empty one included; members that were
    // not set do not appear.
    EXPECT_EQ(child_names(hdr), (std::vector<std::string>{"PrivateChannelId", "RegisterNumber", "RegisterNumber",
                                                          "RegisterNumber", "TransacctionDate", "AppName"}));
    for (pugi::xml_node c : hdr.children()) EXPECT_EQ(xml::detail::namespace_of(c), ns::msgRsHdr);
    const pugi::xml_node st = child(parsed.root(), "Status");
    EXPECT_EQ(child_names(st),
              (std::vector<std::string>{"StatusCode", "LineNumber", "AdditionalStatus", "AdditionalStatus", "LogId"}));
    // child() returns the first match, so this looks at the entry with "T1".
    EXPECT_EQ(child_names(child(st, "AdditionalStatus")), (std::vector<std::string>{"StatusType", "LineNumber"}));
    for (pugi::xml_node c : child(st, "AdditionalStatus").children())
        EXPECT_EQ(xml::detail::namespace_of(c), ns::status);

    const auto back = xml::read<ValidateOneTimePasswordRsType>(
                          text, marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRs)
                          .value;
    // The empty text comes back in third place, so neither the count nor the order of the entries
    // has changed.
    EXPECT_EQ(back.msgRsHdr->registerNumber, (std::vector<std::string>{"R1", "R2", ""}));
    EXPECT_EQ(back.msgRsHdr->transacctionDate, "2026-12-21");
    EXPECT_EQ(*back.status->lineNumber, marrowgate::xmlns::Integer("-123456789012345678901234567890"));
    ASSERT_EQ(back.status->additionalStatus.size(), 2u);
    EXPECT_EQ(back.status->additionalStatus[0].lineNumber, "7");
    EXPECT_EQ(back.status->additionalStatus[1].statusDesc, "second");
    // statusType was left unset and has to stay absent, although the first AdditionalStatus
    // carries a StatusType of its own.
    EXPECT_FALSE(back.status->statusType);
}

TEST(SoapXml, SecondContractElementNames) {
    // These types name their own root element, so they go to write directly, without a factory.
    Parsed answer(xml::write(PruebaResponse{.pruebaResult = "abc"}));
    EXPECT_EQ(local(answer.root()), "PruebaResponse");
    EXPECT_EQ(xml::detail::namespace_of(answer.root()), ns::tarnwick);
    // The member pruebaResult becomes "PruebaResult" with a capital letter, while sApp below keeps
    // its spelling.
    EXPECT_EQ(child_names(answer.root()), std::vector<std::string>{"PruebaResult"});
    EXPECT_STREQ(child(answer.root(), "PruebaResult").text().get(), "abc");
    EXPECT_EQ(xml::detail::namespace_of(child(answer.root(), "PruebaResult")), ns::tarnwick);

    Parsed request(xml::write(Prueba{.sApp = "V123"}));
    EXPECT_EQ(local(request.root()), "Prueba");
    EXPECT_EQ(child_names(request.root()), std::vector<std::string>{"sApp"});

    EXPECT_EQ(xml::read<Prueba>(xml::write(Prueba{.sApp = "V123"})).sApp, "V123");
    // The temporary Parsed lives until the end of the full expression, long enough for the names
    // to be copied out of its document.
    EXPECT_EQ(child_names(Parsed(xml::write(Prueba{})).root()), std::vector<std::string>{});
    // An absent member leaves no element and reads back as absent, so it stays distinct from an
    // empty text.
    EXPECT_FALSE(xml::read<Prueba>(xml::write(Prueba{})).sApp);
}

// Documents as other SOAP stacks write them: other prefixes, default namespaces,
// white space, comments and elements this side does not know.
TEST(SoapXml, ReadsAnyPrefixesAndSkipsWhatItDoesNotDeclare) {
    // The default namespace set on MsgRsHdr covers its children without a prefix, so RequestId
    // belongs to the header, while p:AppName falls back to the outer namespace and does not. The
    // Status inside p:Extra sits at the wrong depth and must not be taken for the real one. The
    // raw string starts with the XML declaration, as nothing may come before it.
    const std::string text = R"(<?xml version="1.0"?>
<p:validateOneTimePassword_Rs xmlns:p="http://xmlns.ostrevo.com/ApplicationService/Lanterhollow">
  <!-- header -->
  <p:MsgRsHdr xmlns="http://xmlns.ostrevo.com/EnterpriseObjects/MsgRsHdr">
    <RequestId>  spaced  </RequestId>
    <Unknown>x</Unknown>
    <p:AppName>wrong namespace, skipped</p:AppName>
    <RegisterNumber><![CDATA[a<b]]></RegisterNumber>
    <CountDataOut/>
  </p:MsgRsHdr>
  <p:Extra><p:Status>ignored</p:Status></p:Extra>
  <p:Status>
    <s:StatusCode xmlns:s="http://xmlns.ostrevo.com/EnterpriseObjects/Status">00</s:StatusCode>
    <LineNumber xmlns="http://xmlns.ostrevo.com/EnterpriseObjects/Status"> +42 </LineNumber>
  </p:Status>
</p:validateOneTimePassword_Rs>)";
    const auto back = xml::read<ValidateOneTimePasswordRsType>(
                          text, marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRs)
                          .value;
    ASSERT_TRUE(back.msgRsHdr);
    EXPECT_EQ(back.msgRsHdr->requestId, "  spaced  ");  // text is kept as written
    // The local name fits but the namespace does not, so the element counts as unknown.
    EXPECT_FALSE(back.msgRsHdr->appName);
    // A CDATA section reads as ordinary text, in which "<" needs no escape.
    EXPECT_EQ(back.msgRsHdr->registerNumber, std::vector<std::string>{"a<b"});
    EXPECT_EQ(back.msgRsHdr->countDataOut, "");  // an empty element is an empty text, not absent
    ASSERT_TRUE(back.status);
    EXPECT_EQ(back.status->statusCode, "00");
    // Numbers are read more leniently than text: the spaces around " +42 " are dropped and the
    // plus sign is accepted.
    EXPECT_EQ(*back.status->lineNumber, 42);
}

TEST(SoapXml, FlagsOfQZProtocol) {
    // A fresh object has both flags absent, which is a third state next to true and false.
    EXPECT_FALSE(QZProtocol{}.qzProtocolInd);
    EXPECT_FALSE(QZProtocol{}.transactionInd);

    struct Case {
        std::string element;  // inner XML of QZProtocol
        std::optional<bool> qz;
        std::optional<bool> transaction;
    };
    // The four rows cover no element at all, an empty element, and the spellings of a boolean that
    // XML Schema allows: true, false, 1 and 0. In the last row the spaces around 1 are ignored.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {"<m:QZProtocolInd/>", false, std::nullopt},  // the schema's default applies to an empty element
        {"<m:QZProtocolInd>true</m:QZProtocolInd><m:TransactionInd>0</m:TransactionInd>", true, false},
        {"<m:QZProtocolInd> 1 </m:QZProtocolInd><m:TransactionInd>false</m:TransactionInd>", true, false},
    };
    for (const Case& c : cases) {
        // The prefix l stands for the request's namespace and m for the header's, so MsgRqHdr
        // takes l and QZProtocol inside it takes m.
        const std::string text = R"(<l:validateOneTimePassword_Rq xmlns:l=")" + std::string(ns::lanterhollow) +
                                 R"(" xmlns:m=")" + std::string(ns::msgRqHdr) + R"("><l:MsgRqHdr><m:QZProtocol>)" +
                                 c.element + "</m:QZProtocol></l:MsgRqHdr></l:validateOneTimePassword_Rq>";
        const auto back = xml::read<ValidateOneTimePasswordRqType>(
                              text, marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRq)
                              .value;
        // Both levels have to be present before they are dereferenced; an empty QZProtocol still
        // yields an object, one with both flags absent.
        ASSERT_TRUE(back.msgRqHdr && back.msgRqHdr->qzProtocol) << c.element;
        EXPECT_EQ(back.msgRqHdr->qzProtocol->qzProtocolInd, c.qz) << c.element;
        EXPECT_EQ(back.msgRqHdr->qzProtocol->transactionInd, c.transaction) << c.element;
    }
}

TEST(SoapXml, UnusableDocumentsFailWithXmlError) {
    const std::string lanter(ns::lanterhollow);
    const std::string status(ns::status);
    // The texts fail at different stages: some when parsed, some at the root element, and some
    // when a nested value or prefix is read. A caller has to handle just XmlError for all of them.
    const std::string bad[] = {
        "",
        "not xml",
        "<l:validateOneTimePassword_Rs xmlns:l=\"" + lanter + "\">",   // not closed
        "<validateOneTimePassword_Rs/>",                               // no namespace
        "<l:validateOneTimePassword_Rq xmlns:l=\"" + lanter + "\"/>",  // another root
        "<x:validateOneTimePassword_Rs/>",                             // unbound prefix
        "<l:validateOneTimePassword_Rs xmlns:l=\"" + lanter + "\"><l:Status><s:LineNumber xmlns:s=\"" + status +
            "\">12a</s:LineNumber></l:Status></l:validateOneTimePassword_Rs>",  // not an integer
        "<l:validateOneTimePassword_Rs xmlns:l=\"" + lanter + "\"><l:Status><s:LineNumber xmlns:s=\"" + status +
            "\"></s:LineNumber></l:Status></l:validateOneTimePassword_Rs>",  // empty integer
        "<l:validateOneTimePassword_Rs xmlns:l=\"" + lanter +
            "\"><l:Status><q:X/></l:Status>"
            "</l:validateOneTimePassword_Rs>",  // unbound prefix inside
    };
    // The text is added to the failure message because the macro alone would not tell which entry
    // was accepted.
    for (const std::string& text : bad) {
        EXPECT_THROW(xml::read<ValidateOneTimePasswordRsType>(
                         text, marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRs),
                     XmlError)
            << text;
    }
    // "yes" is not a boolean in XML Schema. An unknown word fails, whereas an empty flag element
    // reads as false; an empty integer in the list above fails as well.
    const std::string flag = "<l:validateOneTimePassword_Rq xmlns:l=\"" + lanter + "\" xmlns:m=\"" +
                             std::string(ns::msgRqHdr) +
                             "\"><l:MsgRqHdr><m:QZProtocol><m:TransactionInd>yes</m:TransactionInd></m:QZProtocol>"
                             "</l:MsgRqHdr></l:validateOneTimePassword_Rq>";
    EXPECT_THROW(xml::read<ValidateOneTimePasswordRqType>(
                     flag, marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRq),
                 XmlError);
}

TEST(SoapXml, TextThatXmlCannotCarryFailsInsteadOfBeingCut) {
    // The length 5 has to be given, because a string built from the bare literal would end at the
    // zero character and hold just "ab". XML has no way to express that character, so writing must
    // fail rather than drop "cd".
    EXPECT_THROW(xml::write(Prueba{.sApp = std::string("ab\0cd", 5)}), XmlError);
    MsgRsHdr header;
    // The zero character sits in the second entry of a list inside the header, which shows that
    // nested and repeated values are checked too.
    header.registerNumber = {"1", std::string("\0", 1)};
    ValidateOneTimePasswordRsType answer;
    answer.msgRsHdr = header;
    EXPECT_THROW(xml::write(ObjectFactory{}.createValidateOneTimePasswordRs(answer)), XmlError);
}

TEST(SoapXml, FactoriesWrapTheRootElements) {
    ObjectFactory factory;
    // The inner call creates an empty value and the outer one wraps it with the root name.
    const auto rq = factory.createValidateOneTimePasswordRq(factory.createValidateOneTimePasswordRqType());
    EXPECT_EQ(rq.name.namespaceUri, ns::lanterhollow);
    EXPECT_EQ(rq.name.localPart, "validateOneTimePassword_Rq");
    const auto rs = factory.createValidateOneTimePasswordRs(factory.createValidateOneTimePasswordRsType());
    EXPECT_EQ(rs.name.localPart, "validateOneTimePassword_Rs");
    // An empty answer is an empty root element.
    Parsed parsed(xml::write(rs));
    // Absent members write nothing, so the root element has no children.
    EXPECT_TRUE(child_names(parsed.root()).empty());
    // The factory methods for the nested types also return objects whose members are absent.
    EXPECT_FALSE(factory.createValidateOneTimePasswordRqTypeSecObj().secObjInfo);
    EXPECT_FALSE(factory.createValidateOneTimePasswordRqTypeSecObjSecObjInfo().secObjValue);
}

}  // namespace

namespace {

TEST(SoapXml, DeeplyNestedInputDoesNotCrash) {
    std::string text = R"(<l:validateOneTimePassword_Rs xmlns:l=")" + std::string(ns::lanterhollow) + R"(">)";
    // A reader that recursed once per level could run out of stack at 200000 levels. This first
    // part leaves the elements open, which has to end in XmlError and not in a crash.
    for (int i = 0; i < 200000; ++i) text += "<l:Status>";
    EXPECT_THROW(xml::read<ValidateOneTimePasswordRsType>(
                     text, marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRs),
                 XmlError);  // not closed
    // Completes the same text with as many end tags, so the second read gets a well-formed
    // document of the same depth.
    for (int i = 0; i < 200000; ++i) text += "</l:Status>";
    text += "</l:validateOneTimePassword_Rs>";
    // The outermost Status is read as the member; the one inside it is unknown there, and its
    // whole subtree has to be passed over without an error.
    const auto back = xml::read<ValidateOneTimePasswordRsType>(
                          text, marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRs)
                          .value;
    EXPECT_TRUE(back.status);  // the inner elements are not Status members and are skipped
    EXPECT_FALSE(back.msgRsHdr);
}

}  // namespace
