#include "framework/health/registry.hpp"

#include "framework/json/codec.hpp"
#include "framework/log/log.hpp"

#include <boost/describe/class.hpp>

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

// The answer as written: {"status":..,"checks":[{"name":..,"status":..,"data":{..}}]}.
struct CheckAnswer {
    std::string_view name;
    std::string_view status;
    std::optional<framework::LinkedMap<std::string, framework::json::Value>> data;  // absent when empty
    static constexpr bool json_omit_null = true;
};
BOOST_DESCRIBE_STRUCT(CheckAnswer, (), (name, status, data))

struct HealthAnswer {
    std::string_view status;
    std::vector<CheckAnswer> checks;
};
BOOST_DESCRIBE_STRUCT(HealthAnswer, (), (status, checks))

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
            static const auto log = framework::log::get("framework.health");
            framework::log::error(log, "Health check " + check.name + " failed", e);
            report.checks.push_back(failed(check, e.what()));
        } catch (...) {
            report.checks.push_back(failed(check, "unknown failure"));
        }
        if (report.checks.back().status == Status::Down) report.status = Status::Down;
    }
    return report;
}

std::string_view to_string(Status status) noexcept { return status == Status::Up ? "UP" : "DOWN"; }

std::string to_json(Report report) {
    using Data = framework::LinkedMap<std::string, framework::json::Value>;
    // Kept per thread, with emptied data maps to reuse: an answer allocates
    // nothing here but its text once the thread has served a few.
    thread_local HealthAnswer out;
    thread_local std::vector<Data> spare;
    out.status = to_string(report.status);
    out.checks.clear();
    for (auto& check : report.checks) {
        auto& written = out.checks.emplace_back(CheckAnswer{.name = check.name, .status = to_string(check.status)});
        if (check.data.empty()) continue;
        if (spare.empty()) {
            written.data.emplace();
        } else {
            written.data.emplace(std::move(spare.back()));
            spare.pop_back();
        }
        written.data->reserve(check.data.size());
        for (auto& member : check.data) written.data->push_back(std::move(member));
    }
    std::string text = framework::json::write(out);
    for (auto& written : out.checks)
        if (written.data) {
            written.data->clear();
            spare.push_back(std::move(*written.data));
        }
    out.checks.clear();  // drops the views into `report`
    return text;
}

Response answer(Report report) {
    const int status = report.status == Status::Up ? 200 : 503;
    return Response::json(status, to_json(std::move(report)));
}

void add_routes(framework::http::Router& router, const Registry& registry, std::string_view root) {
    std::string base(root);
    if (base.empty() || base[0] != '/') base.insert(base.begin(), '/');
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    const std::string health = base + "/health";

    // Readiness checks wait for the database and Redis: keep them off the network threads.
    constexpr RouteOptions on_worker{.filters = false, .blocking = true};
    constexpr RouteOptions on_loop{.filters = false, .blocking = false};
    const Registry* checks = &registry;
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
