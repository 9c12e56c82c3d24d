#include "common/helpers/logger_helper.hpp"

#include <initializer_list>

namespace common::helpers {
namespace {
// Sums the sizes first so that the result is allocated at most once. The views must stay valid
// until it returns.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (auto p : parts) out.append(p);
    return out;
}
}  // namespace

std::string LoggerHelper::buildInfoPrivateRequest(NullableText requestId, NullableText message) {
    return concat({"[PRV RQ: ", requestId.view(), "] ", message.view()});
}

std::string LoggerHelper::buildInfoPrivateResponseJson(NullableText requestId, NullableText message,
                                                       const std::string& json) {
    return detail::withData("[PRV RS ", requestId, message, json);
}

std::string LoggerHelper::buildInfoPrivateResponse(NullableText requestId, NullableText message) {
    return concat({"[PRV RS: ", requestId.view(), "] ", message.view()});
}

std::string LoggerHelper::buildError(ErrorForm form, NullableText requestId, NullableText message) {
    // For id 7 and message "x" the two forms give "[ERROR: 7] x" and "[ERROR 7] x".
    std::string_view head = form == ErrorForm::WithColon ? "[ERROR: " : "[ERROR ";
    return concat({head, requestId.view(), "] ", message.view()});
}

std::string LoggerHelper::detail::withData(std::string_view head, NullableText requestId, NullableText message,
                                           std::string_view data) {
    return concat({head, requestId.view(), ": ", message.view(), "] ", data});
}

std::string& LoggerHelper::detail::lineScratch(std::string_view head, NullableText requestId, NullableText message) {
    thread_local std::string line;
    line.clear();
    line.append(head).append(requestId.view()).append(": ").append(message.view()).append("] ");
    return line;
}

std::string LoggerHelper::detail::takeLine(std::string& scratch) {
    if (scratch.capacity() > 64 * 1024) return std::move(scratch);  // leaves the thread nothing
    return scratch;
}

}  // namespace common::helpers
