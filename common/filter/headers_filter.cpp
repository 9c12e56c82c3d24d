#include "common/filter/headers_filter.hpp"

#include "common/filter/trace_id_context.hpp"
#include "framework/json/secret.hpp"

namespace common::filter {
namespace {

constexpr std::size_t keptCapacity = 16 * 1024;

bool secret(std::string_view name) {
    using framework::http::iequals;
    // Header names are case-insensitive in HTTP, so "cookie" must be masked just as "Cookie" is.
    return iequals(name, "Authorization") || iequals(name, "Proxy-Authorization") || iequals(name, "Cookie");
}

}  // namespace

HeadersFilter::HeadersFilter(std::string_view logCategory) : log_(framework::log::get(logCategory)) {}

void HeadersFilter::filter(framework::http::Request& request) const {
    // Built only when written: it is on every request. "[PRV RQ: <id>] ", then
    // "\n Headers: \n" and one "name: value" per name joined by line feeds,
    // written straight into a buffer this thread keeps.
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
    // The block's line feeds are its layout; the names and values in it are
    // escaped (a tab stays: it never starts a line).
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
