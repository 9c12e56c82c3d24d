/*
 * Finds error-table entries by backend code, either with a fallback entry or with an empty result
 * for a missing key. The table stays owned by the AppConfig, which is held by reference and so
 * must outlive the resolver and any reference getCode returns.
 */
#include "common/config/status_description_resolver.hpp"

namespace common::config {

error::ErrorCode StatusDescriptionResolver::genericError() {
    return {.backendCode = "409", .httpCode = "409", .statusCode = "409", .description = "CONFLICT", .status = "error"};
}

StatusDescriptionResolver::StatusDescriptionResolver(const AppConfig& appConfig, error::ErrorCode fallback)
    : appConfig_(appConfig), genericError_(std::move(fallback)) {}

const error::ErrorCode& StatusDescriptionResolver::getCode(std::optional<std::string_view> key) const {
    const auto& table = appConfig_.getErrorCodeMap();  // the first lookup reads the table, whatever the key
    if (!key) return genericError_;
    // The map is keyed by std::string, so the view is copied into one for the lookup.
    const auto found = table.find(std::string(*key));
    return found == table.end() ? genericError_ : found->second;
}

std::optional<error::ErrorCode> StatusDescriptionResolver::findCode(std::optional<std::string_view> key) const {
    const auto& table = appConfig_.getErrorCodeMap();
    if (!key) return std::nullopt;
    const auto found = table.find(std::string(*key));
    // Returns a copy of the entry, unlike getCode, which refers to the stored one.
    return found == table.end() ? std::nullopt : std::optional<error::ErrorCode>(found->second);
}

}  // namespace common::config
