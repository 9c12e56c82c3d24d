/*
 * Builds the HTTP client of a settings key on demand and turns the outcomes of an exchange into
 * log lines and port exceptions. LazyClient::get reads the configuration under a lock and then
 * publishes the client for lock-free reuse. The Downstream methods fill the adapter's texts, log
 * first and throw last, so a raised failure already has its line.
 */
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

#include "common/helpers/utf8.hpp"

#include <boost/core/demangle.hpp>
#include <boost/url/parse.hpp>

#include <typeinfo>

namespace marrowgate::infrastructure::client::rest {

namespace fc = framework::client;
namespace LoggerHelper = common::helpers::LoggerHelper;
using application::errorForm;

// Reads no setting yet; the configuration is kept by reference and must outlive this object.
LazyClient::LazyClient(const framework::config::Config& config, std::string key, Customize customize)
    : config_(config), key_(std::move(key)), customize_(std::move(customize)) {}

LazyClient::~LazyClient() = default;

fc::RestClient& LazyClient::get() {
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // fully built client.
    if (auto* ready = ready_.load(std::memory_order_acquire)) return *ready;
    std::lock_guard lock(mutex_);
    // A thread that waited for the lock may find the client already built by the one before it.
    if (client_) return *client_;
    // Key `otp` gives "quarkus.rest-client.otp.", to which "url" and the time limits are appended.
    const std::string prefix = "quarkus.rest-client." + key_ + ".";
    const std::string url = config_.require(prefix + "url");
    fc::ClientSettings settings;
    if (auto connect = config_.get_int64(prefix + "connect-timeout"))
        settings.connect_timeout = std::chrono::milliseconds(*connect);
    if (auto read = config_.get_int64(prefix + "read-timeout"))
        settings.answer_timeout = std::chrono::milliseconds(*read);
    // The settings are new on each attempt, so trying again after a failed creation does not
    // register the hooks twice.
    if (customize_) {
        // The hooks need the base URL's shape; an unparsable one fails in RestClient below.
        boost::urls::url base;
        if (auto parsed = boost::urls::parse_absolute_uri(url)) base = *parsed;
        customize_(base, settings);
    }
    client_ = std::make_unique<fc::RestClient>(url, std::move(settings));
    // Published last: if anything above throws, both pointers stay null and the next call starts
    // over.
    ready_.store(client_.get(), std::memory_order_release);
    return *client_;
}

LazyClient::Customize withLogging() {
    return [](const boost::urls::url&, fc::ClientSettings& settings) {
        settings.hooks.push_back(common::interceptor::LoggingFilter{}.hook());
    };
}

void addHeaders(fc::OutboundRequest& request, const std::string& requestId,
                const framework::config::Config* appIdFrom) {
    if (!requestId.empty()) request.headers.set("requestId", requestId);
    // An `appId` already on the request wins, and `app.appId` is then not read, so leaving it
    // unset raises nothing.
    if (appIdFrom && !request.headers.contains("appId")) request.headers.set("appId", appIdFrom->require("app.appId"));
}

// Goes through the format once and never rescans inserted text: a "%s" inside an answer body stays
// as it is and takes no argument. Surplus arguments are ignored.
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
    // Bytes that do not decode count as one character each, so the loop always advances. A body of
    // 1500 two-byte letters is cut to 1000 letters, 2000 bytes.
    for (int n = 0; n < 1000 && at < body.size(); ++n) {
        auto c = common::helpers::utf8::next(body.substr(at));
        at += c ? c->length : 1;
    }
    return std::string(body.substr(0, at));
}

std::string messageOf(const std::exception& failure) {
    std::string message = failure.what();
    return message.empty() ? std::string("null") : message;
}

// typeid on the reference gives the thrown type, not std::exception: a std::runtime_error with
// message "x" becomes "std::runtime_error: x".
std::string textFormOf(const std::exception& failure) {
    std::string text = boost::core::demangle(typeid(failure).name());
    std::string message = failure.what();
    if (!message.empty()) text += ": " + message;
    return text;
}

Downstream::Downstream(std::string_view category, const Texts& texts)
    : log_(framework::log::get(category)), texts_(texts) {}

common::helpers::NullableText Downstream::shownId(const std::string& requestId) {
    if (requestId.empty()) return nullptr;
    return requestId;
}

void Downstream::logMapping(const std::string& requestId) const {
    framework::log::debug(log_,
                          [&] { return LoggerHelper::buildInfoPrivateRequest(shownId(requestId), texts_.mapping); });
}

std::string Downstream::logErrorAnswer(const std::string& requestId, const fc::ErrorAnswer& answer,
                                       const Hide& hide) const {
    const std::string status = std::to_string(answer.status);
    // A substring search, so "text/html; charset=utf-8" matches too. The page itself is neither
    // logged nor returned; the fixed sentence takes its place.
    if (answer.content_type && answer.content_type->find("text/html") != std::string::npos) {
        framework::log::error(log_, [&] {
            return LoggerHelper::buildError(errorForm, shownId(requestId), fill(texts_.htmlLine, {status, htmlDetail}));
        });
        return std::string(htmlDetail);
    }
    std::string detail = cutBody(answer.body);
    // Done before both uses, so the line and the returned detail carry the same masked text.
    if (hide) detail = hide(std::move(detail));
    framework::log::error(log_, [&] {
        return LoggerHelper::buildError(errorForm, shownId(requestId), fill(texts_.httpLine, {status, detail}));
    });
    return detail;
}

void Downstream::logFailure(const std::string& requestId, const std::exception& failure, const Hide& hide) const {
    std::string argument =
        texts_.failureArgument == FailureArgument::Message ? messageOf(failure) : textFormOf(failure);
    if (hide) argument = hide(std::move(argument));
    framework::log::error(log_, [&] {
        return LoggerHelper::buildError(errorForm, shownId(requestId), fill(texts_.failureLine, {argument}));
    });
}

// rest::call runs this outside its guarded steps; inside one, the exception would be caught and
// logged a second time as a failure.
void Downstream::emptyAnswer(const std::string& requestId) const {
    framework::log::warn(log_,
                         [&] { return LoggerHelper::buildError(errorForm, shownId(requestId), texts_.emptyWarning); });
    throw application::exception::GatewayServiceException(std::string(texts_.emptyText));
}

void Downstream::httpError(const std::string& requestId, const fc::ErrorAnswer& answer, const Hide& hide) const {
    const std::string detail = logErrorAnswer(requestId, answer, hide);
    throw application::exception::GatewayServiceException(std::string(texts_.serviceError) + detail);
}

// The cause is used only when the texts ask for it; otherwise it is dropped and the log line alone
// keeps the reason.
void Downstream::failure(const std::string& requestId, const std::exception& failure, std::exception_ptr cause,
                         const Hide& hide) const {
    logFailure(requestId, failure, hide);
    if (texts_.failureWithCause)
        throw application::exception::ServiceCommunicationException(std::string(texts_.failureText), std::move(cause));
    throw application::exception::GatewayServiceException(std::string(texts_.failureText));
}

}  // namespace marrowgate::infrastructure::client::rest
