/*
 * Covers health reporting from single checks up to the HTTP answers. Checks go into a Registry, a
 * run turns them into a Report, and that becomes JSON with status 200 or 503; add_routes puts the
 * same path behind a Router. The helpers at the top make checks that pass, fail or throw, and send
 * a GET through the router without a network. The endpoint tests share a fixture that holds one
 * registry and one router, to which a test may add more checks, routes or filters before it asks.
 */
#include "framework/health/registry.hpp"

#include "framework/failures.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using framework::health::Check;
using framework::health::CheckResult;
using framework::health::Kind;
using framework::health::Registry;
using framework::health::Report;
using framework::health::Status;
using framework::http::MatchKind;
using framework::http::Request;
using framework::http::Response;
using framework::http::Router;

// The lambda captures the name by value, since the check is called long after this function's
// argument is gone.
Check up(Kind kind, std::string name) {
    return {.kind = kind,
            .call = [name] { return CheckResult{.name = name, .status = Status::Up, .data = {}}; },
            .name = name};
}
Check down(Kind kind, std::string name) {
    return {.kind = kind,
            .call =
                [name] {
                    return CheckResult{.name = name, .status = Status::Down, .data = {{"reason", "gone"}}};
                },
            .name = name};
}
// The return type is spelled out because the body only throws; left to deduction it would be void
// and would not fit a check that returns a CheckResult.
Check throwing(Kind kind, std::string name) {
    return {.kind = kind,
            .call = []() -> CheckResult { throw framework::GeneralError("connection refused"); },
            .name = name};
}

std::vector<std::string> names(const boost::json::value& body) {
    std::vector<std::string> out;
    for (const auto& c : body.at("checks").as_array()) out.emplace_back(c.at("name").as_string());
    return out;
}

struct Served {
    MatchKind kind;
    Response response;
};

// Matches first and serves only a found route. For other outcomes the response stays
// default-constructed, so callers should then look at kind alone; the router's own error answers
// have to be fetched by calling serve directly.
Served get(const Router& router, const std::string& path) {
    Request request;
    request.method = "GET";
    request.target = path;
    request.path = path;
    auto match = router.match("GET", path);
    if (match.kind != MatchKind::Found) return {match.kind, {}};
    // Path parameters come out of the match, so they are copied into the request before the
    // handler sees it.
    request.params = match.params;
    return {match.kind, router.serve(request, match)};
}

TEST(HealthReport, IsUpOnlyWhenEveryIncludedCheckIsUp) {
    struct Case {
        std::vector<Check> checks;
        Status status;
        unsigned http;
    };
    // No checks at all count as up. One failing check is enough for 503, whether it comes first or
    // last and whether it reports Down or throws.
    const std::vector<Case> cases = {
        {{}, Status::Up, 200},
        {{up(Kind::Liveness, "a"), up(Kind::Readiness, "b")}, Status::Up, 200},
        {{up(Kind::Liveness, "a"), down(Kind::Readiness, "b")}, Status::Down, 503},
        {{down(Kind::Liveness, "a"), up(Kind::Readiness, "b")}, Status::Down, 503},
        {{throwing(Kind::Readiness, "db"), up(Kind::Liveness, "a")}, Status::Down, 503},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Registry registry;
        for (const auto& c : cases[i].checks) registry.add(c);
        // No kind given means that checks of every kind are run.
        auto report = registry.run(std::nullopt);
        EXPECT_EQ(report.status, cases[i].status) << "case " << i;
        // Equal counts show that a failing or throwing check neither drops out of the report nor
        // stops those after it.
        EXPECT_EQ(report.checks.size(), cases[i].checks.size()) << "case " << i;
        auto answer = framework::health::answer(report);
        EXPECT_EQ(answer.status, cases[i].http) << "case " << i;
        EXPECT_EQ(answer.content_type, "application/json");
    }
}

TEST(HealthReport, ThrowingCheckIsDownWithItsCauseAndTheOthersStillRun) {
    Registry registry;
    registry.add(throwing(Kind::Readiness, "Database connections health check"));
    registry.add(up(Kind::Readiness, "Redis connection health check"));
    // An int is not a std::exception and has no what() text, so this covers the path for
    // exceptions of unknown type. The test below asks only that a rootCause is there, not what it
    // says.
    registry.add({.kind = Kind::Readiness, .call = []() -> CheckResult { throw 42; }, .name = "odd"});
    auto body = boost::json::parse(framework::health::to_json(registry.run(Kind::Readiness)));
    EXPECT_EQ(body.at("status"), "DOWN");
    const auto& checks = body.at("checks").as_array();
    // Results are read by index below, in the order in which the checks were added.
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].at("name"), "Database connections health check");
    EXPECT_EQ(checks[0].at("status"), "DOWN");
    EXPECT_EQ(checks[0].at("data").at("rootCause"), "connection refused");
    EXPECT_EQ(checks[1].at("status"), "UP");
    EXPECT_EQ(checks[2].at("status"), "DOWN");
    EXPECT_TRUE(checks[2].at("data").as_object().contains("rootCause"));
}

