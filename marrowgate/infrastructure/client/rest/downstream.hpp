#pragma once
// What the seven downstream clients share: the client bound to one settings
// key (created at first use), and the adapters' one call over the result of
// an exchange (its lines, its checks and its failure mapping).
//
//   return rest::call(service_, requestId,
//                     [&] { return mapper::X::toRequestDto(command); },            // request mapping
//                     [&](const auto& request) { return client_.x(requestId, request); },  // the send
//                     [](const auto& answer) { return mapper::X::toEntity(*answer); });    // answer mapping
//
// An adapter whose call differs (what a line shows, the empty-answer check, a
// status of its own, secrets in failure texts) adds its steps as a last
// argument, see Usual.
//
// The call visits the framework's result once and raises only the port's
// failures: GatewayServiceException, ServiceCommunicationException and, through
// an adapter's own step, InvalidTokenException.
#include "common/helpers/logger_helper.hpp"
#include "common/interceptor/logging_filter.hpp"
#include "framework/client/rest_client.hpp"
#include "framework/config/config.hpp"
#include "framework/json/json.hpp"
#include "framework/log/log.hpp"
#include "marrowgate/application/error_form.hpp"
#include "marrowgate/application/exception/exceptions.hpp"

#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace marrowgate::infrastructure::client::rest {

// The failure a port failure carries (and a line shows) when an exchange got
// no usable answer. Never raised: it only describes the framework's failure.
class ExchangeError : public std::runtime_error {
public:
    ExchangeError(framework::client::FailureKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    framework::client::FailureKind kind() const noexcept { return kind_; }

private:
    framework::client::FailureKind kind_;
};

// A path value the one-time-password call cannot send (absent, "." or "..").
class PathValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The RestClient of one settings key, created at its first use from
// `quarkus.rest-client.<key>.url`, with the logging hook (and any others the
// owner adds) fixed at construction. Creation is thread-safe; a failed
// creation (key unset, URL invalid) throws to that caller and is tried again
// at the next use. The time limits are the HTTP client's defaults unless
// `quarkus.rest-client.<key>.connect-timeout` / `read-timeout` (milliseconds)
// are set.
class LazyClient {
public:
    using Customize = std::function<void(const boost::urls::url& base, framework::client::ClientSettings&)>;

    LazyClient(const framework::config::Config& config, std::string key, Customize customize = {});
    ~LazyClient();
    LazyClient(const LazyClient&) = delete;
    LazyClient& operator=(const LazyClient&) = delete;

