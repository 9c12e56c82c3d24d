#pragma once
// The stand-in's services: a default answer each, an answer scripted at run
// time through the control endpoint, and a bounded record of what each got.
//
//   Standin standin{{.record_limit = 1000}};
//   framework::http::Router router;
//   standin.add_routes(router);   // the seven services and /_control
//   ... Server on the router ...
//   standin.stop();               // before the server stops: delayed answers go out at once
//
// A service request is answered on the network thread, before the hop to a
// worker; a delayed answer waits on a timer of that thread, so a delay holds
// neither an event loop nor a worker, however many requests wait.
#include "tools/downstream_standin/wire.hpp"

#include "framework/http/request.hpp"
#include "framework/http/response.hpp"
#include "framework/http/router.hpp"
#include "framework/json/value.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools::downstream_standin {

enum class Mode { normal, close, empty, null, malformed, html, truncated };

// A control request that cannot be used (bad script, bad query); answered 400.
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A control request naming no service of the stand-in; answered 404.
class UnknownServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One downstream contract as the stand-in serves it: its route pattern and default answer.
struct ServedContract {
    ServiceContract contract;
    std::string_view route;  // route pattern for the worker side
    framework::http::Response default_answer;
};

// The seven services, in the order of `contracts`.
const std::array<ServedContract, contracts.size()>& services();
std::optional<std::size_t> service_index(std::string_view key);

// What a service answers now; immutable once published.
struct Behaviour {
    Mode mode = Mode::normal;
    std::chrono::milliseconds delay{0};
    framework::http::Response answer;  // with its disposition in modes close and truncated
};

// Reads a script; throws ControlError naming what is wrong (unknown member,
// wrong kind of value).
Script read_script(const framework::json::Value& value);
Script read_script(std::string_view json);  // also refuses text that is not JSON
// The behaviour a script gives a service; throws ControlError for a bad mode,
// status or delay, or members the mode does not use.
Behaviour behaviour_for(const ServedContract& service, const Script& script);

struct Settings {
    std::size_t record_limit = 1000;  // requests kept per service; 0 keeps none
};

// Every member function may be called from any loop or worker thread at once.
class Standin {
public:
    explicit Standin(Settings settings);
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // The service a request is for (method and path), or nothing.
    std::optional<std::size_t> service_of(const framework::http::Request& request) const;

    void script(std::size_t service, const Script& script);  // throws ControlError
    void reset(std::size_t service);
    void reset_all();
    std::shared_ptr<const Behaviour> behaviour(std::size_t service) const;
    // Scripts from a JSON file {"<service>": {script}, ...}; throws ControlError.
    void load_scripts(const std::filesystem::path& file);

    void record(std::size_t service, const framework::http::Request& request);
    // Oldest first; all services merged in arrival order when none is named.
    std::vector<Received> requests(std::optional<std::size_t> service) const;
    void clear_requests(std::optional<std::size_t> service);

    // Pre-matching filter: answers service requests on the loop, a delayed
    // answer with its delay in the request's context (framework::http::AnswerDelay).
    std::optional<framework::http::Response> answer_on_loop(framework::http::Request& request);
    // Worker side, for a request the filter did not see: waits out the delay, then answers.
    framework::http::Response answer_on_worker(framework::http::Request& request);

    // Delayed answers go out at once from now on; those waiting on a loop's
    // timer go out when the server stops.
    void stop();

    // The filter, the service routes, the control routes and the exception handler.
    void add_routes(framework::http::Router& router);

private:
    // A fixed ring of the last requests of one service.
    struct Ring {
        mutable std::mutex mutex;
        std::vector<Received> items;  // guarded by mutex
        std::size_t next = 0;         // guarded by mutex: slot of the next record once full
    };

    void wait(std::chrono::milliseconds delay);
    bool stopping();

    Settings settings_;
    std::array<std::atomic<std::shared_ptr<const Behaviour>>, contracts.size()> behaviours_;
    std::array<Ring, contracts.size()> rings_;
    std::atomic<std::int64_t> seq_{0};

    std::mutex stop_mutex_;
    std::condition_variable stop_wake_;
    bool stopping_ = false;  // guarded by stop_mutex_
};

}  // namespace tools::downstream_standin