TEST(HealthReport, JsonHasDataOnlyWhenTheCheckHasData) {
    Registry registry;
    // One value of each sort: texts are quoted, while the number and the boolean are written bare.
    // The explicit std::int64_t matters, as 1766345827123 doesn't fit in 32 bits.
    registry.add({.kind = Kind::Liveness,
                  .call =
                      [] {
                          return CheckResult{.name = "API",
                                             .status = Status::Up,
                                             .data = {{"application", "marrowgate"},
                                                      {"version", "1.0.0"},
                                                      {"timestamp", std::int64_t{1766345827123}},
                                                      {"ok", true}}};
                      },
                  .name = "API"});
    // This check has no data, so its JSON object ends after the status, with no empty data member.
    // The quotes in its name must come out escaped.
    registry.add(up(Kind::Startup, "plain \"quoted\""));
    EXPECT_EQ(framework::health::to_json(registry.run(std::nullopt)),
              R"({"status":"UP","checks":[{"name":"API","status":"UP","data":{"application":"marrowgate",)"
              R"("version":"1.0.0","timestamp":1766345827123,"ok":true}},{"name":"plain \"quoted\"","status":"UP"}]})");
    // A default Report is up and has no checks, the same answer as for an empty registry.
    EXPECT_EQ(framework::health::to_json({}), R"({"status":"UP","checks":[]})");
}

TEST(HealthReport, NamesAndKeysAreWrittenAsTheJsonWriterWritesText) {
    // Control characters escaped, broken UTF-8 replaced: the answer stays well-formed.
    Report report{.status = Status::Down,
                  .checks = {CheckResult{.name = "tab\there \xff", .status = Status::Down, .data = {{"k\n", "ñ"}}}}};
    const auto json = framework::health::to_json(report);
    EXPECT_EQ(json, "{\"status\":\"DOWN\",\"checks\":[{\"name\":\"tab\\there \xEF\xBF\xBD\",\"status\":\"DOWN\","
                    "\"data\":{\"k\\n\":\"ñ\"}}]}");
    EXPECT_NO_THROW(boost::json::parse(json));
}

// Four checks, with two of them under readiness, so that a test can tell filtering by kind from
// picking a single check.
class HealthEndpoints : public ::testing::Test {
protected:
    void SetUp() override {
        registry.add(up(Kind::Liveness, "API"));
        registry.add(up(Kind::Readiness, "db"));
        registry.add(up(Kind::Readiness, "redis"));
        registry.add(up(Kind::Startup, "Application Startup"));
        // The routes consult the registry when a request comes in, which is why tests can add
        // checks after this call and still see them in the answers.
        framework::health::add_routes(router, registry, "/actuator");
    }
    // Declared before the router and so destroyed after it: the routes keep using this registry
    // for as long as they exist.
    Registry registry;
    Router router;
};

TEST_F(HealthEndpoints, EachEndpointIncludesItsKinds) {
    struct Case {
        std::string path;
        std::vector<std::string> names;
    };
    // Names are expected in the order of registration. The last three paths select none of the
    // registered checks, yet they answer 200 and UP with an empty list rather than 404.
    const std::vector<Case> cases = {
        {"/actuator/health", {"API", "db", "redis", "Application Startup"}},
        {"/actuator/health/live", {"API"}},
        {"/actuator/health/ready", {"db", "redis"}},
        {"/actuator/health/started", {"Application Startup"}},
        {"/actuator/health/well", {}},
        {"/actuator/health/group", {}},
        {"/actuator/health/group/custom", {}},
    };
    for (const auto& c : cases) {
        auto served = get(router, c.path);
        ASSERT_EQ(served.kind, MatchKind::Found) << c.path;
        EXPECT_EQ(served.response.status, 200u) << c.path;
        EXPECT_EQ(served.response.content_type, "application/json");
        auto body = boost::json::parse(served.response.body);
        EXPECT_EQ(body.at("status"), "UP") << c.path;
        EXPECT_EQ(names(body), c.names) << c.path;
    }
    // The root is part of the route, so the path without it is not served, and an unknown name
    // below health is no route either.
    EXPECT_EQ(get(router, "/health/live").kind, MatchKind::NoRoute);
    EXPECT_EQ(get(router, "/actuator/health/unknown").kind, MatchKind::NoRoute);
}

