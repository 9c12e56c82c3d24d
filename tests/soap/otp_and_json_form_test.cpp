// The data model's Otp and the one-time-password Status over the contract
// types, and the JSON form of the contract types that travel as JSON.
#include "framework/json/json.hpp"
#include "marrowgate/domain/model/otp.hpp"
#include "marrowgate/xmlns/tarnwick/prueba.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // designated initializers name only what a case needs

namespace {

using marrowgate::domain::model::Otp;
using marrowgate::domain::model::Status;
using marrowgate::xmlns::enterpriseobjects::msgrshdr::MsgRsHdr;
using marrowgate::xmlns::enterpriseobjects::status::AdditionalStatus;
using marrowgate::xmlns::tarnwick::Prueba;
using marrowgate::xmlns::tarnwick::PruebaResponse;

// Fills all members with fixed values, so two results differ only in the detail objects passed in.
// The line number has 30 digits, more than a 64-bit integer can hold.
Status status(std::vector<std::shared_ptr<const AdditionalStatus>> additional) {
    return Status{.statusType = "T",
                  .statusCode = "00",
                  .statusDesc = "OK",
                  .applicationName = "APP",
                  .lineNumber = marrowgate::xmlns::Integer("123456789012345678901234567890"),
                  .additionalStatus = std::move(additional),
                  .severity = "Info",
                  .statusInd = "S",
                  .logId = "L1"};
}

TEST(Otp, ContractMembersCompareByIdentityTheRestByValue) {
    // The twins hold the same content as their originals in separate objects. They show whether a
    // comparison follows the pointer or looks at what it points to.
    const auto header = std::make_shared<const MsgRsHdr>(MsgRsHdr{.requestId = "R1"});
    const auto twin = std::make_shared<const MsgRsHdr>(MsgRsHdr{.requestId = "R1"});
    const auto detail = std::make_shared<const AdditionalStatus>(AdditionalStatus{.statusCode = "01"});
    const auto detailTwin = std::make_shared<const AdditionalStatus>(AdditionalStatus{.statusCode = "01"});

    EXPECT_EQ(status({detail}), status({detail}));
    EXPECT_NE(status({detail}), status({detailTwin}));  // same content, another object
    EXPECT_NE(status({}), status({detail}));
    Status noLine = status({});
    // An absent line number must differ from a present one.
    noLine.lineNumber.reset();
    EXPECT_NE(noLine, status({}));
    Status otherLine = status({});
    // The sum ends in 891 instead of 890. A comparison that went through a double would lose that
    // last digit and call the two equal.
    otherLine.lineNumber = *otherLine.lineNumber + 1;
    EXPECT_NE(otherLine, status({}));

    const Otp otp{.msgRsHdr = header, .status = status({detail})};
    const Otp copy = otp;
    EXPECT_EQ(copy, otp);
    // Built separately from otp but with the same header and detail pointers, so equality has to
    // hold without the object being a copy.
    EXPECT_EQ((Otp{.msgRsHdr = header, .status = status({detail})}), otp);
    EXPECT_NE((Otp{.msgRsHdr = twin, .status = status({detail})}), otp);
    EXPECT_NE((Otp{.msgRsHdr = header}), otp);
    EXPECT_EQ(Otp{}, Otp{});

    // Equal values hash alike (a distinct twin header may hash differently).
    EXPECT_EQ(hash_value(copy), hash_value(otp));
    EXPECT_EQ(hash_value(Otp{.msgRsHdr = header, .status = status({detail})}), hash_value(otp));
    EXPECT_EQ(hash_value(status({detail})), hash_value(status({detail})));
    EXPECT_EQ(hash_value(Otp{}), hash_value(Otp{}));
    // Hashes of unequal values may collide in general. This pair is expected to differ, which
    // shows that the line number takes part in the hash.
    EXPECT_NE(hash_value(status({})), hash_value(otherLine));
}

TEST(Otp, TextForms) {
    // Unset members print as null. Otp encloses its members in round brackets, Status in square
    // ones.
    EXPECT_EQ(Otp{}.to_text(), "Otp(msgRsHdr=null, status=null)");
    EXPECT_EQ(Status{}.to_text(),
              "Status[statusType=null, statusCode=null, statusDesc=null, applicationName=null, lineNumber=null, "
              "additionalStatus=null, severity=null, statusInd=null, logId=null]");

    const auto header = std::make_shared<const MsgRsHdr>();
    const auto detail = std::make_shared<const AdditionalStatus>();
    const std::string text = Otp{.msgRsHdr = header, .status = status({detail})}.to_text();
    // The hexadecimal code after "@" is not fixed, so the pattern accepts any lowercase digits
    // there and matches the rest literally. Brackets that belong to the text are escaped.
    const std::regex form(
        R"(Otp\(msgRsHdr=marrowgate::xmlns::enterpriseobjects::msgrshdr::MsgRsHdr@[0-9a-f]+, )"
        R"(status=Status\[statusType=T, statusCode=00, statusDesc=OK, applicationName=APP, )"
        R"(lineNumber=123456789012345678901234567890, )"
        R"(additionalStatus=\[marrowgate::xmlns::enterpriseobjects::status::AdditionalStatus@[0-9a-f]+\], )"
        R"(severity=Info, statusInd=S, logId=L1\]\))");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    // The identity code tells two objects apart.
    const auto other = std::make_shared<const MsgRsHdr>();
    // Both headers are empty, so nothing but their identity can make the texts differ.
    EXPECT_NE(Otp{.msgRsHdr = other}.to_text(), Otp{.msgRsHdr = header}.to_text());
}

TEST(ContractJson, MembersKeepTheirNamesButSApp) {
    // The member sApp travels in JSON as "sapp", whereas its XML element keeps the capital letter.
    EXPECT_EQ(framework::json::write(Prueba{.sApp = "V123"}), R"({"sapp":"V123"})");
    EXPECT_EQ(framework::json::write(PruebaResponse{.pruebaResult = "abc"}), R"({"pruebaResult":"abc"})");
    // Keys match by exact case: "sApp" comes later in the object but does not overwrite the value
    // read from "sapp".
    EXPECT_EQ(framework::json::read<Prueba>(R"({"sapp":"x","sApp":"ignored"})").sApp, "x");
    EXPECT_EQ(framework::json::read<PruebaResponse>(R"({"pruebaResult":"r","PruebaResult":"no"})").pruebaResult, "r");

    MsgRsHdr header;
    header.transacctionDate = "2026-12-21";
    header.registerNumber = {"1", "2"};
    const std::string json = framework::json::write(header);
    EXPECT_NE(json.find(R"("registerNumber":["1","2"])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("transacctionDate":"2026-12-21")"), std::string::npos) << json;
    // rfind with position 0 can match at the start alone, so this checks a prefix:
    // privateChannelId is written first, and as null because it was not set.
    EXPECT_EQ(json.rfind(R"({"privateChannelId":null,)", 0), 0u) << json;
    const MsgRsHdr back = framework::json::read<MsgRsHdr>(json);
    EXPECT_EQ(back.registerNumber, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(back.transacctionDate, "2026-12-21");

    // Unset members stay in the text as null, in a fixed order, unlike in the XML form, where they
    // leave no element.
    EXPECT_EQ(framework::json::write(AdditionalStatus{.lineNumber = "7"}),
              R"({"statusType":null,"statusCode":null,"statusDesc":null,"validationType":null,"severity":null,)"
              R"("lineNumber":"7"})");
}

}  // namespace
