#pragma once
// The health checks of a service and the health endpoints.
//
//   framework::health::Registry health;
//   health.add({.kind = Kind::Liveness, .call = [] { return CheckResult{.name = "API"}; }, .name = "API"});
//   framework::health::add_routes(router, health, "/actuator");
//
// Endpoints (GET, no request filters) under the root, each answering
// {"status":"UP|DOWN","checks":[{"name":..,"status":..,"data":{..}}]}
// with 200 when every included check is UP, else 503:
//   /health (every check), /health/live, /health/ready, /health/started,
//   /health/well, /health/group and /health/group/{name} (no check belongs to a group).
// Checks run anew on every request. Liveness, start-up and wellness answers
// are computed on the network thread, so those checks must not block;
// /health and /health/ready run on a worker.
#include "framework/health/check.hpp"
#include "framework/http/router.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::health {

struct Report {
    Status status = Status::Up;
    std::vector<CheckResult> checks;
};

class Registry {
public:
    // Adds a check; call during start-up, before requests are served.
    void add(Check check);
    // Runs the checks of one kind (every kind when nullopt), in the order
    // added. A check that throws gives a DOWN result whose data holds the
    // cause as "rootCause".
    Report run(std::optional<Kind> kind) const;
    const std::vector<Check>& checks() const noexcept { return checks_; }

private:
    std::vector<Check> checks_;
};

// "UP" / "DOWN".
std::string_view to_string(Status status) noexcept;
// The answer body of a report.
std::string to_json(const Report& report);
// The answer of a report: 200 or 503, application/json.
framework::http::Response answer(const Report& report);

// Registers the endpoints under `root` (e.g. "/actuator"). The registry must
// outlive the router.
void add_routes(framework::http::Router& router, const Registry& registry, std::string_view root);

}  // namespace framework::health
