#pragma once
// What the seven downstream clients share: the client bound to one settings
// key (created at first use), the failures of one exchange, and the pieces of
// the adapters' call template (line texts, cut error bodies, failure texts).
#include "common/helpers/logger_helper.hpp"
#include "common/interceptor/logging_filter.hpp"
#include "framework/client/rest_client.hpp"
#include "framework/config/config.hpp"
#include "framework/json/json.hpp"
#include "framework/log/log.hpp"

#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marrowgate::infrastructure::client::rest {

// An answer of status 400 or above, kept whole so the adapter can read it
// after the call; also an answer below 400 whose body is not well-formed JSON
// (status 200, no content type, no body). Control flow only: no stack trace.
class HttpErrorFailure : public std::runtime_error {
public:
    HttpErrorFailure(int status, std::optional<std::string> contentType, std::string body);
    int status() const noexcept { return status_; }
    const std::optional<std::string>& contentType() const noexcept { return contentType_; }
    const std::string& body() const noexcept { return body_; }

private:
    int status_;
    std::optional<std::string> contentType_;
    std::string body_;
};

// No usable answer (refused, time-out, closed early, request not sendable).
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

// A finished exchange as the blocking clients report it: an error answer
// raises HttpErrorFailure, no answer raises ExchangeError; otherwise the
// answer without failure.
framework::client::Result checked(framework::client::Result result);

// The answer record of a checked exchange: absent for no body or the body
// null; a body that is not well-formed JSON is HttpErrorFailure(200); one of
// the wrong shape (white space only included) is framework::json::ReadError.
template <class Answer>
std::optional<Answer> readAnswer(framework::client::Result result) {
    auto answer = checked(std::move(result));
    auto* withBody = std::get_if<framework::client::BodyAnswer>(&answer);
    if (withBody == nullptr) return std::nullopt;
    try {
        return framework::json::read<std::optional<Answer>>(withBody->body);
    } catch (const framework::json::SyntaxError&) {
        throw HttpErrorFailure(200, std::nullopt, std::string());
    }
}

// The customization that registers the outbound logging hook.
LazyClient::Customize withLogging();

// One POST of a JSON body to the client's URL, its answer read as `Answer`
// (see readAnswer); `appIdFrom` null sends no `appId` header.
template <class Answer, class Body>
std::optional<Answer> postJson(LazyClient& client, const framework::config::Config* appIdFrom,
                               const std::string& requestId, const Body& body) {
    auto& rest = client.get();
    auto request = rest.request("POST");
    addHeaders(request, requestId, appIdFrom);
    setJsonBody(request, body);
    return readAnswer<Answer>(rest.send(std::move(request)));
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

// The texts of one blocking adapter, each as the service writes it.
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

// One blocking adapter's logging and failure mapping.
class Template {
public:
    Template(std::string_view category, common::helpers::ErrorForm form, const Texts& texts);

    const framework::log::Logger& log() const noexcept { return log_; }
    common::helpers::ErrorForm form() const noexcept { return form_; }
    const Texts& texts() const noexcept { return texts_; }
    // A null trace id shows as "null".
    static common::helpers::NullableText shownId(const std::string& requestId);

    void logMapping(const std::string& requestId) const;
    template <class Record>
    void logCall(const std::string& requestId, const Record& record) const {
        log_->info("{}",
                   common::helpers::LoggerHelper::buildInfoPrivateRequest(shownId(requestId), texts_.call, record));
    }
    template <class Answer>
    void logAnswer(const std::string& requestId, const Answer& answer) const {
        log_->info("{}",
                   common::helpers::LoggerHelper::buildInfoPrivateResponse(shownId(requestId), texts_.answer, answer));
    }
    // Logs the empty-answer warning and raises GatewayServiceException with the empty-answer text.
    [[noreturn]] void emptyAnswer(const std::string& requestId) const;

    // Runs the protected steps; failures are mapped as the template says.
    // `onHttpError` runs first for an HTTP-error failure and may raise its own
    // failure; `hide` masks secrets in the texts taken from a failure.
    template <class F>
    auto run(const std::string& requestId, F&& steps,
             const std::function<void(const HttpErrorFailure&)>& onHttpError = {},
             const std::function<std::string(std::string)>& hide = {}) const -> decltype(steps());

private:
    [[noreturn]] void httpError(const std::string& requestId, const HttpErrorFailure& failure,
                                const std::function<std::string(std::string)>& hide) const;
    [[noreturn]] void failure(const std::string& requestId, const std::exception& failure,
                              const std::function<std::string(std::string)>& hide) const;

    framework::log::Logger log_;
    common::helpers::ErrorForm form_;
    Texts texts_;
};

}  // namespace marrowgate::infrastructure::client::rest

#include "marrowgate/application/exception/exceptions.hpp"

namespace marrowgate::infrastructure::client::rest {

template <class F>
auto Template::run(const std::string& requestId, F&& steps,
                   const std::function<void(const HttpErrorFailure&)>& onHttpError,
                   const std::function<std::string(std::string)>& hide) const -> decltype(steps()) {
    try {
        return steps();
    } catch (const application::exception::GatewayServiceException&) {
        throw;  // the empty-answer failure leaves unchanged
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const HttpErrorFailure& e) {
        if (onHttpError) onHttpError(e);
        httpError(requestId, e, hide);
    } catch (const std::exception& e) {
        failure(requestId, e, hide);
    }
}

}  // namespace marrowgate::infrastructure::client::rest
