#include "common/filter/headers_filter.hpp"

#include "common/filter/trace_id_context.hpp"
#include "common/helpers/logger_helper.hpp"
#include "framework/json/secret.hpp"

namespace common::filter {
namespace {

constexpr std::size_t keptCapacity = 16 * 1024;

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
    // Built only when written: it is on every request. The text is the one
    // buildInfoPrivateRequest and formatHeaders make of loggedHeaders, written
    // straight into a buffer this thread keeps.
    if (!log_->should_log(spdlog::level::info)) return;
    const auto* holder = traceIdContextOf(request);
    thread_local std::string line;
    line.clear();
    line.append("[PRV RQ: ");
    if (holder && !holder->traceId.empty())
        framework::log::escape_into(line, holder->traceId);
    else
        line.append("null");
    line.append("] \n Headers: \n");
    // The block's line feeds are its layout; the names and values in it are escaped.
    std::string_view last;
    bool first = true;
    for (const auto entry : request.headers) {
        // Repeats of a name come together: keep the first value only.
        if (!first && framework::http::iequals(last, entry.name)) continue;
        if (!first) line += '\n';
        first = false;
        last = entry.name;
        framework::log::escape_into(line, entry.name);
        line.append(": ");
        if (secret(entry.name))
            framework::append_masked(line, entry.value);
        else
            framework::log::escape_into(line, entry.value);
    }
    framework::log::multiline(log_, spdlog::level::info, line);
    // A rare huge header block does not stay with the thread.
    if (line.capacity() > keptCapacity) std::string().swap(line);
}

}  // namespace common::filter
