#include "tools/downstream_standin/standin.hpp"

#include "framework/http/context.hpp"
#include "framework/http/errors.hpp"
#include "framework/json/json.hpp"
#include "framework/log/log.hpp"

#include <boost/beast/http/status.hpp>
#include <boost/url/parse_query.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace tools::downstream_standin {

namespace {

using framework::http::Request;
using framework::http::Response;

const framework::log::Logger& log() {
    static const auto logger = framework::log::get("tools.downstream_standin.Standin");
    return logger;
}

struct Message {
    std::string message;
};
BOOST_DESCRIBE_STRUCT(Message, (), (message))

Response message(unsigned status, std::string text) {
    // Error answers share this shape: a 404 carries {"message":"unknown service ..."}.
    return Response::json(status, framework::json::write(Message{std::move(text)}));
}

constexpr std::array<std::string_view, 5> script_members = {"status", "body", "contentType", "delayMs", "mode"};
constexpr std::array<std::pair<std::string_view, Mode>, 7> modes = {{
    {"normal", Mode::normal},
    {"close", Mode::close},
    {"empty", Mode::empty},
    {"null", Mode::null},
    {"malformed", Mode::malformed},
    {"html", Mode::html},
    {"truncated", Mode::truncated},
}};

// Longest delay taken: a day, far beyond any client's time-out.
constexpr std::int64_t max_delay_ms = 24LL * 3600 * 1000;

// Breaks off inside an object, as a truncated answer would.
constexpr std::string_view malformed_body = R"({"data":[{"cuenta":"0102)";

std::string html_page(unsigned status) {
    std::string reason(boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status)));
    // Beast gives "<unknown-status>" for codes it has no phrase for, which would put stray angle
    // brackets into the markup. So 503 yields the title "503 Service Unavailable", while 799
    // yields just "799".
    std::string title = std::to_string(status) + (reason.empty() || reason == "<unknown-status>" ? "" : " " + reason);
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><h1>" + title +
           "</h1><p>Error page of the downstream stand-in.</p></body></html>";
}

std::string known_services() {
    std::string out;
    for (const auto& c : contracts) out += (out.empty() ? "" : ", ") + std::string(c.key);
    return out;
}

std::size_t service_named(std::string_view key) {
    if (auto index = service_index(key)) return *index;
    throw UnknownServiceError("unknown service '" + std::string(key) + "' (known: " + known_services() + ")");
}

// The `service` query parameter, when there is one.
std::optional<std::size_t> service_in_query(const Request& request) {
    // No value means every service to the callers: requests then lists all logs and clear_requests
    // empties all of them.
    if (request.query.empty()) return std::nullopt;
    auto params = boost::urls::parse_query(request.query);
    if (!params) throw ControlError("malformed query: " + request.query);
    for (auto param : *params) {
        // Keys are compared after percent-decoding, and the first match wins:
        // "service=otp&service=user-login" selects otp. Other parameters are passed over, so a
        // query holding none named service also selects all services.
        if (param.key.decode() != "service") continue;
        return service_named(param.value.decode());
    }
    return std::nullopt;
}

std::shared_ptr<const Behaviour> default_behaviour(std::size_t service) {
    return std::make_shared<const Behaviour>(Behaviour{.answer = services()[service].default_answer});
}

}  // namespace

Script read_script(const framework::json::Value& value) {
    if (!value.is_object()) throw ControlError("a script is a JSON object");
    // Names are checked before conversion, so a misspelling such as "delayms" is reported by name.
    for (const auto& [name, member] : value.as_object())
        if (std::find(script_members.begin(), script_members.end(), name) == script_members.end())
            throw ControlError("unknown script member '" + name +
                               "' (known: status, body, contentType, delayMs, mode)");
    // JsonError is turned into ControlError here because the exception handler maps only the
    // latter to 400.
    try {
        return framework::json::from_value<Script>(value);
    } catch (const framework::json::JsonError& e) {
        throw ControlError(std::string("unusable script: ") + e.what());
    }
}

Script read_script(std::string_view json) {
    try {
        // A ControlError from the inner overload passes this catch untouched, so its more precise
        // text reaches the client.
        return read_script(framework::json::parse(json));
    } catch (const framework::json::JsonError& e) {
        throw ControlError(std::string("a script is a JSON object: ") + e.what());
    }
}

