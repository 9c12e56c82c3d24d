/*
 * Creates each HTTP client on demand, adds the common headers, and turns failed exchanges into
 * exceptions, log lines and service failures. A blocking call gets its client, builds and sends a
 * request, and has the result sorted by checked(). Template::run then catches what was thrown and
 * passes it to httpError or failure, which log first and always end by throwing. The text helpers
 * shape what those lines may show of a body or an exception.
 */
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

#include "common/helpers/utf8.hpp"

#include <boost/core/demangle.hpp>
#include <boost/url/parse.hpp>

#include <typeinfo>

namespace marrowgate::infrastructure::client::rest {

namespace fc = framework::client;
namespace LoggerHelper = common::helpers::LoggerHelper;

// The message is just "HTTP 404" or the like; content type and body are kept apart, so code that
// prints what() does not print the body.
HttpErrorFailure::HttpErrorFailure(int status, std::optional<std::string> contentType, std::string body)
    : std::runtime_error("HTTP " + std::to_string(status)), status_(status), contentType_(std::move(contentType)),
      body_(std::move(body)) {}

LazyClient::LazyClient(const framework::config::Config& config, std::string key, Customize customize)
    : config_(config), key_(std::move(key)), customize_(std::move(customize)) {}

LazyClient::~LazyClient() = default;

fc::RestClient& LazyClient::get() {
    // The fast path takes no lock. This acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees a fully built client.
    if (auto* ready = ready_.load(std::memory_order_acquire)) return *ready;
    std::lock_guard lock(mutex_);
    // Another thread may have finished the creation while this one waited for the lock.
    if (client_) return *client_;
    const std::string prefix = "quarkus.rest-client." + key_ + ".";
    // For key "otp" this reads "quarkus.rest-client.otp.url". If it throws, nothing has been
    // stored and the lock is released, so the next call starts afresh.
    const std::string url = config_.require(prefix + "url");
    fc::ClientSettings settings;
    if (auto connect = config_.get_int64(prefix + "connect-timeout"))
        settings.connect_timeout = std::chrono::milliseconds(*connect);
    if (auto read = config_.get_int64(prefix + "read-timeout"))
        settings.answer_timeout = std::chrono::milliseconds(*read);
    // Runs after the time limits are set, so a customization can see and override them.
    if (customize_) {
        // The hooks need the base URL's shape; an unparsable one fails in RestClient below.
        boost::urls::url base;
        if (auto parsed = boost::urls::parse_absolute_uri(url)) base = *parsed;
        customize_(base, settings);
    }
    client_ = std::make_unique<fc::RestClient>(url, std::move(settings));
    // Published last, once client_ owns the object; the pointer then stays valid as long as this
    // LazyClient.
    ready_.store(client_.get(), std::memory_order_release);
    return *client_;
}

LazyClient::Customize withLogging() {
    return [](const boost::urls::url&, fc::ClientSettings& settings) {
        // No masked segment is named here, unlike in OtpClient.
        settings.hooks.push_back(common::interceptor::LoggingFilter{}.hook());
    };
}

void addHeaders(fc::OutboundRequest& request, const std::string& requestId,
                const framework::config::Config* appIdFrom) {
    if (!requestId.empty()) request.headers.set("requestId", requestId);
    // An appId already on the request is kept, and the configuration is then not read at all.
    if (appIdFrom && !request.headers.contains("appId")) request.headers.set("appId", appIdFrom->require("app.appId"));
}

fc::Result checked(fc::Result result) {
    if (auto* error = std::get_if<fc::ErrorAnswer>(&result))
        throw HttpErrorFailure(error->status, std::move(error->content_type), std::move(error->body));
    if (auto* failure = std::get_if<fc::ExchangeFailure>(&result)) throw ExchangeError(failure->kind, failure->message);
    return result;
}

// Inserted text is not scanned again, so a "%s" inside a body cannot take a later argument:
// "Status: %s. Body: %s" with "500" and "a%s" gives "Status: 500. Body: a%s". Surplus arguments
// are ignored.
std::string fill(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && arg != args.end()) {
            out.append(*arg++);
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

std::string cutBody(std::string_view body) {
    std::size_t at = 0;
    // n counts characters while at counts bytes, so 1000 two-byte characters keep 2000 bytes and
    // no valid character is split.
    for (int n = 0; n < 1000 && at < body.size(); ++n) {
        auto c = common::helpers::utf8::next(body.substr(at));
        // A byte that does not decode counts as one character, so the loop still moves on.
        at += c ? c->length : 1;
    }
    return std::string(body.substr(0, at));
}

std::string messageOf(const std::exception& failure) {
    std::string message = failure.what();
    return message.empty() ? std::string("null") : message;
}

std::string textFormOf(const std::exception& failure) {
    // typeid on the reference gives the thrown type, not std::exception: an HttpErrorFailure of
    // 404 ends in "HttpErrorFailure: HTTP 404".
    std::string text = boost::core::demangle(typeid(failure).name());
    std::string message = failure.what();
    if (!message.empty()) text += ": " + message;
    return text;
}

// Texts holds views only, so the strings behind them must outlive the Template; literals do.
Template::Template(std::string_view category, common::helpers::ErrorForm form, const Texts& texts)
    : log_(framework::log::get(category)), form_(form), texts_(texts) {}

common::helpers::NullableText Template::shownId(const std::string& requestId) {
    if (requestId.empty()) return nullptr;
    return requestId;
}

void Template::logMapping(const std::string& requestId) const {
    log_->debug("{}", LoggerHelper::buildInfoPrivateRequest(shownId(requestId), texts_.mapping));
}

// Template::run lets this exception through unchanged, so the warning is the only line it logs.
void Template::emptyAnswer(const std::string& requestId) const {
    log_->warn("{}", LoggerHelper::buildError(form_, shownId(requestId), texts_.emptyWarning));
    throw application::exception::GatewayServiceException(std::string(texts_.emptyText));
}

void Template::httpError(const std::string& requestId, const HttpErrorFailure& failure,
                         const std::function<std::string(std::string)>& hide) const {
    const std::string status = std::to_string(failure.status());
    std::string detail;
    if (failure.contentType() && failure.contentType()->find("text/html") != std::string::npos) {
        // The fixed sentence contains nothing from the service, so hide is not applied to it.
        detail = htmlDetail;
        log_->error("{}", LoggerHelper::buildError(form_, shownId(requestId), fill(texts_.htmlLine, {status, detail})));
    } else {
        detail = cutBody(failure.body());
        if (hide) detail = hide(std::move(detail));
        log_->error("{}", LoggerHelper::buildError(form_, shownId(requestId), fill(texts_.httpLine, {status, detail})));
    }
    // The exception carries the same detail as the log line, already cut and masked.
    throw application::exception::GatewayServiceException(std::string(texts_.serviceError) + detail);
}

void Template::failure(const std::string& requestId, const std::exception& failure,
                       const std::function<std::string(std::string)>& hide) const {
    // The adapter's texts choose between the bare message and the form with the type name in
    // front.
    std::string argument =
        texts_.failureArgument == FailureArgument::Message ? messageOf(failure) : textFormOf(failure);
    if (hide) argument = hide(std::move(argument));
    log_->error("{}", LoggerHelper::buildError(form_, shownId(requestId), fill(texts_.failureLine, {argument})));
    // std::current_exception() finds the cause because run calls this from inside its catch block;
    // called elsewhere it would yield null.
    if (texts_.failureWithCause)
        throw application::exception::ServiceCommunicationException(std::string(texts_.failureText),
                                                                    std::current_exception());
    throw application::exception::GatewayServiceException(std::string(texts_.failureText));
}

}  // namespace marrowgate::infrastructure::client::rest