    framework::client::RestClient& get();
    const std::string& key() const noexcept { return key_; }

private:
    const framework::config::Config& config_;
    std::string key_;
    Customize customize_;
    std::mutex mutex_;
    std::unique_ptr<framework::client::RestClient> client_;
    std::atomic<framework::client::RestClient*> ready_{nullptr};
};

// Adds the `requestId` header (when there is a trace id) and, with `appId`,
// the `appId` header from `app.appId`, read now; unset is a
// framework::config::ConfigError naming the key.
void addHeaders(framework::client::OutboundRequest& request, const std::string& requestId,
                const framework::config::Config* appIdFrom);

// The JSON body of a POST.
template <class Body>
void setJsonBody(framework::client::OutboundRequest& request, const Body& body) {
    request.body = framework::json::write(body, {.time_format = framework::json::TimeFormat::Iso8601});
    request.content_type = "application/json";
}

// How the answers below 400 of a JSON service are read: absent for no body or
// the body null; a body that is not well-formed JSON is framework::json::SyntaxError,
// one of the wrong shape (white space only included) framework::json::ReadError.
template <class Record>
struct Json {
    using Answer = std::optional<Record>;
    static Answer read(framework::client::BodyAnswer&& answer) { return framework::json::read<Answer>(answer.body); }
    static Answer read(framework::client::EmptyAnswer&&) { return std::nullopt; }
};

// What a client's send gives: the result of its one exchange, and (as the
// type) how its answers are read.
template <class ReadAs>
struct Sent {
    using Reading = ReadAs;
    framework::client::Result result;
};

// The customization that registers the outbound logging hook.
LazyClient::Customize withLogging();

// One POST of a JSON body to the client's URL; `appIdFrom` null sends no
// `appId` header.
template <class Record, class Body>
Sent<Json<Record>> postJson(LazyClient& client, const framework::config::Config* appIdFrom,
                            const std::string& requestId, const Body& body) {
    auto& rest = client.get();
    auto request = rest.request("POST");
    addHeaders(request, requestId, appIdFrom);
    setJsonBody(request, body);
    return {rest.send(std::move(request))};
}

// "%s" placeholders filled in order; missing arguments leave "%s".
std::string fill(std::string_view format, std::initializer_list<std::string_view> args);

// The first 1000 characters (code points) of a body.
std::string cutBody(std::string_view body);

// What the failure line shows of a failure: its message ("null" when it has
// none), or its text form (type name, then ": " and the message when there is one).
std::string messageOf(const std::exception& failure);
std::string textFormOf(const std::exception& failure);

enum class FailureArgument { Message, TextForm };

// The texts of one adapter, each as the service writes it.
struct Texts {
    std::string_view mapping;
    std::string_view call;
    std::string_view answer;
    std::string_view emptyWarning;  // unused by adapters without an empty-answer check
    std::string_view emptyText;
    std::string_view htmlLine;      // "%s" status, "%s" detail
    std::string_view httpLine;      // "%s" status, "%s" detail
    std::string_view serviceError;  // put in front of the detail
    std::string_view failureLine;   // one "%s"
    FailureArgument failureArgument = FailureArgument::Message;
    std::string_view failureText;   // the exception's message
    bool failureWithCause = false;  // ServiceCommunicationException with the failure, else GatewayServiceException
};

inline constexpr std::string_view htmlDetail = "Se recibio una respuesta HTML no esperada del servicio.";

// Masks secrets in a text taken from a failure; empty: nothing to mask.
using Hide = std::function<std::string(std::string)>;

// One downstream service as its adapter logs it: the logger of the adapter's
// category and the service's texts. The lines and failures of `call`.
class Downstream {
public:
    Downstream(std::string_view category, const Texts& texts);

    const framework::log::Logger& log() const noexcept { return log_; }
    const Texts& texts() const noexcept { return texts_; }
    // A null trace id shows as "null".
    static common::helpers::NullableText shownId(const std::string& requestId);

    void logMapping(const std::string& requestId) const;
    template <class Record>
    void logCall(const std::string& requestId, const Record& record) const {
        framework::log::info(log_, [&] {
            return common::helpers::LoggerHelper::buildInfoPrivateRequest(shownId(requestId), texts_.call, record);
        });
    }
    template <class Answer>
    void logAnswer(const std::string& requestId, const Answer& answer) const {
        framework::log::info(log_, [&] {
            return common::helpers::LoggerHelper::buildInfoPrivateResponse(shownId(requestId), texts_.answer, answer);
        });
    }
    // The HTML-error or HTTP-error line of an error answer; the detail it showed.
    std::string logErrorAnswer(const std::string& requestId, const framework::client::ErrorAnswer& answer,
                               const Hide& hide = {}) const;
    // The failure line, its argument as the texts say.
    void logFailure(const std::string& requestId, const std::exception& failure, const Hide& hide = {}) const;