Behaviour behaviour_for(const ServedContract& service, const Script& script) {
    Mode mode = Mode::normal;
    if (script.mode) {
        auto found = std::find_if(modes.begin(), modes.end(), [&](const auto& m) { return m.first == *script.mode; });
        if (found == modes.end())
            throw ControlError("unknown mode '" + *script.mode +
                               "' (known: normal, close, empty, null, malformed, html, truncated)");
        mode = found->second;
    }
    if (script.status && (*script.status < 100 || *script.status > 999))
        throw ControlError("status must lie between 100 and 999, not " + std::to_string(*script.status));
    if (script.delayMs && (*script.delayMs < 0 || *script.delayMs > max_delay_ms))
        throw ControlError("delayMs must lie between 0 and " + std::to_string(max_delay_ms));
    if (script.body && mode != Mode::normal) throw ControlError("body is used only in mode normal");
    if (mode == Mode::close && (script.status || script.contentType))
        throw ControlError("mode close sends no answer: status and contentType do not apply");

    const Response& fallback = service.default_answer;
    const unsigned status =
        script.status ? static_cast<unsigned>(*script.status) : (mode == Mode::html ? 500u : fallback.status);
    auto content_type = [&](std::string_view otherwise) {
        return script.contentType ? *script.contentType : std::string(otherwise);
    };
    Behaviour out{.mode = mode, .delay = std::chrono::milliseconds(script.delayMs.value_or(0))};
    switch (mode) {
        case Mode::normal:
            out.answer = Response{.status = status,
                                  .body = script.body ? *script.body : fallback.body,
                                  .content_type = content_type(fallback.content_type)};
            break;
        case Mode::close: out.answer = Response::close_without_answer(); break;
        case Mode::empty:
            out.answer = Response{.status = status, .content_type = content_type(fallback.content_type)};
            break;
        case Mode::null:
            out.answer = Response{.status = status, .body = "null", .content_type = content_type("application/json")};
            break;
        case Mode::malformed:
            out.answer = Response{.status = status,
                                  .body = std::string(malformed_body),
                                  .content_type = content_type("application/json")};
            break;
        case Mode::html:
            out.answer = Response{
                .status = status, .body = html_page(status), .content_type = content_type("text/html;charset=UTF-8")};
            break;
        case Mode::truncated: {
            Response whole{
                .status = status, .body = fallback.body, .content_type = content_type(fallback.content_type)};
            const std::size_t half = whole.body.size() / 2;
            out.answer = Response::cut_body(std::move(whole), half);
            break;
        }
    }
    return out;
}

Standin::Standin(Settings settings) : settings_(settings) {
    // Every slot is filled before a request can arrive, since answer_on_loop and answer_on_worker
    // dereference the loaded pointer without a null check.
    for (std::size_t i = 0; i < behaviours_.size(); ++i) behaviours_[i].store(default_behaviour(i));
    // Caps the up-front allocation: a limit of 1000 reserves 64 entries and grows on demand, a
    // limit of 10 reserves exactly 10.
    for (auto& ring : rings_) ring.items.reserve(std::min<std::size_t>(settings_.record_limit, 64));
}

std::optional<std::size_t> Standin::service_of(const Request& request) const {
    const auto& all = services();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i].contract;
        if (request.method != c.method) continue;
        // With path values, something must follow the contract path after a slash:
        // "/security/otp/validate/123456" matches, "/security/otp/validate" and
        // "/security/otp/validateX" do not. The size test comes first to keep the index in bounds.
        // A bare trailing slash matches too, with an empty value. Other services need the exact
        // path, so "/user/login" without its final slash is no match.
        if (c.path_values ? request.path.size() > c.path.size() && request.path.starts_with(c.path) &&
                                request.path[c.path.size()] == '/'
                          : request.path == c.path)
            return i;
    }
    return std::nullopt;
}

void Standin::script(std::size_t service, const Script& script) {
    // Built before the store, so a script that throws leaves the current behaviour in place. It
    // always starts from the default answer, not the previous script: {"status":503} followed by
    // {"delayMs":100} ends with the default status and a delay.
    auto behaviour = std::make_shared<const Behaviour>(behaviour_for(services()[service], script));
    behaviours_[service].store(std::move(behaviour));
    log()->info("{}", "Script of " + std::string(contracts[service].key) + ": " + framework::json::write(script));
}

