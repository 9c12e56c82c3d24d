// Every masked form of the shared library goes through the one masker, so
// they agree on every input, malformed UTF-8 included.
#include "common/filter/headers_filter.hpp"
#include "common/helpers/account_helper.hpp"
#include "common/helpers/logger_helper.hpp"
#include "common/interceptor/logging_filter.hpp"

#include "framework/failures.hpp"
#include "framework/json/json.hpp"

#include <gtest/gtest.h>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Token {
    std::optional<framework::Secret> code;
};
BOOST_DESCRIBE_STRUCT(Token, (), (code))

TEST(Masking, EveryMaskedFormAgreesWithTheOneMasker) {
    struct Row {
        std::string name;
        std::string text;
        std::string mask;
        bool utf8;  // well-formed UTF-8
    };
    const std::vector<Row> rows{
        {"empty", "", "", true},
        {"digits", "98765432", "********", true},
        {"accents",
         "\xC3\xB1"
         "1\xC3\xA9",
         "***", true},
        {"lone continuation byte", "1\x80", "**", false},
        {"truncated sequence",
         "\xE2\x82"
         "9",
         "***", false},
        {"overlong form", "\xC0\xAF", "**", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(framework::masked(row.text), row.mask);

        // The outbound line's secret path segment, percent-decoded before masking.
        const common::interceptor::LoggingFilter filter{common::interceptor::LoggingFilter::MaskedSegment{1}};
        framework::client::OutboundRequest request{.method = "GET"};
        request.url = boost::urls::url("http://h/otp/" + boost::urls::encode(row.text, boost::urls::pchars) + "/x");
        EXPECT_EQ(filter.shownUri(request), "http://h/otp/" + row.mask + "/x");

        // The headers line.
        {
            framework::http::Request request;
            request.headers.add("Authorization", row.text);
            framework::log::CaptureSink capture;
            common::filter::HeadersFilter{}.filter(request);
            EXPECT_EQ(capture.messages(),
                      std::vector<std::string>{"[PRV RQ: null] \n Headers: \nAuthorization: " + row.mask});
        }

        // Text and JSON log forms of a record.
        const Token token{.code = row.text};
        EXPECT_EQ(framework::to_text(token), "Token(code=" + row.mask + ")");
        EXPECT_EQ(common::helpers::LoggerHelper::buildInfoPrivateRequest("T1", "m", token),
                  R"([PRV RQ T1: m] {"code":")" + row.mask + R"("})");

        // Account numbers are refused when not UTF-8 rather than masked.
        if (row.utf8)
            EXPECT_EQ(common::helpers::AccountHelper::getTotalMaskedAccountId(row.text), row.mask);
        else
            EXPECT_THROW(common::helpers::AccountHelper::getTotalMaskedAccountId(row.text),
                         framework::InvalidArgumentError);
    }
}

}  // namespace
