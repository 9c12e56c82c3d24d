#pragma once
// One row of the error table; immutable value. Values are kept exactly as read.
#include "framework/json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common::error {

struct ErrorCode {
    std::optional<std::string> backendCode;
    std::optional<std::string> httpCode;
    std::optional<std::string> statusCode;
    std::optional<std::string> description;
    std::optional<std::string> status;

    // `httpCode` as a signed 32-bit decimal (optional sign, digits only), else 500.
    std::int32_t getHttpStatusCode() const;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    static constexpr std::string_view json_name(std::string_view member) {
        if (member == "backendCode") return "backend_code";
        if (member == "httpCode") return "http_code";
        if (member == "statusCode") return "status_code";
        return member;
    }
    bool operator==(const ErrorCode&) const = default;
};
BOOST_DESCRIBE_STRUCT(ErrorCode, (), (backendCode, httpCode, statusCode, description, status))

// HTTP statuses that an answer can carry are 100 to 599; a table number outside
// them (or no number at all) answers 500 rather than an unsendable status line.
inline constexpr unsigned kFallbackAnswerStatus = 500;
unsigned answerStatus(std::int64_t code) noexcept;

// Status of an answer built from the entry's `http_code`.
unsigned httpAnswerStatus(const ErrorCode& entry);

// Status of an answer built from the entry's `status_code` up to its first "-"
// (the whole text when it has none), read like `http_code`.
unsigned statusCodeAnswerStatus(const ErrorCode& entry);

}  // namespace common::error