void Standin::reset(std::size_t service) {
    behaviours_[service].store(default_behaviour(service));
    log()->info("{}", "Script of " + std::string(contracts[service].key) + " reset to the default answer");
}

void Standin::reset_all() {
    // Slots are swapped one by one, so a request arriving midway may meet some services reset and
    // others not yet. The request logs are left alone.
    for (std::size_t i = 0; i < behaviours_.size(); ++i) behaviours_[i].store(default_behaviour(i));
    log()->info("{}", "Every service reset to its default answer");
}

// The returned pointer shares ownership, so the behaviour outlives its replacement for as long as
// a request holds it.
std::shared_ptr<const Behaviour> Standin::behaviour(std::size_t service) const { return behaviours_[service].load(); }

void Standin::load_scripts(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ControlError("cannot read the script file " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    framework::json::Value all;
    try {
        all = framework::json::parse(text.str());
    } catch (const framework::json::JsonError& e) {
        throw ControlError("script file " + file.string() + " is not JSON: " + e.what());
    }
    if (!all.is_object())
        throw ControlError("script file " + file.string() + " must hold an object of scripts by service");
    // Collects every checked script first; one bad entry anywhere in the file then leaves all
    // services as they were.
    std::vector<std::pair<std::size_t, Script>> scripts;
    for (const auto& [key, value] : all.as_object()) {
        // Looks the key up directly instead of through service_named, so an unknown key becomes a
        // ControlError that also names the file.
        auto index = service_index(key);
        if (!index)
            throw ControlError("script file " + file.string() + ": unknown service '" + key +
                               "' (known: " + known_services() + ")");
        try {
            Script script = read_script(value);
            behaviour_for(services()[*index], script);  // checked before any is applied
            scripts.emplace_back(*index, std::move(script));
        } catch (const ControlError& e) {
            throw ControlError("script file " + file.string() + ", service " + key + ": " + e.what());
        }
    }
    // `this->` is needed because the loop variable hides the member function of the same name.
    for (const auto& [index, script] : scripts) this->script(index, script);
}

void Standin::record(std::size_t service, const Request& request) {
    // Must come before the ring code: with a limit of 0 that would index an empty vector and take
    // a remainder by zero.
    if (settings_.record_limit == 0) return;
    // fetch_add returns the old value, hence the + 1 for numbers from 1. The item is built before
    // the lock is taken, which keeps the copying out of the critical section; two threads may
    // therefore store their items in the opposite order to their numbers.
    Received item{.seq = seq_.fetch_add(1, std::memory_order_relaxed) + 1,
                  .service = std::string(contracts[service].key),
                  .method = request.method,
                  .target = request.target,
                  .path = request.path,
                  .query = request.query,
                  .headers = {},
                  .body = request.body};
    item.headers.reserve(request.headers.size());
    for (auto header : request.headers)
        item.headers.push_back(ReceivedHeader{std::string(header.name), std::string(header.value)});
    Ring& ring = rings_[service];
    std::lock_guard lock(ring.mutex);
    // `next` stays 0 while the ring fills, so the first overwrite hits the earliest slot. With a
    // limit of 3, records 1, 2, 3 fill the slots, 4 replaces 1 and moves next to 1, and 5 replaces
    // 2.
    if (ring.items.size() < settings_.record_limit) {
        ring.items.push_back(std::move(item));
    } else {
        ring.items[ring.next] = std::move(item);
        ring.next = (ring.next + 1) % settings_.record_limit;
    }
}

std::vector<Received> Standin::requests(std::optional<std::size_t> service) const {
    std::vector<Received> out;
    for (std::size_t i = 0; i < rings_.size(); ++i) {
        if (service && *service != i) continue;
        const Ring& ring = rings_[i];
        // One ring is locked at a time, so a list over all services is not a picture of a single
        // instant.
        std::lock_guard lock(ring.mutex);
        out.insert(out.end(), ring.items.begin(), ring.items.end());
    }
    // Needed even for one service: a wrapped ring of 3 may hold 4, 2, 3 in slot order.
    std::sort(out.begin(), out.end(), [](const Received& a, const Received& b) { return a.seq < b.seq; });
    return out;
}

void Standin::clear_requests(std::optional<std::size_t> service) {
    for (std::size_t i = 0; i < rings_.size(); ++i) {
        if (service && *service != i) continue;
        Ring& ring = rings_[i];
        std::lock_guard lock(ring.mutex);
        ring.items.clear();
        // Has to go back to 0 along with the items; otherwise, once refilled, the ring would start
        // overwriting in the middle and drop newer records before older ones. seq_ is not reset,
        // so numbering continues after a clear.
        ring.next = 0;
    }
}

std::optional<Response> Standin::answer_on_loop(Request& request) {
    auto service = service_of(request);
    if (!service) return std::nullopt;
    auto behaviour = this->behaviour(*service);
    record(*service, request);
    // The server holds a delayed answer on a timer of this loop: a delay takes no thread.
    if (behaviour->delay.count() > 0 && !stopping())
        request.context->set(framework::http::AnswerDelay{behaviour->delay});
    return behaviour->answer;
}

Response Standin::answer_on_worker(Request& request) {
    // Not seen by the loop side (no filter ran): take it from here.
    auto service = service_of(request);
    if (!service) throw framework::http::NotFoundError("no service for " + request.method + " " + request.path);
    auto behaviour = this->behaviour(*service);
    record(*service, request);
    wait(behaviour->delay);
    return behaviour->answer;
}

void Standin::wait(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return;
    std::unique_lock lock(stop_mutex_);
    // Waiting releases the mutex, so many workers can wait side by side. The predicate ignores
    // spurious wake-ups and is tested before sleeping, which is why calls made after stop() return
    // at once.
    stop_wake_.wait_for(lock, delay, [&] { return stopping_; });
}

bool Standin::stopping() {
    std::lock_guard lock(stop_mutex_);
    return stopping_;
}

void Standin::stop() {
    {
        // Set under the mutex so that a worker between testing the flag and falling asleep cannot
        // miss the notification. Nothing sets it back: after stop(), delays no longer apply to
        // this object.
        std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_wake_.notify_all();
}

void Standin::add_routes(framework::http::Router& router) {
    router.add_pre_matching_filter(100, [this](Request& request) { return answer_on_loop(request); });
    for (const auto& service : services())
        router.add(std::string(service.contract.method), std::string(service.route),
                   [this](Request& request) { return answer_on_worker(request); });

    const framework::http::RouteOptions control{.filters = false, .blocking = true};
    router.add(
        "GET", "/_control/requests",
        [this](Request& request) {
            return Response::json(200, framework::json::write(requests(service_in_query(request))));
        },
        control);
    router.add(
        "DELETE", "/_control/requests",
        [this](Request& request) {
            clear_requests(service_in_query(request));
            return Response::empty(204);
        },
        control);
    router.add(
        "PUT", "/_control/{service}",
        [this](Request& request) {
            std::size_t service = service_named(*request.param("service"));
            script(service, read_script(std::string_view(request.body)));
            return Response::empty(204);
        },
        control);
    router.add(
        "DELETE", "/_control/{service}",
        [this](Request& request) {
            reset(service_named(*request.param("service")));
            return Response::empty(204);
        },
        control);
    router.add(
        "DELETE", "/_control",
        [this](Request&) {
            reset_all();
            return Response::empty(204);
        },
        control);

    router.on_exception([](Request& request, std::exception_ptr failure) -> Response {
        try {
            std::rethrow_exception(failure);
        } catch (const ControlError& e) {
            return message(400, e.what());
        } catch (const UnknownServiceError& e) {
            return message(404, e.what());
        } catch (const framework::http::NotFoundError&) {
            return message(404, "no service or control route for " + request.method + " " + request.path);
        } catch (const framework::http::MethodNotAllowedError&) {
            return message(405, "method " + request.method + " not served for " + request.path);
        } catch (const std::exception& e) {
            std::string text = "Failure serving " + request.method + " " + request.path;
            framework::log::error(log(), text, e);
            return message(500, text + ": " + e.what());
        }
    });
}

}  // namespace tools::downstream_standin
