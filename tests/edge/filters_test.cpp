// The trace-id and header filters, alone and in marrowgate's chain.
#include "edge_fixture.hpp"

#include "common/filter/headers_filter.hpp"
#include "common/filter/trace_id_context.hpp"
#include "common/filter/trace_id_filter.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace edge_test;

// A router whose one route answers the trace id its filters fixed.
Router echoRouter() {
    Router router;
    router.add("GET", "/trace",
               [](Request& r) { return Response::text(200, common::filter::traceIdOf(r).value_or("<none>")); });
    // The header line prints the trace id, so the trace id filter has to run first. The order
    // rests on the priorities the two filters declare.
    router.add_filter(common::filter::TraceIdFilter::priority, common::filter::TraceIdFilter{});
    router.add_filter(common::filter::HeadersFilter::priority, common::filter::HeadersFilter{});
    return router;
}

// regex_match tests the whole string, so 19 or 21 characters fail just as a foreign character
// does.
bool generated(const std::string& id) { return std::regex_match(id, std::regex("[A-Za-z0-9]{20}")); }

// Blank values count as absent and lead to a generated id. A header sent twice, even in different
// case, is joined with a comma, so "one" and "two" become "one,two". Length and characters are not
// checked.
TEST(TraceIdFilter, HeaderValueOrGeneratedId) {
    const Router router = echoRouter();
    const struct {
        const char* name;
        Headers headers;
        std::optional<std::string> kept;  // absent: a generated id
    } cases[] = {
        {"no header", {}, std::nullopt},
        {"empty", {{"requestId", ""}}, std::nullopt},
        {"three spaces", {{"requestId", "   "}}, std::nullopt},
        {"blanks and a tab", {{"requestId", " \t "}}, std::nullopt},
        {"plain", {{"requestId", "abc-123"}}, "abc-123"},
        // Surrounding blanks never reach the filter (the HTTP layer drops them); inner ones are kept.
        {"inner blanks kept", {{"requestId", "a  b\tc"}}, "a  b\tc"},
        {"name in another case", {{"REQUESTID", "Upper"}}, "Upper"},
        {"sent twice", {{"requestId", "one"}, {"requestid", "two"}}, "one,two"},
        {"long, unchecked", {{"requestId", std::string(300, 'x') + "<>"}}, std::string(300, 'x') + "<>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = send(router, "GET", "/trace", "", c.headers);
        if (c.kept)
            EXPECT_EQ(answer.body, *c.kept);
        else
            EXPECT_TRUE(generated(answer.body)) << answer.body;
    }
    // Generated ids differ between requests.
    EXPECT_NE(send(router, "GET", "/trace", "").body, send(router, "GET", "/trace", "").body);
}

// Unlike the trace id, a repeated header is logged with its first value only. Masked names match
// in any case, and the mask has one star for each character, not each byte, so "sid=1" becomes
// five stars.
TEST(HeadersFilter, OneLineWithFirstValuesAndSecretsMasked) {
    framework::log::CaptureSink capture;
    const Router router = echoRouter();
    const auto answer = send(router, "GET", "/trace", "",
                             {{"requestId", "T-9"},
                              {"X-Many", "first"},
                              {"x-many", "second"},
                              {"authorization", "Basic dXNlcjpwYXNz"},
                              {"Proxy-Authorization", "k\xC3\xB1y"},  // three characters, four bytes
                              {"Cookie", "sid=1"},
                              {"Empty", ""}});
    EXPECT_EQ(answer.body, "T-9");
    const auto lines = capture.lines("infrastructure.filter.HeadersFilter");
    // ASSERT stops the test here, because lines[0] below would be out of range on an empty result.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::info);
    EXPECT_EQ(lines[0].message, "[PRV RQ: T-9] \n Headers: \n"
                                "requestId: T-9\n"
                                "X-Many: first\n"
                                "authorization: ******************\n"
                                "Proxy-Authorization: ***\n"
                                "Cookie: *****\n"
                                "Empty: ");
    // The comparison above covers one line. These two look for the masked credential and the
    // dropped value in whatever else was captured.
    EXPECT_EQ(capture.count("dXNlcjpwYXNz"), 0u);
    EXPECT_EQ(capture.count("second"), 0u);
}

TEST(HeadersFilter, HeaderBlockAsWritten) {
    const Router router = echoRouter();
    const struct {
        const char* name;
        Headers headers;
        std::string id;     // as the line shows it; empty: the generated one
        std::string block;  // after "[PRV RQ: <id>] "
    } cases[] = {
        {"no headers: the front part alone", {}, "", "\n Headers: \n"},
        {"one header", {{"requestId", "T-1"}}, "T-1", "\n Headers: \nrequestId: T-1"},
        {"two joined by one line feed",
         {{"requestId", "T-1"}, {"Accept", "*/*"}},
         "T-1",
         "\n Headers: \nrequestId: T-1\nAccept: */*"},
        {"tabs as received",
         {{"requestId", "T\t1"}, {"X-Note", "a\tb\t\tc"}},
         "T\t1",
         "\n Headers: \nrequestId: T\t1\nX-Note: a\tb\t\tc"},
        {"line breaks and other controls escaped",
         {{"requestId", "T\n1"}, {"X-Note", "a\r\nb\x1b\xC2\x85"}, {"X\nName", "v"}},
         "T\\n1",
         "\n Headers: \nrequestId: T\\n1\nX-Note: a\\r\\nb\\u001b\\u0085\nX\\nName: v"},
        {"not UTF-8", {{"requestId", "T-1"}, {"X-Note", "caf\xE9"}}, "T-1",
         "\n Headers: \nrequestId: T-1\nX-Note: caf\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        framework::log::CaptureSink capture;
        const auto answer = send(router, "GET", "/trace", "", c.headers);
        // A generated id is not known beforehand, so it is taken from the answer. Rows with
        // control characters need their own id, because the log shows it escaped.
        const std::string id = c.id.empty() ? answer.body : c.id;
        if (c.id.empty()) {
            EXPECT_TRUE(generated(id)) << id;
        }
        // Compares the complete list of messages, so an additional line from any logger in the
        // capture would also fail the row.
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"[PRV RQ: " + id + "] " + c.block});
    }
}

