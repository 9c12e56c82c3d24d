/*
 * Runs the registered checks, folds their results into one report and serves that report as JSON
 * over HTTP. A request handler built by add_routes calls run, whose report goes through answer,
 * which picks the HTTP status and has to_json write the body. Handlers share the registry through
 * a plain pointer and take no lock, so the list of checks must be complete before requests arrive.
 */
#include "framework/health/registry.hpp"

#include "framework/json/codec.hpp"
#include "framework/log/log.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace framework::health {
namespace {

using framework::http::Request;
using framework::http::Response;
using framework::http::RouteOptions;

// Stands in for the result a throwing check never returned, so the check still shows up in the
// report under its registered name.
CheckResult failed(const Check& check, std::string cause) {
    CheckResult result{.name = check.name, .status = Status::Down, .data = {}};
    result.data.emplace_back("rootCause", framework::json::Value(std::move(cause)));
    return result;
}

bool included(const Check& check, std::optional<Kind> kind) { return !kind || check.kind == *kind; }

}  // namespace

void Registry::add(Check check) { checks_.push_back(std::move(check)); }

Report Registry::run(std::optional<Kind> kind) const {
    Report report;
    for (const auto& check : checks_) {
        if (!included(check, kind)) continue;
        try {
            report.checks.push_back(check.call());
        } catch (const std::exception& e) {
            // Looked up at the first failure and then kept for later ones.
            static const auto log = framework::log::get("framework.health");
            framework::log::error(log, "Health check " + check.name + " failed", e);
            report.checks.push_back(failed(check, e.what()));
        } catch (...) {
            // A thrown object that is no std::exception carries no text to report, hence the fixed
            // cause.
            report.checks.push_back(failed(check, "unknown failure"));
        }
        // back() is the result just added, whichever branch added it. One DOWN check turns the
        // whole report DOWN, and no later check turns it UP again; with no checks the report stays
        // UP.
        if (report.checks.back().status == Status::Down) report.status = Status::Down;
    }
    return report;
}

std::string_view to_string(Status status) noexcept { return status == Status::Up ? "UP" : "DOWN"; }

// {"status":..,"checks":[{"name":..,"status":..,"data":{..}}]}. The shape is
// fixed, so only names, keys and values go through the JSON writer: written
// straight into one buffer of about the final size, the answer costs one
// allocation (a record form would first copy every data member).
std::string to_json(const Report& report) {
    std::string out;
    // An estimate, not a limit: three checks reserve 64 + 3 * 96 = 352 bytes, and longer data
    // makes the string grow.
    out.reserve(64 + 96 * report.checks.size());
    out += R"({"status":")";
    out += to_string(report.status);
    out += R"(","checks":[)";
    bool first = true;
    for (const auto& check : report.checks) {
        if (!first) out += ',';
        first = false;
        out += R"({"name":)";
        // The writer supplies the quotes and escapes of the name, so the literals around it have
        // none, unlike those around the status.
        framework::json::write_to(out, check.name);
        out += R"(,"status":")";
        out += to_string(check.status);
        out += '"';
        if (!check.data.empty()) {
            out += R"(,"data":{)";
            bool first_member = true;
            for (const auto& [key, value] : check.data) {
                if (!first_member) out += ',';
                first_member = false;
                framework::json::write_to(out, key);
                out += ':';
                framework::json::write_to(out, value);
            }
            out += '}';
        }
        out += '}';
    }
    out += "]}";
    return out;
}

Response answer(const Report& report) {
    return Response::json(report.status == Status::Up ? 200 : 503, to_json(report));
}

void add_routes(framework::http::Router& router, const Registry& registry, std::string_view root) {
    std::string base(root);
    // Brings the root to one leading and no trailing slash: "actuator/" becomes "/actuator".
    if (base.empty() || base[0] != '/') base.insert(base.begin(), '/');
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // An empty root or "/" ends up empty here, giving "/health" rather than "//health".
    if (base == "/") base.clear();
    const std::string health = base + "/health";

    // Readiness checks wait for the database and Redis: keep them off the network threads.
    constexpr RouteOptions on_worker{.filters = false, .blocking = true};
    constexpr RouteOptions on_loop{.filters = false, .blocking = false};
    const Registry* checks = &registry;
    // Fixes the kind for one route; the checks themselves run when the returned handler is called.
    auto endpoint = [checks](std::optional<Kind> kind) {
        return [checks, kind](Request&) { return answer(checks->run(kind)); };
    };
    // No check belongs to a group: always the same answer.
    auto no_checks = [body = to_json(Report{})](Request&) { return Response::json(200, body); };

    router.add("GET", health, endpoint(std::nullopt), on_worker);
    router.add("GET", health + "/live", endpoint(Kind::Liveness), on_loop);
    router.add("GET", health + "/ready", endpoint(Kind::Readiness), on_worker);
    router.add("GET", health + "/started", endpoint(Kind::Startup), on_loop);
    router.add("GET", health + "/well", endpoint(Kind::Wellness), on_loop);
    router.add("GET", health + "/group", no_checks, on_loop);
    router.add("GET", health + "/group/{name}", no_checks, on_loop);
}

}  // namespace framework::health
