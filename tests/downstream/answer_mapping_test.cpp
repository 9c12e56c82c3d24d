// What each service's usable answers become, edge shapes included, and the
// outbound line of the logging hook.
#include "fixture.hpp"

#include "common/interceptor/logging_filter.hpp"
#include "marrowgate/infrastructure/client/accounts/adapter/customer_product_adapter.hpp"
#include "marrowgate/infrastructure/client/servicestatus/adapter/service_status_adapter.hpp"
#include "marrowgate/infrastructure/client/userlogin/adapter/user_login_adapter.hpp"
#include "marrowgate/infrastructure/client/validateprofile/adapter/validate_profile_adapter.hpp"

#include <thread>

namespace tests::clients {
namespace {

namespace mc = marrowgate::infrastructure::client;
namespace ex = marrowgate::application::exception;
using framework::config::Config;

// The table tests build one adapter and give resultOf a closure over it, so every row runs through
// the same instance and only the scripted answer changes.
struct Mapping : Fixture {
    // The adapter's result for one answer body, as JSON, or "raised: <message>".
    template <class Run>
    std::string resultOf(const std::string& body, Run run) {
        // Status and content type stay fixed at 200 and JSON, so any difference between rows comes
        // from the body alone.
        downstream.reply({.raw = answer(200, "OK", body, "application/json")});
        try {
            // Communication failures are caught here too, since they derive from
            // GatewayServiceException. Any other exception type escapes and fails the test.
            return run();
        } catch (const ex::GatewayServiceException& e) {
            return std::string("raised: ") + e.what();
        }
    }
};

// The member must be present and not null, but its content is not judged: "" passes through and
// the number 7 becomes the text "7". An absent member and a null one raise the same failure.
TEST_F(Mapping, ServiceStatusNeedsAStatusMember) {
    const Config config = Config::of(settings("get-service-status", "/service/status"));
    mc::servicestatus::adapter::ServiceStatusAdapter adapter(config);
    const marrowgate::domain::command::ServiceStatusCommand command{
        .applicationId = "T1", .transactionId = "T1", .bankService = marrowgate::domain::model::BankService{}};
    const auto run = [&] { return framework::json::write(adapter.getServiceStatus(command, "T1")); };
    const std::string empty = "raised: Respuesta invalida del servicio externo de estado.";
    const std::vector<std::pair<std::string, std::string>> rows{
        {R"({"status":"A"})", R"({"status":"A"})"},
        {R"({"status":""})", R"({"status":""})"},
        {R"({"status":7})", R"({"status":"7"})"},
        {R"({})", empty},
        {R"({"status":null})", empty},
    };
    for (const auto& [body, expected] : rows) EXPECT_EQ(resultOf(body, run), expected) << body;
    // Without bank service the mapping fails like a call would.
    capture->clear();
    // The command leaves bankService unset, so the call fails on its own input whatever the server
    // would answer. The exception type is the narrower ServiceCommunicationException, as for a
    // failed connection.
    try {
        adapter.getServiceStatus({.applicationId = "T1"}, "T1");
        ADD_FAILURE();
    } catch (const ex::ServiceCommunicationException& e) {
        EXPECT_STREQ(e.what(), "No se pudo comunicar con el servicio externo de service status");
    }
    // The reason, an absent bankService, is found only in the log line; the exception text stays
    // the general one.
    EXPECT_TRUE(
        capture->contains(spdlog::level::err, "infrastructure.client.servicestatus.adapter.ServiceStatusAdapter",
                          "[ERROR: T1] Error de comunicacion con el servicio de estado: bankService is absent"));
}

// When dataUser is present, both names are read from it and the outer level is ignored: outer "A"
// with inner "C" gives only usernameKVOE "C", not a merge of the two. Blank names are kept as they
// are.
TEST_F(Mapping, UserLoginTakesBothNamesFromOneLevel) {
    const Config config = Config::of(settings("user-login", "/user/login/"));
    mc::userlogin::adapter::UserLoginAdapter adapter(
        config, {.eventCod = "CPROD", .bankCod = "01", .curCod = "BS", .sp = "sp"});
    const auto run = [&] {
        // The word "none" keeps a missing result apart from an empty record: without dataResponse
        // there is no result, while an empty dataResponse gives {}.
        auto r = adapter.execute({.customerId = "1", .customerIdType = "V"}, "T1");
        return r ? framework::json::write(*r) : std::string("none");
    };
    const std::vector<std::pair<std::string, std::string>> rows{
        {R"({"dataResponse":{"usernameKvo":"A","usernameKVOE":"B"}})", R"({"usernameKvo":"A","usernameKVOE":"B"})"},
        {R"({"dataResponse":{"usernameKvo":"A","dataUser":{"usernameKVOE":"C"}}})", R"({"usernameKVOE":"C"})"},
        {R"({"dataResponse":{"usernameKvo":"  "}})", R"({"usernameKvo":"  "})"},
        {R"({"dataResponse":{}})", R"({})"},
        {R"({"statusResponse":{"statusCode":"99","statusDesc":"error"}})", "none"},
        {R"({})", "none"},
    };
    for (const auto& [body, expected] : rows) EXPECT_EQ(resultOf(body, run), expected) << body;
    // Nothing in this test clears the capture, so the zero covers the whole table, including the
    // rows that yield no result.
    EXPECT_EQ(capture->count("Respuesta invalida o nula"), 0u);
}

// An absent hasError falls back to false while an explicit null stays null, and data keeps
// whatever JSON kind it arrived with.
TEST_F(Mapping, ProfileKeepsMissingAndNullApartAndNumberKinds) {
    const Config config = Config::of(settings("validate-profile", "/security/profile/validate"));
    mc::validateprofile::adapter::ValidateProfileAdapter adapter(config);
    const auto run = [&] {
        // The kind is appended because the JSON text alone can't tell Int32 from Int64.
        auto p = adapter.execute({.customerId = "V1", .ipAddress = "ip", .hash = "h"}, "T1");
        return framework::json::write(p) + " " + std::to_string(static_cast<int>(p.data.kind()));
    };
    using K = framework::json::Value::Kind;
    const auto kind = [](K k) { return " " + std::to_string(static_cast<int>(k)); };
    const std::string failure = "raised: No se pudo comunicar con el servicio externo de validate profile.";
    // The kinds follow the literal: 0 is Int32, 0.0 is Double, and 3000000000 is Int64 because it
    // exceeds 2147483647. An object in hasError or an array at the top level fails the whole
    // answer.
    const std::vector<std::pair<std::string, std::string>> rows{
        {R"({})", R"({"hasError":false,"errorMessage":"","errorCode":"","data":null})" + kind(K::Null)},
        {R"({"hasError":null})", R"({"hasError":null,"errorMessage":"","errorCode":"","data":null})" + kind(K::Null)},
        {R"({"data":0})", R"({"hasError":false,"errorMessage":"","errorCode":"","data":0})" + kind(K::Int32)},
        {R"({"data":0.0})", R"({"hasError":false,"errorMessage":"","errorCode":"","data":0.0})" + kind(K::Double)},
        {R"({"data":3000000000})",
         R"({"hasError":false,"errorMessage":"","errorCode":"","data":3000000000})" + kind(K::Int64)},
        {R"({"data":"0"})", R"({"hasError":false,"errorMessage":"","errorCode":"","data":"0"})" + kind(K::String)},
        {R"({"data":[1,{"b":2,"a":1}]})",
         R"({"hasError":false,"errorMessage":"","errorCode":"","data":[1,{"b":2,"a":1}]})" + kind(K::Array)},
        {R"({"hasError":{}})", failure},
        {R"([])", failure},
    };
    for (const auto& [body, expected] : rows) EXPECT_EQ(resultOf(body, run), expected) << body;
}

// Missing, null and empty data all give [], even when record claims 3 entries.
TEST_F(Mapping, AccountsWithoutDataAreAnEmptyList) {
    const Config config = Config::of(settings("customer-accounts", "/customer/accounts"));
    mc::accounts::adapter::CustomerProductAdapter adapter(config);
    const auto run = [&] { return framework::json::write(adapter.execute({.rif = "V1"}, "T1")); };
    const std::string failure = "raised: No se pudo comunicar con el servicio externo de thistlebay";
    // A member of the wrong shape still fails the answer, also in record, which plays no part in
    // the resulting list.
    const std::vector<std::pair<std::string, std::string>> rows{
        {R"({"data":[],"record":0})", "[]"},         {R"({"record":3})", "[]"},         {R"({"data":null})", "[]"},
        {R"({"data":[{"cuenta":["x"]}]})", failure}, {R"({"record":"many"})", failure},
    };
    for (const auto& [body, expected] : rows) EXPECT_EQ(resultOf(body, run), expected) << body;
    // An empty list counts as a usable answer, so the warning for empty answers must not appear.
    EXPECT_EQ(capture->count("Respuesta invalida o nula"), 0u);
}

// No call is made before the threads start, so they compete for the adapter's first use. One
// scripted reply serves all eight calls.
TEST_F(Mapping, ConcurrentFirstUsesShareOneClient) {
    downstream.reply({.raw = answer(200, "OK", R"({"status":"A"})", "application/json")});
    const Config config = Config::of(settings("get-service-status", "/service/status"));
    mc::servicestatus::adapter::ServiceStatusAdapter adapter(config);
    // Atomic because the eight threads raise it without a lock.
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            const marrowgate::domain::command::ServiceStatusCommand command{
                .bankService = marrowgate::domain::model::BankService{}};
            if (adapter.getServiceStatus(command, "T").status == "A") ++ok;
        });
    // The threads hold references to adapter and ok, so they must finish before ok is read and
    // before either goes out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
}

