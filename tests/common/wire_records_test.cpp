/*
 * Pins down how the service-status and base-response records look as JSON and as text. Records are
 * filled by hand or read from JSON, then written back or turned into text and compared with exact
 * strings, so member order and the treatment of absent values are part of what is checked. The
 * compile-time checks at the end fix which records may be compared by value.
 */
#include "common/model/base_response.hpp"
#include "common/model/request/service_status_request.hpp"
#include "common/model/response/service_status_response.hpp"

#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

namespace {

using common::model::BaseResponse;
using common::model::StatusResponse;
using common::model::request::BankService;
using common::model::request::ServiceStatusRequest;
using common::model::response::ServiceStatusResponse;
using framework::json::read;
using framework::json::write;

// A small payload to fill the template parameter of BaseResponse.
struct LoginData {
    std::optional<std::string> usernameKvo;
};
// Gives Boost.Describe the member name, which serves as the JSON key.
BOOST_DESCRIBE_STRUCT(LoginData, (), (usernameKvo))

TEST(ServiceStatusRequest, WritesTheContractBody) {
    ServiceStatusRequest request;
    request.applicationId = "T1";
    request.transactionId = "T1";
    request.bankService = BankService{"01", "S01", "CPROD"};
    EXPECT_EQ(
        write(request),
        R"({"applicationId":"T1","transactionId":"T1","bankService":{"bankCode":"01","serviceCode":"S01","eventCode":"CPROD"}})");
    // Absent members are written as null, not left out.
    EXPECT_EQ(write(ServiceStatusRequest{}), R"({"applicationId":null,"transactionId":null,"bankService":null})");
}

TEST(ServiceStatusRequest, TextFormsUseBracesAndShowNull) {
    ServiceStatusRequest request{.applicationId = "A", .transactionId = "T"};
    EXPECT_EQ(framework::to_text(request), "ServiceStatusRequest{applicationId=A, transactionId=T, bankService=null}");
    // The quote inside bankCode comes out unescaped below: this text form is for reading and is
    // not JSON.
    request.bankService = BankService{.bankCode = "0\"1"};
    EXPECT_EQ(framework::to_text(request),
              "ServiceStatusRequest{applicationId=A, transactionId=T, bankService=BankService{bankCode=0\"1, "
              "serviceCode=null, eventCode=null}}");
}

// Unknown members are skipped, even nested ones. A number is accepted where text is expected and
// keeps its digits, so 1 becomes "1", but an object in that place is an error.
TEST(ServiceStatusResponse, ReadsStatusAndIgnoresTheRest) {
    EXPECT_EQ(read<ServiceStatusResponse>(R"({"status":"A","other":{"x":1}})").status, "A");
    EXPECT_EQ(read<ServiceStatusResponse>(R"({})").status, std::nullopt);
    EXPECT_EQ(read<ServiceStatusResponse>(R"({"status":1})").status, "1");
    EXPECT_THROW(read<ServiceStatusResponse>(R"({"status":{}})"), framework::json::ReadError);
}

TEST(BaseResponse, MissingMembersStayAbsent) {
    const auto full = read<BaseResponse<LoginData>>(
        R"({"statusResponse":{"statusCode":"000","statusDesc":"OK","x":1},"dataResponse":{"usernameKvo":"kvo"}})");
    EXPECT_EQ(full.statusResponse, (StatusResponse{"000", "OK"}));
    ASSERT_TRUE(full.dataResponse);
    EXPECT_EQ(full.dataResponse->usernameKvo, "kvo");
    // The unknown member x was dropped on reading, so writing does not bring it back.
    EXPECT_EQ(write(full),
              R"({"statusResponse":{"statusCode":"000","statusDesc":"OK"},"dataResponse":{"usernameKvo":"kvo"}})");

    // An empty object still gives a present dataResponse with nothing in it, while null, tested
    // next, gives an absent one.
    const auto noStatus = read<BaseResponse<LoginData>>(R"({"dataResponse":{}})");
    EXPECT_FALSE(noStatus.statusResponse);
    EXPECT_TRUE(noStatus.dataResponse);
    const auto noData = read<BaseResponse<LoginData>>(R"({"statusResponse":{"statusCode":"1"},"dataResponse":null})");
    EXPECT_FALSE(noData.dataResponse);
    EXPECT_EQ(noData.statusResponse->statusDesc, std::nullopt);
}

// This form looks like JSON but is built without escaping, so a quote or newline in a value goes
// through as it is. An absent member becomes the quoted word "null", the same as a member holding
// that text.
TEST(StatusResponse, TextFormIsVerbatimAndEqualityByValue) {
    EXPECT_EQ(framework::to_text(StatusResponse{"000", "OK"}), R"({"statusCode":"000","statusDesc":"OK"})");
    EXPECT_EQ(framework::to_text(StatusResponse{}), R"({"statusCode":"null","statusDesc":"null"})");
    EXPECT_EQ(framework::to_text(StatusResponse{"a\"b", "c\\d\n"}),
              "{\"statusCode\":\"a\"b\",\"statusDesc\":\"c\\d\n\"}");
    EXPECT_EQ((StatusResponse{"1", std::nullopt}), (StatusResponse{"1", std::nullopt}));
    // Absent and empty text are different values.
    EXPECT_NE((StatusResponse{"1", std::nullopt}), (StatusResponse{"1", ""}));
    // Equal values must hash equally for use as keys in hashed containers.
    EXPECT_EQ(boost::hash<StatusResponse>()(StatusResponse{"1", "2"}),
              boost::hash<StatusResponse>()(StatusResponse{"1", "2"}));
}

// The library's records of the same names are not marrowgate's; without value
// equality two wire records are the same only when they are the same object.
static_assert(!std::equality_comparable<BankService>);
static_assert(!std::equality_comparable<ServiceStatusRequest>);
static_assert(!std::equality_comparable<BaseResponse<LoginData>>);
// The exception: the comparisons of StatusResponse above need value equality.
static_assert(std::equality_comparable<StatusResponse>);

}  // namespace
