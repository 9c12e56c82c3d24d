/*
 * Matches request paths against the route table and runs filters, handler and exception handling
 * around the match. Patterns are split into segments once, when a route is added; match compares
 * them with the decoded segments of the path, and serve acts on the resulting Match. Failures
 * raised in run_pre_matching or serve end in handle_exception, which turns them into answers.
 * Routes and filters are read without a lock, so they must be in place before requests are served.
 */
#include "framework/http/router.hpp"

#include "framework/failures.hpp"
#include "framework/http/errors.hpp"
#include "framework/json/codec.hpp"
#include "framework/net/detail.hpp"

#include <boost/describe/class.hpp>
#include <boost/url/parse_path.hpp>

#include <algorithm>

namespace framework::http {

namespace {

// "/a/{id}" gives the literal "a" and the parameter "id". A trailing slash counts: "/a/" gives "a"
// and an empty literal, so it is a different route from "/a".
std::vector<Route::Segment> split_pattern(const std::string& pattern) {
    if (pattern.empty() || pattern.front() != '/')
        throw InvalidArgumentError("Invalid route (it must start with '/'): " + pattern);
    std::vector<Route::Segment> segments;
    // The root has no segments at all, which is also how Boost.URL parses the path "/".
    if (pattern == "/") return segments;
    std::size_t start = 1;
    for (;;) {
        std::size_t end = pattern.find('/', start);
        std::string text = pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
        Route::Segment segment;
        if (!text.empty() && text.front() == '{') {
            // The size test rejects "{}", which has no name. The first brace after the opening one
            // must be the last character, so "{a}b}" is rejected too.
            if (text.size() < 3 || text.back() != '}' || text.find_first_of("{}/", 1) != text.size() - 1)
                throw InvalidArgumentError("Invalid route parameter: " + pattern);
            segment.text = text.substr(1, text.size() - 2);
            segment.parameter = true;
        } else {
            // A parameter takes a whole segment; a mixed one such as "v{n}" is refused instead of
            // being matched literally.
            if (text.find_first_of("{}") != std::string::npos)
                throw InvalidArgumentError("Invalid route parameter: " + pattern);
            segment.text = std::move(text);
        }
        segments.push_back(std::move(segment));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return segments;
}

// The router's own answers: {"status":404,"message":"Not Found"} and the like.
struct PlainAnswer {
    int status;
    std::string_view message;
};
BOOST_DESCRIBE_STRUCT(PlainAnswer, (), (status, message))

// 404, 405 or 500; each text is written once and copied into the answers.
Response plain_answer(unsigned status) {
    static const std::string not_found = json::write(PlainAnswer{404, "Not Found"});
    static const std::string not_allowed = json::write(PlainAnswer{405, "Method Not Allowed"});
    static const std::string internal = json::write(PlainAnswer{500, "Internal Server Error"});
    // Any status other than 404 and 405 gets the text of the 500 answer.
    return Response::json(status, status == 404 ? not_found : status == 405 ? not_allowed : internal);
}

Response internal_error() { return plain_answer(500); }

}  // namespace

void Router::insert(std::vector<Ranked>& list, int priority, Filter filter) {
    Ranked ranked{priority, list.size(), std::move(filter)};
    // upper_bound lands after entries of equal priority, so these run in the order added: a new 10
    // in the list 10, 20 goes between the two.
    auto at = std::upper_bound(list.begin(), list.end(), ranked,
                               [](const Ranked& a, const Ranked& b) { return a.priority < b.priority; });
    list.insert(at, std::move(ranked));
}

void Router::add(std::string method, std::string pattern, Handler handler, RouteOptions options) {
    // Must come before the pattern is moved into the route; a bad pattern throws here and leaves
    // the table unchanged.
    auto segments = split_pattern(pattern);
    routes_.push_back(Route{.method = std::move(method),
                            .pattern = std::move(pattern),
                            .handler = std::move(handler),
                            .options = options,
                            .segments = std::move(segments)});
}

void Router::add_pre_matching_filter(int priority, Filter filter) { insert(pre_filters_, priority, std::move(filter)); }

void Router::add_filter(int priority, Filter filter) { insert(filters_, priority, std::move(filter)); }

void Router::on_exception(ExceptionHandler handler) { exception_handler_ = std::move(handler); }

// Routes are tried in the order added and the first that fits path and method wins, so a literal
// route must be added before a parameter route that would also take its path.
Match Router::match(std::string_view method, std::string_view encoded_path) const {
    Match result;
    auto parsed = boost::urls::parse_path(encoded_path);
    // A malformed path keeps the default kind, NoRoute, and is answered like an unknown one.
    if (!parsed) return result;
    const auto& segments = *parsed;
    // Decode once; routes compare decoded segments, so "%2F" stays inside one segment.
    thread_local std::vector<std::string> decoded;
    // The buffer is reused by later calls on this thread; parameter values are copied out of it
    // into the result.
    decoded.clear();
    for (auto segment : segments) decoded.emplace_back(segment.decode());

    for (const Route& route : routes_) {
        if (route.segments.size() != decoded.size()) continue;
        bool fits = true;
        for (std::size_t i = 0; i < decoded.size() && fits; ++i) {
            const auto& part = route.segments[i];
            // A parameter takes any segment but an empty one; a literal must be equal, including
            // case.
            fits = part.parameter ? !decoded[i].empty() : part.text == decoded[i];
        }
        if (!fits) continue;
        // The path fits but the method does not: note the method and go on, since a later route
        // may serve it.
        if (route.method != method) {
            result.kind = MatchKind::WrongMethod;
            // The separators on both sides make the search compare whole method names, so each is
            // listed once.
            if ((", " + result.allow + ", ").find(", " + route.method + ", ") == std::string::npos)
                result.allow += (result.allow.empty() ? "" : ", ") + route.method;
            continue;
        }
        result.kind = MatchKind::Found;
        // Earlier routes for the same path may have left their methods here.
        result.allow.clear();
        // Points into routes_, so adding a route afterwards can leave it dangling.
        result.route = &route;
        for (std::size_t i = 0; i < decoded.size(); ++i)
            if (route.segments[i].parameter) result.params.emplace_back(route.segments[i].text, decoded[i]);
        return result;
    }
    return result;
}

std::optional<Response> Router::run_pre_matching(Request& request) const {
    try {
        for (const auto& ranked : pre_filters_)
            if (auto answer = ranked.filter(request)) return answer;
    } catch (...) {
        return handle_exception(request, std::current_exception());
    }
    return std::nullopt;
}

Response Router::serve(Request& request, const Match& match) const {
    try {
        switch (match.kind) {
            case MatchKind::NoRoute: throw NotFoundError("No resource for " + request.method + " " + request.path);
            case MatchKind::WrongMethod: {
                // Handed over directly instead of thrown, because the answer is still needed here
                // for its Allow header.
                auto answer =
                    handle_exception(request, std::make_exception_ptr(MethodNotAllowedError(
                                                  "Method " + request.method + " not allowed for " + request.path)));
                // The service's handler may have chosen another status, in which case Allow is
                // left out.
                if (answer.status == 405) answer.headers.fields().set(boost::beast::http::field::allow, match.allow);
                return answer;
            }
            case MatchKind::Found: break;
        }
        // Set before the filters run, so post-matching filters can read the parameters as well.
        request.params = match.params;
        if (match.route->options.filters)
            for (const auto& ranked : filters_)
                if (auto answer = ranked.filter(request)) return std::move(*answer);
        return match.route->handler(request);
    } catch (...) {
        return handle_exception(request, std::current_exception());
    }
}

// The service's handler goes first. Without one, the rethrow sorts the failure by type in the
// catches below; whatever the service's handler throws lands in the same catches, so a
// NotFoundError leaving it still gives a plain 404.
Response Router::handle_exception(Request& request, std::exception_ptr failure) const noexcept {
    auto log = net::detail::logger("framework.http.Router");
    try {
        if (exception_handler_) return exception_handler_(request, failure);
        std::rethrow_exception(failure);
    } catch (const NotFoundError&) {
        // No service handler took it: plain HTTP answers rather than a server error.
        return plain_answer(404);
    } catch (const MethodNotAllowedError&) {
        return plain_answer(405);
    } catch (const std::exception& e) {
        // Building the text or logging it may throw as well, and an exception leaving this
        // noexcept function would end the process.
        try {
            std::string text =
                "Unhandled failure while serving " + request.method + " " + request.path + ": " + e.what();
            log->error("{}", text);
        } catch (...) {
        }
    } catch (...) {
        try {
            log->error("{}", "Unhandled failure while serving " + request.method + " " + request.path);
        } catch (...) {
        }
    }
    try {
        return internal_error();
    } catch (...) {
        // Last resort when even the small JSON body cannot be built: a bare 500 without a body.
        return Response{.status = 500};
    }
}

}  // namespace framework::http
