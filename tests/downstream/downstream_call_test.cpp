// The adapters' one call over each kind of exchange result, without a
// network: what it returns or raises, the cause it carries, and its last line.
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>

#include <functional>
#include <typeinfo>

namespace tests::clients {
namespace {

namespace fc = framework::client;
namespace ex = marrowgate::application::exception;
namespace rest = marrowgate::infrastructure::client::rest;

// Boost.Describe lists only the members named in the macro below, so a new member has to be added
// there too before generic code can see it.
struct Record {
    std::optional<std::string> status;
};
BOOST_DESCRIBE_STRUCT(Record, (), (status))

constexpr std::string_view category = "tests.clients.DownstreamCall";
// The texts differ from one another so that an expected value shows which one was used: an empty
// answer logs "empty" but raises "nothing came", and "HTTP %s %s" becomes "HTTP 500 down" in the
// "error" row.
constexpr rest::Texts texts{
    .mapping = "mapping",
    .call = "call",
    .answer = "answer",
    .emptyWarning = "empty",
    .emptyText = "nothing came",
    .htmlLine = "HTML %s %s",
    .httpLine = "HTTP %s %s",
    .serviceError = "service: ",
    .failureLine = "failure %s",
    .failureArgument = rest::FailureArgument::TextForm,
    .failureText = "no answer",
    .failureWithCause = true,
};

// A field that a row leaves out is still compared, at its default. The "answer" row sets only
// value and line, and so also demands that nothing was raised and no cause or kind was carried.
struct Outcome {
    std::string value;                    // the mapped answer, or the failure's message
    std::string raised;                   // "" (none), "gateway" or "communication"
    std::string cause;                    // type of the failure carried, "" without one
    std::optional<fc::FailureKind> kind;  // of an exchange failure carried
    std::string line;                     // the last line
};

// Takes the result by value because it is moved into the call. The capture starts before the call
// and is read after it, so it holds the lines of this one run.
Outcome run(fc::Result result, const std::function<std::string(const std::optional<Record>&)>& map) {
    const rest::Downstream service(category, texts);
    auto capture = framework::log::capture();
    Outcome out;
    try {
        // The first lambda builds the request and the second stands in for sending it: it ignores
        // the record and hands over the prepared result. The move makes it good for a single send,
        // since a second one would get a moved-from result.
        out.value = rest::call(
            service, "T1", [] { return Record{.status = "sent"}; },
            [&](const Record&) { return rest::Sent<rest::Json<Record>>{std::move(result)}; }, map);
    } catch (const ex::GatewayServiceException& e) {
        out.value = e.what();
        // typeid on the caught reference gives the dynamic type, so only an exact
        // ServiceCommunicationException counts as "communication"; anything else caught here reads
        // as "gateway". Exceptions outside this hierarchy leave run and fail the test.
        out.raised = typeid(e) == typeid(ex::ServiceCommunicationException) ? "communication" : "gateway";
        if (e.cause()) {
            try {
                // The cause is held as an exception pointer, so rethrowing it is the way to learn
                // its type. Handlers are tried in order: the one for ExchangeError stands first
                // because it also records the kind.
                std::rethrow_exception(e.cause());
            } catch (const rest::ExchangeError& failure) {
                out.cause = "ExchangeError";
                out.kind = failure.kind();
            } catch (const std::exception& failure) {
                out.cause = typeid(failure).name();
            }
        }
    }
    const auto messages = capture->messages();
    if (!messages.empty()) out.line = messages.back();
    return out;
}

// Needs a present answer; "none" stands for an answer whose status is absent.
std::string statusOf(const std::optional<Record>& answer) { return answer->status.value_or("none"); }

TEST(DownstreamCall, EachResultKindHasOneOutcome) {
    // The spelling of type names depends on the compiler, so the expected causes come from the
    // same typeid call that run uses instead of fixed strings.
    const std::string readError = typeid(framework::json::ReadError).name();
    const std::string mappingError = typeid(std::out_of_range).name();
    struct Row {
        std::string name;
        fc::Result result;
        std::function<std::string(const std::optional<Record>&)> map;
        Outcome expected;
    };
    // "not JSON" and "wrong shape" take different paths: "{" cannot be parsed and ends like an
    // HTTP error with status 200 and no cause, while "[1]" is valid JSON of the wrong type and
    // ends as a communication failure carrying the ReadError.
    const std::vector<Row> rows{
        {"answer",
         fc::BodyAnswer{.status = 200, .body = R"({"status":"A"})"},
         statusOf,
         {.value = "A", .line = R"([PRV RS T1: answer] {"status":"A"})"}},
        {"html error",
         fc::ErrorAnswer{.status = 502, .content_type = "text/html", .body = "<p>"},
         statusOf,
         {.value = "service: " + std::string(rest::htmlDetail),
          .raised = "gateway",
          .line = "[ERROR: T1] HTML 502 " + std::string(rest::htmlDetail)}},
        {"error",
         fc::ErrorAnswer{.status = 500, .body = "down"},
         statusOf,
         {.value = "service: down", .raised = "gateway", .line = "[ERROR: T1] HTTP 500 down"}},
        {"not JSON",
         fc::BodyAnswer{.status = 200, .body = "{"},
         statusOf,
         {.value = "service: ", .raised = "gateway", .line = "[ERROR: T1] HTTP 200 "}},
        {"no answer",
         fc::ExchangeFailure{.kind = fc::FailureKind::timeout, .message = "late"},
         statusOf,
         {.value = "no answer",
          .raised = "communication",
          .cause = "ExchangeError",
          .kind = fc::FailureKind::timeout,
          .line = "[ERROR: T1] failure marrowgate::infrastructure::client::rest::ExchangeError: late"}},
        {"wrong shape",
         fc::BodyAnswer{.status = 200, .body = "[1]"},
         statusOf,
         {.value = "no answer",
          .raised = "communication",
          .cause = readError,
          .line = "[ERROR: T1] failure framework::json::ReadError: "}},
        {"empty",
         fc::EmptyAnswer{.status = 204},
         statusOf,
         {.value = "nothing came", .raised = "gateway", .line = "[ERROR: T1] empty"}},
        {"mapping fails",
         fc::BodyAnswer{.status = 200, .body = R"({"status":"A"})"},
         [](const std::optional<Record>&) -> std::string { throw std::out_of_range("too far"); },
         {.value = "no answer",
          .raised = "communication",
          .cause = mappingError,
          .line = "[ERROR: T1] failure std::out_of_range: too far"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row is const, so its result is copied into the parameter and the table stays intact.
        const auto got = run(row.result, row.map);
        EXPECT_EQ(got.value, row.expected.value);
        EXPECT_EQ(got.raised, row.expected.raised);
        EXPECT_EQ(got.cause, row.expected.cause);
        EXPECT_EQ(got.kind, row.expected.kind);
        // The reader's own description follows the prefix in this row, so only the start of the
        // line is fixed.
        if (row.name == "wrong shape")
            EXPECT_TRUE(got.line.starts_with(row.expected.line)) << got.line;
        else
            EXPECT_EQ(got.line, row.expected.line);
    }
}

}  // namespace
}  // namespace tests::clients