TEST_F(HealthEndpoints, ReadinessOutageLeavesLivenessUp) {
    // Added beside the healthy db and redis checks, so one failure among three makes readiness,
    // and with it the combined endpoint, answer 503.
    registry.add(throwing(Kind::Readiness, "Database connections health check"));
    EXPECT_EQ(get(router, "/actuator/health/ready").response.status, 503u);
    auto all = get(router, "/actuator/health");
    EXPECT_EQ(all.response.status, 503u);
    auto body = boost::json::parse(all.response.body);
    // The combined status is down, but the checks of other kinds must still report their own
    // result.
    for (const auto& c : body.at("checks").as_array()) {
        if (c.at("name") == "API" || c.at("name") == "Application Startup") {
            EXPECT_EQ(c.at("status"), "UP");
        }
    }
    EXPECT_EQ(get(router, "/actuator/health/live").response.status, 200u);
    EXPECT_EQ(get(router, "/actuator/health/started").response.status, 200u);
}

TEST_F(HealthEndpoints, ChecksRunAnewOnEveryRequest) {
    // Shared ownership, so that copies of the callable made on the way into the registry all count
    // in the same place.
    auto calls = std::make_shared<std::atomic<int>>(0);
    registry.add({.kind = Kind::Liveness,
                  .call =
                      [calls] {
                          int n = ++*calls;
                          // Odd calls are up and even ones down: calls 1, 2 and 3 give 200, 503
                          // and 200. A cached result would repeat the first status.
                          return CheckResult{
                              .name = "counter", .status = n % 2 ? Status::Up : Status::Down, .data = {}};
                      },
                  .name = "counter"});
    EXPECT_EQ(get(router, "/actuator/health/live").response.status, 200u);
    EXPECT_EQ(get(router, "/actuator/health/live").response.status, 503u);
    EXPECT_EQ(get(router, "/actuator/health/live").response.status, 200u);
    // Exactly one call for each request.
    EXPECT_EQ(calls->load(), 3);
}

TEST_F(HealthEndpoints, BypassTheRequestFilters) {
    int filtered = 0;
    // The filter answers 401 to whatever reaches it, so both the status and the counter would show
    // a health request that went through it.
    router.add_filter(100, [&](Request&) -> std::optional<Response> {
        ++filtered;
        return Response::text(401, "stopped by filter");
    });
    for (std::string path : {"/actuator/health", "/actuator/health/live", "/actuator/health/group/x"})
        EXPECT_EQ(get(router, path).response.status, 200u) << path;
    EXPECT_EQ(filtered, 0);
}

TEST(HealthRoot, IsNormalised) {
    // A fresh registry and router for each root, so that routes left from an earlier round can't
    // satisfy the lookup.
    for (std::string root : {"/actuator", "actuator", "/actuator/", "/q"}) {
        Registry registry;
        Router router;
        framework::health::add_routes(router, registry, root);
        // The three spellings of actuator must give the same base, with one leading slash and none
        // at the end.
        std::string base = root == "/q" ? "/q" : "/actuator";
        EXPECT_EQ(get(router, base + "/health/live").kind, MatchKind::Found) << root;
    }
    Registry registry;
    Router router;
    // A bare slash adds no prefix: the path is /health and not //health.
    framework::health::add_routes(router, registry, "/");
    EXPECT_EQ(get(router, "/health").kind, MatchKind::Found);
}

}  // namespace

// Beside the health endpoints, the router's own answers (no service exception handler).
TEST_F(HealthEndpoints, OtherPathsAndMethodsGetTheRoutersOwnAnswers) {
    // The exception text must not reach the client: the expected body below has the generic
    // message and no "boom".
    router.add("GET", "/boom", [](Request&) -> Response { throw std::runtime_error("boom"); });
    struct Case {
        std::string method, path;
        unsigned status;
        std::string body;
    };
    // The second path exists for GET, so another method on it gives 405, while a path with no
    // route gives 404.
    const std::vector<Case> cases = {
        {"GET", "/actuator/health/nothing", 404, R"({"status":404,"message":"Not Found"})"},
        {"POST", "/actuator/health/live", 405, R"({"status":405,"message":"Method Not Allowed"})"},
        {"GET", "/boom", 500, R"({"status":500,"message":"Internal Server Error"})"},
    };
    for (const auto& c : cases) {
        Request request;
        request.method = c.method;
        request.target = request.path = c.path;
        // Serves even when the match failed, unlike the get helper, because the answer to a failed
        // match is what is tested here.
        const auto response = router.serve(request, router.match(c.method, c.path));
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.content_type, "application/json") << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
}
