// A service whose routes log a flood of lines, for the tests of a console
// that takes nothing. GET /flood/{lines} logs on the network thread,
// GET /flood-worker/{lines} on a worker.
#include "framework/app/application.hpp"
#include "framework/log/log.hpp"

#include <string>

namespace {

framework::http::Response flood(framework::http::Request& request) {
    static const auto log = framework::log::get("probe.Flood");
    const std::string text(200, 'x');
    const long lines = std::stol(request.params.at(0).second);
    for (long i = 0; i < lines; ++i) log->info("{}", text);
    return framework::http::Response::text(200, "flooded");
}

}  // namespace

int main(int argc, char** argv) {
    return framework::app::run(
        argc, argv,
        {.name = "log-probe",
         .health =
             [](framework::app::Startup& s) {
                 s.health.add({.kind = framework::health::Kind::Liveness,
                               .call = [] { return framework::health::CheckResult{.name = "API"}; },
                               .name = "API"});
             },
         .routes =
             [](framework::app::Startup& s) {
                 s.router.add("GET", "/flood/{lines}", flood, {.blocking = false});
                 s.router.add("GET", "/flood-worker/{lines}", flood, {.blocking = true});
             },
         .grace = std::chrono::milliseconds(2000)});
}