TEST(HeadersFilter, GeneratedIdIsTheOneLoggedAndAnswered) {
    framework::log::CaptureSink capture;
    const Router router = echoRouter();
    const auto id = send(router, "GET", "/trace", "").body;
    // Checked first, because a search for an empty or malformed id would say little about the
    // logged line.
    ASSERT_TRUE(generated(id));
    EXPECT_TRUE(capture.contains(spdlog::level::info, "infrastructure.filter.HeadersFilter", "[PRV RQ: " + id + "]"));
}

TEST(MarrowgateChain, UnmatchedRequestsPassNeitherFilter) {
    // The first pair has no route at all, the second a known path with the wrong method. Both must
    // be answered without entering the filter chain.
    for (const auto& [method, path] : {std::pair{"GET", "/nothing"}, std::pair{"PUT", "/customer/position/evaluate"}}) {
        SCOPED_TRACE(path);
        framework::log::CaptureSink capture;
        Edge edge;
        const auto answer = send(edge.router, method, path, "", {{"requestId", "T-2"}});
        EXPECT_EQ(capture.lines("infrastructure.filter.HeadersFilter").size(), 0u);
        // No filter ran, so the answer has no trace id even though the header was sent.
        EXPECT_NE(answer.body.find(R"("traceId":null)"), std::string::npos) << answer.body;
    }
}

TEST(MarrowgateChain, FiltersRunBeforeTheBodyIsRead) {
    framework::log::CaptureSink capture;
    Edge edge;
    // A body that fails validation still has its trace id and its header line.
    const auto answer = edge.post("", {{"requestId", "T-3"}});
    EXPECT_EQ(answer.status, 400u);
    EXPECT_NE(answer.body.find(R"("traceId":"T-3")"), std::string::npos) << answer.body;
    // Exactly one line: the request is logged although its body is rejected, and the rejection
    // does not log it again.
    EXPECT_EQ(capture.lines("infrastructure.filter.HeadersFilter").size(), 1u);
}

}  // namespace
