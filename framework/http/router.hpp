#pragma once
// Route table, filters and the service's exception handling.
//
//   Router router;
//   router.add("GET", "/customer/config/{appName}", [](Request& r) {
//       return Response::json(200, load(*r.param("appName")));
//   });
//   router.add("GET", "/actuator/health/live", live, {.filters = false, .blocking = false});
//   router.add_filter(100, trace_id_filter);               // post-matching, on the worker
//   router.add_pre_matching_filter(100, trace_id_filter);  // on the network thread
//   router.on_exception([](Request& r, std::exception_ptr e) { return answer_for(e); });
//
// Order for a request whose route takes filters (or that matches no route):
// pre-matching filters (network thread) -> move to a worker (blocking routes
// and unmatched requests) -> post-matching filters (only when a route
// matched) -> handler. Filters run lower priority first; a filter that
// returns an answer ends the request. Routes with filters = false (health,
// documents) pass no filter at all. A request matching no route, or a path
// served only with other methods, raises NotFoundError or
// MethodNotAllowedError into the exception handler. Anything thrown by a
// filter or handler goes to the exception handler; if that throws as well,
// or none is set, the answer is 500 with a small JSON body. A pre-matching
// filter that answers and leaves an AnswerDelay in the request's context has
// its answer sent after that delay, from a timer of the network thread.
#include "framework/http/request.hpp"
#include "framework/http/response.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::http {

using Handler = std::function<Response(Request&)>;
// Returns an answer to end the request there, or nothing to go on.
using Filter = std::function<std::optional<Response>(Request&)>;
using ExceptionHandler = std::function<Response(Request&, std::exception_ptr)>;

// Set in the request's context by a pre-matching filter that returns an
// answer to send it later: no thread waits meanwhile, and a server stop sends
// it at once.
struct AnswerDelay {
    std::chrono::milliseconds delay{0};
};

struct RouteOptions {
    bool filters = true;   // false: the route passes no filter (health, documents)
    bool blocking = true;  // true: runs on a worker; false: runs on the network thread
};

struct Route {
    std::string method;
    std::string pattern;
    Handler handler;
    RouteOptions options;
    // Pattern split in segments; a "{name}" segment is a parameter.
    struct Segment {
        std::string text;
        bool parameter = false;
    };
    std::vector<Segment> segments;
};

enum class MatchKind { Found, NoRoute, WrongMethod };

struct Match {
    MatchKind kind = MatchKind::NoRoute;
    const Route* route = nullptr;  // set when kind is Found
    PathParams params;             // decoded parameter values
    std::string allow;             // WrongMethod: the path's methods, for the Allow header
};

class Router {
public:
    // Throws InvalidArgumentError for a pattern that does not start with '/'
    // or has a malformed parameter segment.
    void add(std::string method, std::string pattern, Handler handler, RouteOptions options = {});
    void add_pre_matching_filter(int priority, Filter filter);
    void add_filter(int priority, Filter filter);
    void on_exception(ExceptionHandler handler);

    // Matches a raw (still percent-encoded) path, e.g. "/customer/config/a%20b".
    // A malformed encoding never matches a parameter or literal segment.
    Match match(std::string_view method, std::string_view encoded_path) const;

    // Parts of the request's way through the table; the server calls these.
    // Each returns an answer; none throws.
    std::optional<Response> run_pre_matching(Request& request) const;
    Response serve(Request& request, const Match& match) const;  // post filters + handler
    Response handle_exception(Request& request, std::exception_ptr failure) const noexcept;

    bool has_pre_matching_filters() const noexcept { return !pre_filters_.empty(); }

private:
    struct Ranked {
        int priority;
        std::size_t order;
        Filter filter;
    };
    static void insert(std::vector<Ranked>& list, int priority, Filter filter);

    std::vector<Route> routes_;
    std::vector<Ranked> pre_filters_;
    std::vector<Ranked> filters_;
    ExceptionHandler exception_handler_;
};

}  // namespace framework::http
