#pragma once
// One line of JSON text of any object, for log lines that show a record.
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace common::helpers {

class JsonHelper {
public:
    // "null" for no object; no text (and one error line) when the object cannot be written.
    template <class T>
    static std::optional<std::string> getJsonFromObject(const T& object) {
        try {
            return framework::json::write(object, options());
        } catch (const framework::json::WriteError& e) {
            logWriteFailure(e.what());
            return std::nullopt;
        }
    }

    template <class T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char>)
    static std::optional<std::string> getJsonFromObject(const T* object) {
        if (object == nullptr) return std::string("null");
        return getJsonFromObject(*object);
    }

    static std::optional<std::string> getJsonFromObject(std::nullptr_t) { return std::string("null"); }

    // A C string is a text, not a pointer to one character.
    static std::optional<std::string> getJsonFromObject(const char* text) {
        if (text == nullptr) return std::string("null");
        return getJsonFromObject(std::string_view(text));
    }

private:
    // The writer's settings, fixed for the life of the process: dates as epoch milliseconds.
    static const framework::json::WriteOptions& options();
    static void logWriteFailure(const char* message);
};

}  // namespace common::helpers
