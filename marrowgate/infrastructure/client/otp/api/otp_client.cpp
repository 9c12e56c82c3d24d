#include "marrowgate/infrastructure/client/otp/api/otp_client.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <array>

namespace marrowgate::infrastructure::client::otp::api {

namespace fc = framework::client;

namespace {

// Number of path segments of the base URL that precede the appended values.
std::size_t baseSegments(const boost::urls::url& base) {
    const auto segments = static_cast<const boost::urls::url_view_base&>(base).segments();
    std::size_t n = segments.size();
    if (n > 0 && (*std::prev(segments.end())).empty()) --n;
    return n;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // An empty search text would match at every position and never let the loop end.
    if (what.empty() || what == with) return;
    // The search goes on behind the inserted text, so a replacement that itself contains the
    // searched text is not replaced again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// The callback runs inside the first client_.get(), not here, and keeps this; LazyClient cannot be
// copied, so neither can this object, and the pointer stays good. A retried creation simply fills
// the filter again.
OtpClient::OtpClient(const framework::config::Config& config)
    : config_(config), client_(config, "otp", [this](const boost::urls::url& base, fc::ClientSettings& settings) {
          filter_.emplace(common::interceptor::LoggingFilter::MaskedSegment{baseSegments(base)});
          settings.hooks.push_back(filter_->hook());
      }) {}

rest::Sent<OtpClient::Reading> OtpClient::validateOtp(const std::string& requestId,
                                                      const std::optional<framework::Secret>& otpToken,
                                                      const std::optional<std::string>& appOrigen,
                                                      const std::optional<std::string>& login,
                                                      const std::optional<std::string>& ipAddress,
                                                      const std::optional<std::string>& canal,
                                                      const std::optional<std::string>& servicio) {
    // The password goes in clear only here, into its path segment.
    const std::optional<std::string> clearToken =
        otpToken ? std::optional<std::string>(otpToken->reveal()) : std::nullopt;
    const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 6> values{
        {{"otpToken", &clearToken},
         {"appOrigen", &appOrigen},
         {"login", &login},
         {"ipAddress", &ipAddress},
         {"canal", &canal},
         {"servicio", &servicio}}};
    std::array<std::string_view, 6> segments;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& [name, value] = values[i];
        if (!*value) throw rest::PathValueError("The path value " + std::string(name) + " is absent");
        if (**value == "." || **value == "..")
            throw rest::PathValueError("The path value " + std::string(name) + " may not be a dot segment");
        segments[i] = **value;
    }
    auto& rest = client_.get();
    auto request = rest.request("GET", std::span<const std::string_view>(segments));
    rest::addHeaders(request, requestId, &config_);

    // Texts of a failure may carry the URL (or the service may echo it): the
    // password goes out of them before they leave this client.
    const auto hide = [&, sent = request](std::string text) {
        const std::string shown = filter_->shownUri(sent);
        const boost::urls::url_view shownUrl(shown);
        replaceAll(text, sent.url.buffer(), shown);
        replaceAll(text, sent.url.encoded_path(), shownUrl.encoded_path());
        const std::string mask = otpToken->masked();
        const auto encoded = static_cast<const boost::urls::url_view_base&>(sent.url).encoded_segments();
        const auto index = std::min<std::size_t>(baseSegments(rest.base_url()), encoded.size() - 1);
        replaceAll(text, std::string_view(*std::next(encoded.begin(), static_cast<std::ptrdiff_t>(index))), mask);
        return otpToken->hiddenIn(std::move(text));
    };

    fc::Result result = rest.send(std::move(request));
    if (auto* error = std::get_if<fc::ErrorAnswer>(&result)) error->body = hide(std::move(error->body));
    if (auto* failure = std::get_if<fc::ExchangeFailure>(&result)) failure->message = hide(std::move(failure->message));
    return {std::move(result)};
}

}  // namespace marrowgate::infrastructure::client::otp::api
