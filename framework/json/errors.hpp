#pragma once
// Failures of the JSON reader and writer. A syntax failure means the text is
// not well-formed JSON; a read failure means well-formed JSON that does not
// fit the target type. Callers map the two differently.
#include "framework/error.hpp"

#include <string>
#include <string_view>

namespace framework::json {

// The start of a value that a failure's message quotes: a huge value is not
// copied whole into the message and every line that logs it.
inline std::string_view quoted_part(std::string_view value) noexcept { return value.substr(0, 64); }

class JsonError : public framework::Error {
public:
    using framework::Error::Error;
};

// Not well-formed JSON (includes invalid UTF-8 and nesting beyond the limit).
class SyntaxError : public JsonError {
public:
    using JsonError::JsonError;
};

// Well-formed JSON whose value does not fit the target type (an object for a
// text member, text for a number, an integer out of range...). `path` names
// the member, as in "device.deviceIp" or "items[2].balance"; empty at the top.
class ReadError : public JsonError {
public:
    explicit ReadError(std::string reason, std::string path = {})
        : JsonError(path.empty() ? reason : reason + " at '" + path + "'"), reason_(std::move(reason)),
          path_(std::move(path)) {}
    const std::string& reason() const noexcept { return reason_; }
    const std::string& path() const noexcept { return path_; }

private:
    std::string reason_;
    std::string path_;
};

// A value that cannot be written as JSON.
class WriteError : public JsonError {
public:
    using JsonError::JsonError;
};

}  // namespace framework::json