// Calls the hook directly, without a server. Segments count from zero: in
// /security/otp/validate/123456 index 3 is the code. The segment %C3%B1%2F1 decodes to three
// characters, hence three stars, and its encoded slash does not split it. Index 5 on a shorter
// path masks nothing.
TEST(LoggingFilterLine, ShowsTheTraceIdMethodAndUriWithTheSecretSegmentMasked) {
    using common::interceptor::LoggingFilter;
    auto capture = framework::log::capture();
    framework::client::OutboundRequest request{.method = "GET"};
    struct Row {
        std::string url;
        std::optional<std::size_t> masked;
        std::string shown;
    };
    const std::vector<Row> rows{
        {"http://h:1/a/b", std::nullopt, "http://h:1/a/b"},
        {"http://h:1/security/otp/validate/123456/FIN/jdoe/ip/2/S", 3,
         "http://h:1/security/otp/validate/******/FIN/jdoe/ip/2/S"},
        {"http://h/v/%C3%B1%2F1/x", 1, "http://h/v/***/x"},
        {"http://h/v", 5, "http://h/v"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        capture->clear();
        request.url = boost::urls::url(row.url);
        // An empty optional selects the default filter, which shows the whole address.
        const LoggingFilter filter =
            row.masked ? LoggingFilter{LoggingFilter::MaskedSegment{*row.masked}} : LoggingFilter{};
        filter.hook().call(request);
        // No trace id is set in this test, so the brackets show null.
        EXPECT_EQ(capture->messages(), std::vector<std::string>{"[null] Peticion REST a: GET " + row.shown});
        EXPECT_EQ(capture->lines(filterCategory).size(), 1u);
        EXPECT_EQ(capture->lines()[0].level, spdlog::level::info);
        EXPECT_EQ(std::string(request.url.buffer()), row.url);  // the request itself is unchanged
    }
    EXPECT_EQ(LoggingFilter{}.hook().priority, 5000);
}

}  // namespace
}  // namespace tests::clients
