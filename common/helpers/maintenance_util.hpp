#pragma once
// Daily maintenance-window test: is the current local time of day strictly
// inside [begin, finish]? A window whose begin is not before its finish wraps
// past midnight.
#include "common/helpers/logger_helper.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace common::helpers {

namespace MaintenanceUtil {
using Clock = std::function<std::chrono::system_clock::time_point()>;

// Reads the system clock; the local zone is the process's (TZ, else /etc/localtime).
// Bounds are "HH:mm:ss"; a bound that does not read gives a warning and false.
bool isDateInRange(NullableText requestId, std::string_view begin, std::string_view finish);

// The same with the current time taken from `clock`.
bool isDateInRange(NullableText requestId, std::string_view begin, std::string_view finish, const Clock& clock);

// Local time of day of `now` as the log line shows it: "10:15", "10:15:30", "10:15:30.120".
std::string timeOfDayText(std::chrono::system_clock::time_point now);
}  // namespace MaintenanceUtil

}  // namespace common::helpers
