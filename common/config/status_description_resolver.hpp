#pragma once
// Lookups in the error table. getCode never fails: a key the table lacks (or
// no key) gives the fallback entry, the same in both services.
// Shared by every request thread; read-only after the table's first use.
#include "common/config/app_config.hpp"
#include "common/error/error_code.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace common::config {

class StatusDescriptionResolver {
public:
    // The entry for keys the table lacks: "409", "409", "409", "CONFLICT", "error".
    static error::ErrorCode genericError();

    explicit StatusDescriptionResolver(const AppConfig& appConfig, error::ErrorCode fallback = genericError());

    // The entry stored under the key (exact, case-sensitive), else the fallback.
    // The first call reads the table.
    const error::ErrorCode& getCode(std::optional<std::string_view> key) const;
    // The entry stored under the key, without the fallback.
    std::optional<error::ErrorCode> findCode(std::optional<std::string_view> key) const;

    const error::ErrorCode& fallback() const noexcept { return genericError_; }

private:
    const AppConfig& appConfig_;
    const error::ErrorCode genericError_;
};

}  // namespace common::config
