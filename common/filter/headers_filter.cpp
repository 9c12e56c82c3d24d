#include "common/filter/headers_filter.hpp"

#include "common/filter/trace_id_context.hpp"
#include "common/helpers/logger_helper.hpp"
#include "framework/json/secret.hpp"

namespace common::filter {
namespace {

bool secret(std::string_view name) {
    using framework::http::iequals;
    return iequals(name, "Authorization") || iequals(name, "Proxy-Authorization") || iequals(name, "Cookie");
}

}  // namespace

HeadersFilter::HeadersFilter(std::string_view logCategory) : log_(framework::log::get(logCategory)) {}

std::vector<std::pair<std::string, std::optional<std::string>>> HeadersFilter::loggedHeaders(
    const framework::http::Headers& headers) {
    std::vector<std::pair<std::string, std::optional<std::string>>> shown;
    for (const auto entry : headers) {
        // Repeats of a name come together: keep the first value only.
        if (!shown.empty() && framework::http::iequals(shown.back().first, entry.name)) continue;
        std::string value;
        if (secret(entry.name))
            framework::append_masked(value, entry.value);
        else
            value = framework::log::escape(entry.value);
        shown.emplace_back(framework::log::escape(entry.name), std::move(value));
    }
    return shown;
}

void HeadersFilter::filter(framework::http::Request& request) const {
    // Built only when written: it is on every request.
    if (!log_->should_log(spdlog::level::info)) return;
    auto traceId = traceIdOf(request);
    if (traceId) traceId = framework::log::escape(*traceId);
    // The block's line feeds are its layout; the names and values in it are escaped.
    const auto shown = loggedHeaders(request.headers);
    framework::log::multiline(
        log_, spdlog::level::info,
        helpers::LoggerHelper::buildInfoPrivateRequest(traceId, helpers::LoggerHelper::formatHeaders(&shown)));
}

}  // namespace common::filter
