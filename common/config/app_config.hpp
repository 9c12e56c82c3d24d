#pragma once
// The error table of `app.response-json`, read once, at its first use (not at
// start), so a bad setting shows in the log with the first answer that needs it.
//
//   common::config::AppConfig table{{.responseJson = config.get("app.response-json"),
//                                    .printResponse = config.get_flag("app.print-response", false)}};
//   const auto& map = table.getErrorCodeMap();   // parses on the first call
//
// Shared by every request thread: the first call parses under std::call_once
// (callers at the same moment wait for it); afterwards the table is only read.
#include "common/error/error_code.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace common::config {

struct AppConfigSettings {
    std::optional<std::string> responseJson;  // app.response-json; absent or blank: empty table
    bool printResponse = false;               // app.print-response; only logged
    std::string logCategory = "infrastructure.config.AppConfig";
};

class AppConfig {
public:
    using ErrorCodeMap = std::unordered_map<std::string, error::ErrorCode>;

    explicit AppConfig(AppConfigSettings settings);
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    // Backend code to entry; the first row of a code wins. Empty after a failure.
    const ErrorCodeMap& getErrorCodeMap() const;
    // The rows in the order of the JSON array (rows without a backend code included).
    const std::vector<error::ErrorCode>& rows() const;

private:
    void init() const;

    AppConfigSettings settings_;
    mutable std::once_flag once_;
    mutable std::vector<error::ErrorCode> rows_;
    mutable ErrorCodeMap table_;
};

}  // namespace common::config
