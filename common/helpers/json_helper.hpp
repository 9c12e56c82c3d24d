#pragma once
// One line of JSON text of any object, for log lines that show a record.
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace common::helpers {

namespace JsonHelper {

namespace detail {
// The writer's settings, fixed for the life of the process: dates as epoch milliseconds.
const framework::json::WriteOptions& options();
void logWriteFailure(const char* message);
}  // namespace detail

// "null" for no object; no text (and one error line) when the object cannot be written.
template <class T>
std::optional<std::string> getJsonFromObject(const T& object) {
    try {
        return framework::json::write(object, detail::options());
    } catch (const framework::json::WriteError& e) {
        detail::logWriteFailure(e.what());
        return std::nullopt;
    }
}

template <class T>
requires(!std::is_same_v<std::remove_cv_t<T>, char>) std::optional<std::string> getJsonFromObject(const T* object) {
    if (object == nullptr) return std::string("null");
    return getJsonFromObject(*object);
}

inline std::optional<std::string> getJsonFromObject(std::nullptr_t) { return std::string("null"); }

// A C string is a text, not a pointer to one character.
inline std::optional<std::string> getJsonFromObject(const char* text) {
    if (text == nullptr) return std::string("null");
    return getJsonFromObject(std::string_view(text));
}

}  // namespace JsonHelper

}  // namespace common::helpers