    // The empty-answer warning, then GatewayServiceException with the empty-answer text.
    [[noreturn]] void emptyAnswer(const std::string& requestId) const;
    // The error line, then GatewayServiceException with the service-error text and the detail.
    [[noreturn]] void httpError(const std::string& requestId, const framework::client::ErrorAnswer& answer,
                                const Hide& hide) const;
    // The failure line, then the failure exception (with `cause` when the texts want one).
    [[noreturn]] void failure(const std::string& requestId, const std::exception& failure, std::exception_ptr cause,
                              const Hide& hide) const;

private:
    framework::log::Logger log_;
    Texts texts_;
};

// The steps of `call` that an adapter may change. An adapter with steps of
// its own passes a value with these five members (deriving from this one
// keeps the rest as they are).
struct Usual {
    // What the call line shows of the request record.
    template <class Request>
    static const Request& shownRequest(const Request& request) {
        return request;
    }
    // What the answer line shows of the answer.
    template <class Answer>
    static const Answer& shownAnswer(const Answer& answer) {
        return answer;
    }
    // The empty-answer check.
    template <class Answer>
    static bool empty(const Answer& answer) {
        return !answer;
    }
    // Runs first for an error answer; may raise the port's own failure.
    static void onErrorAnswer(const framework::client::ErrorAnswer&) {}
    // Masks secrets in the texts taken from a failure.
    static std::string hide(std::string text) { return text; }
};

namespace detail {

template <class Specifics>
Hide hiderOf(const Specifics& specifics) {
    return [&specifics](std::string text) { return specifics.hide(std::move(text)); };
}

// Runs one step of the call; any failure it raises (a mapping, the JSON
// layer, a configuration value) becomes the failure line and the failure
// exception. Out of memory passes unchanged.
template <class Specifics, class Step>
decltype(auto) guarded(const Downstream& service, const std::string& requestId, const Specifics& specifics,
                       Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        service.failure(requestId, e, std::current_exception(), hiderOf(specifics));
    }
}

}  // namespace detail

// One adapter call: the mapping line, the request mapping, the call line, the
// send, then one visit of its result: an error answer is the HTTP-error
// failure, no answer the failure exception, an answer below 400 is read
// (not well-formed JSON counts as an error answer of status 200 without
// body), logged, checked for emptiness and mapped. The port's failures
// raised here are not handled again.
template <class MapRequest, class Send, class MapAnswer, class Specifics = Usual>
auto call(const Downstream& service, const std::string& requestId, MapRequest&& mapRequest, Send&& send,
          MapAnswer&& mapAnswer, const Specifics& specifics = {}) {
    namespace fc = framework::client;
    using Request = std::invoke_result_t<MapRequest&>;
    using Reading = typename std::invoke_result_t<Send&, const Request&>::Reading;
    using Answer = typename Reading::Answer;
    using Value = std::invoke_result_t<MapAnswer&, const Answer&>;

    auto request = detail::guarded(service, requestId, specifics, [&] {
        service.logMapping(requestId);
        Request mapped = mapRequest();
        service.logCall(requestId, specifics.shownRequest(mapped));
        return mapped;
    });
    auto sent = detail::guarded(service, requestId, specifics, [&] { return send(std::as_const(request)); });

    const auto answered = [&](auto&& got) -> Value {
        bool wellFormed = true;
        Answer answer = detail::guarded(service, requestId, specifics, [&]() -> Answer {
            try {
                return Reading::read(std::move(got));
            } catch (const framework::json::SyntaxError&) {
                wellFormed = false;
                return Answer{};
            }
        });
        if (!wellFormed) service.httpError(requestId, fc::ErrorAnswer{.status = 200}, detail::hiderOf(specifics));
        detail::guarded(service, requestId, specifics,
                        [&] { service.logAnswer(requestId, specifics.shownAnswer(std::as_const(answer))); });
        if (specifics.empty(std::as_const(answer))) service.emptyAnswer(requestId);
        return detail::guarded(service, requestId, specifics,
                               [&]() -> Value { return mapAnswer(std::as_const(answer)); });
    };
    return std::visit(
        [&](auto&& got) -> Value {
            using Got = std::decay_t<decltype(got)>;
            if constexpr (std::is_same_v<Got, fc::ErrorAnswer>) {
                specifics.onErrorAnswer(got);
                service.httpError(requestId, got, detail::hiderOf(specifics));
            } else if constexpr (std::is_same_v<Got, fc::ExchangeFailure>) {
                const ExchangeError failure(got.kind, got.message);
                service.failure(requestId, failure,
                                service.texts().failureWithCause ? std::make_exception_ptr(failure) : nullptr,
                                detail::hiderOf(specifics));
            } else {
                return answered(std::move(got));
            }
        },
        std::move(sent.result));
}

}  // namespace marrowgate::infrastructure::client::rest
