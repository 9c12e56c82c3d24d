/*
 * Exercises the router without a server: matching of method and path, the order of filters, and
 * the turning of failures into responses. A request passes through pre-matching filters, then
 * match(), then serve(), which runs the remaining filters and the handler; a response from a
 * filter ends that path early. Exceptions from filters and handlers, and the errors for an
 * unmatched path or method, end in the handler given to on_exception(). The tests call these steps
 * by hand, so a step they leave out, such as pre-matching in some cases, simply does not run.
 */
#include "framework/http/router.hpp"
#include "framework/failures.hpp"
#include "framework/http/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace framework::http;

Response ok(std::string body) { return Response::text(200, std::move(body)); }

// Builds the routes used by the path table test. One path has both GET and DELETE, so a wrong
// method there must list both, in the order they were added.
Router table() {
    Router router;
    router.add("POST", "/customer/position/evaluate", [](Request&) { return ok("evaluate"); });
    router.add("GET", "/customer/config/{appName}", [](Request& r) { return ok(std::string(*r.param("appName"))); });
    router.add("GET", "/a/{x}/b/{y}",
               [](Request& r) { return ok(std::string(*r.param("x")) + "|" + std::string(*r.param("y"))); });
    router.add("GET", "/", [](Request&) { return ok("root"); });
    router.add("DELETE", "/customer/config/{appName}", [](Request&) { return ok("deleted"); });
    return router;
}

struct MatchCase {
    std::string method;
    std::string path;
    MatchKind kind;
    // Decoded values, in the order their names stand in the pattern: /a/1/b/2 gives x=1, then y=2.
    std::vector<std::pair<std::string, std::string>> params;
    // Left empty in the other cases, which thereby also check that no Allow value is given.
    std::string allow = {};  // WrongMethod: what the Allow header lists
};

TEST(RouterMatch, TableOfPaths) {
    Router router = table();
    const std::vector<MatchCase> cases = {
        {"POST", "/customer/position/evaluate", MatchKind::Found, {}},
        {"PUT", "/customer/position/evaluate", MatchKind::WrongMethod, {}, "POST"},
        {"GET", "/customer/position/evaluate", MatchKind::WrongMethod, {}, "POST"},
        {"POST", "/customer/position/evaluate/", MatchKind::NoRoute, {}},
        {"POST", "/customer/position", MatchKind::NoRoute, {}},
        {"POST", "/Customer/position/evaluate", MatchKind::NoRoute, {}},
        {"GET", "/customer/config/app1", MatchKind::Found, {{"appName", "app1"}}},
        {"DELETE", "/customer/config/app1", MatchKind::Found, {{"appName", "app1"}}},
        {"PATCH", "/customer/config/app1", MatchKind::WrongMethod, {}, "GET, DELETE"},
        // Parameters are decoded, an encoded slash stays inside its segment.
        {"GET", "/customer/config/my%20app", MatchKind::Found, {{"appName", "my app"}}},
        {"GET", "/customer/config/a%2Fb", MatchKind::Found, {{"appName", "a/b"}}},
        {"GET",
         "/customer/config/%C3%B1and%C3%BA",
         MatchKind::Found,
         {{"appName", "\xC3\xB1"
                      "and"
                      "\xC3\xBA"}}},
        // Literal segments compare decoded too.
        {"POST", "/customer/position/%65valuate", MatchKind::Found, {}},
        // An empty parameter does not match.
        {"GET", "/customer/config/", MatchKind::NoRoute, {}},
        {"GET", "/customer/config/a/b", MatchKind::NoRoute, {}},
        {"GET", "/a/1/b/2", MatchKind::Found, {{"x", "1"}, {"y", "2"}}},
        {"GET", "/", MatchKind::Found, {}},
        {"GET", "/nothing", MatchKind::NoRoute, {}},
        // A malformed escape never matches.
        {"GET", "/customer/config/%zz", MatchKind::NoRoute, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        Match m = router.match(c.method, c.path);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.allow, c.allow);
        // Parameters are compared only for a found route; a wrong method or a missing route must
        // carry no route pointer.
        if (c.kind == MatchKind::Found) {
            ASSERT_NE(m.route, nullptr);
            EXPECT_EQ(m.params, c.params);
        } else {
            EXPECT_EQ(m.route, nullptr);
        }
    }
}

