// A small service on the framework's lifecycle, driven by the lifecycle tests.
// Settings: probe.group.* (a typed group) and probe.number (a whole number),
// read in the settings step; probe.fail-in=<step> makes that start-up step fail.
#include "framework/app/application.hpp"
#include "framework/failures.hpp"
#include "framework/log/log.hpp"
#include "framework/threads/threads.hpp"

#include <boost/describe/class.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Runs a service whose start-up steps log their names, so that a test can read the order and the
// point of failure from the output. main hands the steps to framework::app::run as callbacks; the
// settings callback fills a ProbeGroup owned by main and the groups callback prints it. Two
// shutdown tasks and three routes of different duration give the stop tests something to wait for.
// The log texts are matched word for word by the tests, so change both together.
struct ProbeGroup {
    std::string channel;
    std::string servicio;
    static constexpr std::string_view prefix = "probe.group";
};
BOOST_DESCRIBE_STRUCT(ProbeGroup, (), (channel, servicio))

const framework::log::Logger& log() {
    static const auto logger = framework::log::get("probe.Main");
    return logger;
}

// Logs before it checks for the requested failure, so the step made to fail still appears in the
// output as begun.
void step(framework::app::Startup& s, const std::string& name) {
    log()->info("{}", "step " + name);
    if (s.config.get("probe.fail-in") == name) throw framework::GeneralError("probe failure in " + name);
}

// Tries a real connection to this process's own port. The socket is closed whichever way it goes.
bool port_open(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return open;
}

}  // namespace

int main(int argc, char** argv) {
    using framework::http::Request;
    using framework::http::Response;
    framework::threads::Named mainThread("main");
    log()->info("{}", "Running probe...");
    // The grace period is the program's own choice; "-Dprobe.grace-ms=N" lets a test shorten it.
    std::chrono::milliseconds grace(5000);
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg(argv[i]); arg.starts_with("-Dprobe.grace-ms="))
            grace = std::chrono::milliseconds(std::stoll(std::string(arg.substr(17))));
    ProbeGroup group;
    return framework::app::run(
        argc, argv,
        {.name = "probe",
         .settings =
             [&group](framework::app::Settings& s) {
                 log()->info("{}", "step settings");
                 group = s.config.group<ProbeGroup>(s.problems);
                 (void)s.config.get_int32("probe.number", 0, s.problems);
             },
         .pools =
             [](framework::app::Startup& s) {
                 // Uses what the start-up made, as a service's pools do: it must
                 // still be there when the task runs, after a failed start too.
                 s.on_shutdown([&config = s.config, &loops = s.loops] {
                     log()->info("{}", "shutdown task 1 of " + config.get("quarkus.application.name").value_or("?") +
                                           (loops.running() ? " with its loops" : " without loops"));
                 });
                 step(s, "pools");
             },
         .health =
             [](framework::app::Startup& s) {
                 step(s, "health");
                 s.health.add({.kind = framework::health::Kind::Liveness,
                               .call = [] { return framework::health::CheckResult{.name = "API"}; },
                               .name = "API"});
             },
         .routes =
             [&group](framework::app::Startup& s) {
                 step(s, "routes");
                 log()->info("{}", "group channel=" + group.channel + " servicio=" + group.servicio);
                 s.on_shutdown([] { log()->info("{}", "shutdown task 2"); });
                 s.router.add("GET", "/hello", [](Request&) { return Response::text(200, "hello"); });
                 s.router.add("GET", "/slow", [](Request&) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(800));
                     return Response::text(200, "slow done");
                 });
                 // Outlives a short grace period; logs when its work is over.
                 s.router.add("GET", "/slower", [](Request&) {
                     log()->info("{}", "slower started");
                     std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                     log()->info("{}", "slower done");
                     return Response::text(200, "slower done");
                 });
                 // The last step: the listener is not open yet.
                 bool open = port_open(static_cast<int>(s.config.get_int32("quarkus.http.port", 0)));
                 log()->info("{}", std::string("listener open during start-up: ") + (open ? "yes" : "no"));
             },
         .grace = grace});
}
