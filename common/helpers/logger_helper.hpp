#pragma once
// Texts of the log lines that carry a request id. The builders only build; callers log.
#include "common/helpers/json_helper.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace common::helpers {

// A text argument that may be absent; an absent one prints as "null".
class NullableText {
public:
    NullableText(std::nullptr_t) {}
    NullableText(std::nullopt_t) {}
    NullableText(const char* text) : text_(text ? std::optional<std::string_view>(text) : std::nullopt) {}
    NullableText(std::string_view text) : text_(text) {}
    NullableText(const std::string& text) : text_(text) {}
    NullableText(const std::optional<std::string>& text)
        : text_(text ? std::optional<std::string_view>(*text) : std::nullopt) {}
    std::string_view view() const { return text_ ? *text_ : std::string_view("null"); }

private:
    std::optional<std::string_view> text_;
};

template <class T>
concept TextLike = std::is_convertible_v<const T&, std::string_view> || std::is_same_v<T, std::optional<std::string>> ||
    std::is_same_v<T, std::nullptr_t>;

// marrowgate writes "[ERROR: %s] %s", fennelport "[ERROR %s] %s"; each program
// passes its form to the components it builds.
enum class ErrorForm { WithColon, WithoutColon };

namespace LoggerHelper {

namespace detail {
template <class T>
std::string jsonText(const T& data) {
    std::optional<std::string> json;
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        json = JsonHelper::getJsonFromObject(nullptr);
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        json = JsonHelper::getJsonFromObject(static_cast<const char*>(data));
    } else {
        json = JsonHelper::getJsonFromObject(data);
    }
    return json ? std::move(*json) : std::string("null");
}
template <class T>
std::string dataText(const T& data) {
    if constexpr (TextLike<T>) {
        return std::string(NullableText(data).view());
    } else {
        return jsonText(data);
    }
}
std::string withData(std::string_view head, NullableText requestId, NullableText message, std::string_view data);

// This thread's buffer for a line with a JSON text, emptied, holding the
// line's start; takeLine gives the line, copied when small (the buffer is
// kept), else the buffer itself (a large record's text is made once and the
// thread keeps nothing of it).
std::string& lineScratch(std::string_view head, NullableText requestId, NullableText message);
std::string takeLine(std::string& scratch);

// The line with the JSON text jsonText makes of `data`.
template <class T>
std::string withJson(std::string_view head, NullableText requestId, NullableText message, const T& data) {
    if constexpr (std::is_pointer_v<T> || std::is_same_v<T, std::nullptr_t> ||
                  std::is_convertible_v<const T&, const char*>) {
        return withData(head, requestId, message, jsonText(data));
    } else {
        std::string& line = lineScratch(head, requestId, message);
        const std::size_t start = line.size();
        try {
            framework::json::write_to(line, data, JsonHelper::detail::options());
        } catch (const framework::json::WriteError& e) {
            JsonHelper::detail::logWriteFailure(e.what());
            line.resize(start);
            line.append("null");
        }
        return takeLine(line);
    }
}
}  // namespace detail

std::string buildInfoPrivateRequest(NullableText requestId, NullableText message);

// Data that is already text goes in unchanged; anything else as its JSON text.
template <class T>
std::string buildInfoPrivateRequest(NullableText requestId, NullableText message, const T& data) {
    if constexpr (TextLike<T>)
        return detail::withData("[PRV RQ ", requestId, message, NullableText(data).view());
    else
        return detail::withJson("[PRV RQ ", requestId, message, data);
}

std::string buildInfoPrivateResponse(NullableText requestId, NullableText message);

// The data always goes in as its JSON text: a text answer is written quoted.
template <class T>
std::string buildInfoPrivateResponse(NullableText requestId, NullableText message, const T& data) {
    return detail::withJson("[PRV RS ", requestId, message, data);
}

// The same line for data already written as JSON text (so it is written once).
std::string buildInfoPrivateResponseJson(NullableText requestId, NullableText message, const std::string& json);

std::string buildError(ErrorForm form, NullableText requestId, NullableText message);

}  // namespace LoggerHelper

}  // namespace common::helpers