TEST(RouterMatch, BadPatternsAreRejected) {
    Router router;
    // In turn: nothing at all, no leading slash, an unclosed brace, an empty name, and text before
    // or after a placeholder. A placeholder has to fill its whole segment, and add() refuses the
    // rest at registration rather than at match time.
    for (std::string pattern : {"", "nope", "/a/{", "/a/{}", "/a/x{y}", "/a/{y}z"}) {
        SCOPED_TRACE(pattern);
        EXPECT_THROW(router.add("GET", pattern, [](Request&) { return ok(""); }), framework::InvalidArgumentError);
    }
}

// Records the order in which filters, handler and exception handler run.
struct Chain {
    Router router;
    std::vector<std::string> trail;

    // The filter keeps a pointer to this Chain, so the Chain must stay in place while its router
    // is used. With stop set it answers 418 with its own name as the body; otherwise the empty
    // optional lets the request go on.
    Filter recorder(std::string name, bool stop = false) {
        return [this, name, stop](Request&) -> std::optional<Response> {
            trail.push_back(name);
            if (stop) return Response::text(418, name);
            return std::nullopt;
        };
    }

    // Pre-matching filters run before match() is even called, so an answer from them skips routing
    // altogether. The path doubles as the target, so paths given here carry no query.
    Response run(std::string method, std::string path) {
        Request request{.method = method, .target = path, .path = path};
        if (auto early = router.run_pre_matching(request)) return *early;
        return router.serve(request, router.match(method, path));
    }
};

TEST(RouterFilters, RunByPriorityThenHandler) {
    Chain chain;
    chain.router.add("GET", "/x", [&](Request&) {
        chain.trail.push_back("handler");
        return ok("x");
    });
    // Registered out of order; equal priorities keep their registration order.
    chain.router.add_filter(200, chain.recorder("post200"));
    chain.router.add_filter(100, chain.recorder("post100"));
    chain.router.add_filter(200, chain.recorder("post200b"));
    chain.router.add_pre_matching_filter(50, chain.recorder("pre50"));
    chain.router.add_pre_matching_filter(10, chain.recorder("pre10"));

    Response answer = chain.run("GET", "/x");
    EXPECT_EQ(answer.status, 200u);
    // The two filters at 200 were added around the one at 100, yet both follow it, post200 ahead
    // of post200b. The pre-matching filters are ordered among themselves and come first because
    // run() calls them before serve().
    EXPECT_EQ(chain.trail, (std::vector<std::string>{"pre10", "pre50", "post100", "post200", "post200b", "handler"}));
}

TEST(RouterFilters, FilterAnswerEndsTheRequest) {
    Chain chain;
    chain.router.add("GET", "/x", [&](Request&) {
        chain.trail.push_back("handler");
        return ok("x");
    });
    chain.router.add_filter(100, chain.recorder("first", true));
    chain.router.add_filter(200, chain.recorder("second"));
    Response answer = chain.run("GET", "/x");
    EXPECT_EQ(answer.status, 418u);
    EXPECT_EQ(answer.body, "first");
    EXPECT_EQ(chain.trail, (std::vector<std::string>{"first"}));
}

