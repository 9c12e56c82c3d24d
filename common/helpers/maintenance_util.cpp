#include "common/helpers/maintenance_util.hpp"

#include "framework/error.hpp"
#include "framework/log/log.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <limits>

namespace common::helpers {

// A bound that is not a time of day; its message is the parser's description.
class MaintenanceTimeParseError : public framework::Error {
public:
    using framework::Error::Error;
};

namespace {

using Nanos = std::int64_t;
constexpr Nanos kNanosPerSecond = 1'000'000'000;

const auto& logger() {
    static const auto log = framework::log::get("com.ostrevo.common.infraestructure.utils.MaintenanceUtil");
    return log;
}

// Strict "HH:mm:ss": two digits each, colons between, hour 00-23, minute and second 00-59.
Nanos parseTimeOfDay(std::string_view text) {
    // Always throws; the Nanos return type is never used for a value.
    const auto failAt = [&](std::size_t index) -> Nanos {
        throw MaintenanceTimeParseError(fmt::format("Text '{}' could not be parsed at index {}", text, index));
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    int parts[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != ':') failAt(at);
            ++at;
        }
        if (at >= text.size() || !isDigit(text[at])) failAt(at);
        // A bad second digit is reported at the start of its pair: "1a:00:00" fails at index 0,
        // not 1.
        if (at + 1 >= text.size() || !isDigit(text[at + 1])) failAt(at);
        parts[part] = (text[at] - '0') * 10 + (text[at + 1] - '0');
        at += 2;
    }
    if (at != text.size()) {
        throw MaintenanceTimeParseError(
            fmt::format("Text '{}' could not be parsed, unparsed text found at index {}", text, at));
    }
    // Ranges are checked only once the whole shape is right, so "25:00" fails for its missing
    // seconds and not for its hour.
    static constexpr const char* names[3] = {"HourOfDay", "MinuteOfHour", "SecondOfMinute"};
    static constexpr int limits[3] = {23, 59, 59};
    for (int part = 0; part < 3; ++part) {
        if (parts[part] > limits[part]) {
            throw MaintenanceTimeParseError(
                fmt::format("Text '{}' could not be parsed: Invalid value for {} (valid values 0 - {}): {}", text,
                            names[part], limits[part], parts[part]));
        }
    }
    // Widening the hour first makes the whole sum 64-bit before the scaling to nanoseconds, which
    // would overflow an int. "10:15:30" gives 36930 seconds, then 36930000000000.
    return (static_cast<Nanos>(parts[0]) * 3600 + parts[1] * 60 + parts[2]) * kNanosPerSecond;
}

// tzset() reads TZ and, without it, stats /etc/localtime on every call; once a
// second is soon enough to follow a changed zone and spares the evaluations a
// system call each.
void refreshZone() {
    static std::atomic<std::int64_t> nextCheck{std::numeric_limits<std::int64_t>::min()};
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::int64_t due = nextCheck.load(std::memory_order_relaxed);
    if (now < due) return;
    const std::int64_t next =
        now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)).count();
    // One caller refreshes; the others go on with the zone as it was.
    if (nextCheck.compare_exchange_strong(due, next, std::memory_order_relaxed)) tzset();
}

// Nanoseconds since local midnight of `now`, in the process's time zone.
Nanos localTimeOfDay(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const Nanos fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count();
    const std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    refreshZone();
    localtime_r(&whole, &local);
    // A leap second (tm_sec 60) counts as the last second of the minute.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return (static_cast<Nanos>(local.tm_hour) * 3600 + local.tm_min * 60 + second) * kNanosPerSecond + fraction;
}

// Prints the shortest form that loses nothing. Seconds are left out when they and the fraction are
// zero, and a fraction takes three, six or nine digits: 120000000 ns after 10:15:30 gives
// "10:15:30.120", while 10:15:00 gives "10:15".
std::string formatTimeOfDay(Nanos timeOfDay) {
    const Nanos totalSeconds = timeOfDay / kNanosPerSecond;
    const Nanos fraction = timeOfDay % kNanosPerSecond;
    const int hour = static_cast<int>(totalSeconds / 3600);
    const int minute = static_cast<int>(totalSeconds / 60 % 60);
    const int second = static_cast<int>(totalSeconds % 60);
    std::string text = fmt::format("{:02}:{:02}", hour, minute);
    if (second == 0 && fraction == 0) return text;
    text += fmt::format(":{:02}", second);
    if (fraction == 0) return text;
    if (fraction % 1'000'000 == 0) return text + fmt::format(".{:03}", fraction / 1'000'000);
    if (fraction % 1'000 == 0) return text + fmt::format(".{:06}", fraction / 1'000);
    return text + fmt::format(".{:09}", fraction);
}

}  // namespace

bool MaintenanceUtil::isDateInRange(NullableText requestId, std::string_view begin, std::string_view finish) {
    return isDateInRange(requestId, begin, finish, [] { return std::chrono::system_clock::now(); });
}

bool MaintenanceUtil::isDateInRange(NullableText requestId, std::string_view begin, std::string_view finish,
                                    const Clock& clock) {
    Nanos b = 0;
    Nanos f = 0;
    try {
        // The begin is parsed first, so when both bounds are bad the warning describes only the
        // begin.
        b = parseTimeOfDay(begin);
        f = parseTimeOfDay(finish);
    } catch (const MaintenanceTimeParseError& e) {
        framework::log::warn(logger(), std::string("Error al parsear fechas: ") + e.what(), e);
        return false;
    }
    const Nanos now = localTimeOfDay(clock());
    // Both ends are exclusive. With 22:00:00 to 06:00:00 the begin is not before the finish, so
    // either side is enough: 23:30 passes the first test, 05:00 the second, and 12:00 neither.
    // Equal bounds also take this branch and cover the whole day except that exact instant.
    const bool inside = b < f ? (now > b && now < f) : (now > b || now < f);
    const std::string message = "La hora " + formatTimeOfDay(now) + " " + (inside ? "SI" : "NO") + " esta entre " +
                                std::string(begin) + " y " + std::string(finish);
    logger()->info("{}", LoggerHelper::buildInfoPrivateRequest(requestId, message));
    return inside;
}

std::string MaintenanceUtil::timeOfDayText(std::chrono::system_clock::time_point now) {
    return formatTimeOfDay(localTimeOfDay(now));
}

}  // namespace common::helpers