TEST(RouterFilters, RouteWithoutFiltersAndUnmatchedRequests) {
    Chain chain;
    chain.router.add("GET", "/health",
                     [&](Request&) {
                         chain.trail.push_back("health");
                         return ok("up");
                     },
                     {.filters = false});
    chain.router.add("GET", "/x", [](Request&) { return ok("x"); });
    chain.router.add_filter(100, chain.recorder("post"));
    // Rethrowing is how the handler learns the type of the failure. A missing route is answered
    // with 409, a status that comes only from this handler here, so seeing it proves that the
    // handler ran.
    chain.router.on_exception([&](Request&, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const NotFoundError&) {
            chain.trail.push_back("not-found");
            return Response::json(409, "{}");
        } catch (const MethodNotAllowedError&) {
            chain.trail.push_back("not-allowed");
            return Response::json(405, "{}");
        }
    });

    // The bypassing route: no filter at all (pre-matching ones are skipped by the server).
    Request health{.method = "GET", .path = "/health"};
    EXPECT_EQ(chain.router.serve(health, chain.router.match("GET", "/health")).body, "up");
    EXPECT_EQ(chain.trail, (std::vector<std::string>{"health"}));

    // No route and wrong method reach the exception handler without post-matching filters.
    chain.trail.clear();
    EXPECT_EQ(chain.run("GET", "/missing").status, 409u);
    Response wrong = chain.run("POST", "/x");
    EXPECT_EQ(wrong.status, 405u);
    // The handler's 405 has no Allow header of its own; the router adds it afterwards.
    EXPECT_EQ(wrong.headers.get("Allow").value_or("-"), "GET");
    EXPECT_EQ(chain.trail, (std::vector<std::string>{"not-found", "not-allowed"}));
}

TEST(RouterFailures, ThrownFailuresReachTheExceptionHandler) {
    Router router;
    router.add("GET", "/handler", [](Request&) -> Response { throw framework::GeneralError("boom"); });
    router.add("GET", "/filter", [](Request&) { return ok("never"); });
    router.add_filter(1, [](Request& r) -> std::optional<Response> {
        // The filter sees each matched request here but fails only for one path, and the handler
        // behind it is then not reached.
        if (r.path == "/filter") throw std::runtime_error("filter failed");
        return std::nullopt;
    });
    router.add_pre_matching_filter(1, [](Request& r) -> std::optional<Response> {
        if (r.path == "/pre") throw framework::InvalidArgumentError("pre failed");
        return std::nullopt;
    });
    std::vector<std::string> seen;
    router.on_exception([&](Request&, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& failure) {
            seen.push_back(failure.what());
        }
        return Response::json(503, "{}");
    });
    Request a{.method = "GET", .path = "/handler"};
    EXPECT_EQ(router.serve(a, router.match("GET", "/handler")).status, 503u);
    Request b{.method = "GET", .path = "/filter"};
    EXPECT_EQ(router.serve(b, router.match("GET", "/filter")).status, 503u);
    Request c{.method = "GET", .path = "/pre"};
    // The exception does not escape run_pre_matching(); it comes back as an engaged optional
    // holding the exception handler's answer.
    auto early = router.run_pre_matching(c);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 503u);
    EXPECT_EQ(seen, (std::vector<std::string>{"boom", "filter failed", "pre failed"}));
}

TEST(RouterFailures, FailingOrMissingExceptionHandlerGives500Json) {
    Router router;
    router.add("GET", "/x", [](Request&) -> Response { throw 42; });  // not even a std::exception
    Request r{.method = "GET", .path = "/x"};
    // No exception handler is registered yet, so the router has to fall back on an answer of its
    // own.
    Response without = router.serve(r, router.match("GET", "/x"));
    EXPECT_EQ(without.status, 500u);
    EXPECT_EQ(without.content_type, "application/json");
    EXPECT_FALSE(without.body.empty());

    // An exception handler that itself throws must not let the failure out of serve(); the same
    // fallback body is used in both cases.
    router.on_exception([](Request&, std::exception_ptr) -> Response { throw std::runtime_error("handler broke"); });
    Response failing = router.serve(r, router.match("GET", "/x"));
    EXPECT_EQ(failing.status, 500u);
    EXPECT_EQ(failing.body, without.body);
}

}  // namespace
