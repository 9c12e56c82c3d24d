#include "common/helpers/maintenance_util.hpp"

#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace {

namespace MaintenanceUtil = common::helpers::MaintenanceUtil;
using namespace std::chrono;

// Each test program runs every test in its own process (gtest_discover_tests),
// so changing TZ here touches no other test.
class ZoneGuard {
public:
    // A null zone removes TZ, which is not the same as setting it to empty text.
    explicit ZoneGuard(const char* zone) {
        // Copied into a string because the pointer from getenv may stop being valid once setenv
        // changes the variable. An unset TZ leaves saved_ without a value, so the destructor can
        // tell it from a TZ that was set but empty.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        // setenv changes only the environment; tzset makes the C library take up the new zone.
        tzset();
    }
    // Restores what the constructor found, so nested guards must end in reverse order of creation,
    // as block scopes ensure.
    ~ZoneGuard() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// A zone four hours behind UTC, written as a POSIX rule so no zone database is needed.
constexpr const char* kZone = "XYZ4";

// The instant whose local time of day in kZone is h:m:s plus `nanos`.
system_clock::time_point localAt(int h, int m, int s, long long nanos = 0) {
    // Local time is behind UTC, so the offset is added: 10:15 local is 14:15 UTC. For h = 23 the
    // sum is 27 hours, which is 03:00 UTC on 22 December but still 23:00 on the 21st in kZone.
    const sys_days day = year{2026} / December / 21;
    // The sum counts nanoseconds, and system_clock may use a coarser unit, so the conversion must
    // be explicit. The rows that differ by 1 ns need a clock that keeps nanoseconds.
    return time_point_cast<system_clock::duration>(day + hours{h + 4} + minutes{m} + seconds{s} + nanoseconds{nanos});
}

// Captures the instant by value, so the clock stays valid after the argument is gone and gives the
// same answer however often it is asked.
MaintenanceUtil::Clock fixed(system_clock::time_point at) {
    return [at] { return at; };
}

// One row: the bounds as text, the local time to test with its fraction in nanoseconds, and the
// expected answer.
struct WindowCase {
    const char* begin;
    const char* finish;
    int h, m, s;
    long long nanos;
    bool inside;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be shown as
// raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.begin << "-" << c.finish << " at " << c.h << ":" << c.m << ":" << c.s << "+" << c.nanos << "ns";
}

class MaintenanceWindowTable : public ::testing::TestWithParam<WindowCase> {};

TEST_P(MaintenanceWindowTable, ComparesStrictlyIncludingFraction) {
    ZoneGuard zone(kZone);
    const auto& c = GetParam();
    EXPECT_EQ(MaintenanceUtil::isDateInRange("abc", c.begin, c.finish, fixed(localAt(c.h, c.m, c.s, c.nanos))),
              c.inside)
        << c.begin << "-" << c.finish << " at " << c.h << ":" << c.m << ":" << c.s << "+" << c.nanos << "ns";
}

// Both bounds are exclusive, so 10:00:00 exactly is outside and one nanosecond later is inside.
// When begin is later than finish, a time after begin or before finish counts: for 22:00 to 06:00,
// 23:30 passes by the first test, 05:59:59 by the second, and 12:00 by neither.
INSTANTIATE_TEST_SUITE_P(
    Windows, MaintenanceWindowTable,
    ::testing::Values(
        // Ordinary window.
        WindowCase{"10:00:00", "23:00:00", 9, 59, 59, 999'000'000, false},
        WindowCase{"10:00:00", "23:00:00", 10, 0, 0, 0, false},
        WindowCase{"10:00:00", "23:00:00", 10, 0, 0, 1'000, true},
        WindowCase{"10:00:00", "23:00:00", 10, 0, 0, 1, true},
        WindowCase{"10:00:00", "23:00:00", 22, 59, 59, 999'999'000, true},
        WindowCase{"10:00:00", "23:00:00", 23, 0, 0, 0, false}, WindowCase{"10:00:00", "23:00:00", 23, 30, 0, 0, false},
        // Wrapping past midnight.
        WindowCase{"22:00:00", "06:00:00", 23, 30, 0, 0, true}, WindowCase{"22:00:00", "06:00:00", 5, 59, 59, 0, true},
        WindowCase{"22:00:00", "06:00:00", 0, 0, 0, 0, true}, WindowCase{"22:00:00", "06:00:00", 12, 0, 0, 0, false},
        WindowCase{"22:00:00", "06:00:00", 22, 0, 0, 0, false}, WindowCase{"22:00:00", "06:00:00", 6, 0, 0, 0, false},
        // Equal bounds: everything but the bound itself.
        WindowCase{"00:00:00", "00:00:00", 0, 0, 0, 0, false}, WindowCase{"00:00:00", "00:00:00", 0, 0, 0, 1, true},
        WindowCase{"00:00:00", "00:00:00", 23, 59, 59, 999'999'999, true},
        WindowCase{"12:00:00", "12:00:00", 12, 0, 0, 0, false}, WindowCase{"12:00:00", "12:00:00", 11, 59, 59, 0, true},
        WindowCase{"12:00:00", "12:00:00", 12, 0, 1, 0, true}));

// Seconds are left out only when both they and the fraction are zero. A fraction takes three, six
// or nine digits, the shortest group that loses nothing: 120'000'000 ns gives .120, and 1 ns needs
// all nine digits.
TEST(MaintenanceUtil, NowTextUsesTheFewestFractionDigits) {
    ZoneGuard zone(kZone);
    const struct {
        system_clock::time_point at;
        const char* text;
    } cases[] = {
        {localAt(10, 15, 0), "10:15"},
        {localAt(0, 0, 0), "00:00"},
        {localAt(10, 15, 30), "10:15:30"},
        {localAt(10, 15, 0, 120'000'000), "10:15:00.120"},
        {localAt(10, 15, 30, 120'000'000), "10:15:30.120"},
        {localAt(10, 15, 30, 123'456'000), "10:15:30.123456"},
        {localAt(10, 15, 30, 123'456'789), "10:15:30.123456789"},
        {localAt(23, 59, 59, 1), "23:59:59.000000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaintenanceUtil::timeOfDayText(c.at), c.text);
}

TEST(MaintenanceUtil, HonoursTheZoneOfTheProcess) {
    // Fixed in UTC rather than through localAt, since here the zone is what varies while the
    // instant stays the same.
    const auto instant = time_point_cast<system_clock::duration>(sys_days{year{2026} / December / 21} + hours{14});
    {
        ZoneGuard zone("UTC0");
        EXPECT_EQ(MaintenanceUtil::timeOfDayText(instant), "14:00");
        EXPECT_FALSE(MaintenanceUtil::isDateInRange("r", "08:00:00", "12:00:00", fixed(instant)));
    }
    {
        ZoneGuard zone("XYZ4");  // 10:00 local
        EXPECT_EQ(MaintenanceUtil::timeOfDayText(instant), "10:00");
        EXPECT_TRUE(MaintenanceUtil::isDateInRange("r", "08:00:00", "12:00:00", fixed(instant)));
    }
    {
        // A POSIX offset is what must be added to local time to reach UTC, so a minus sign means
        // east: 14:00 + 5:30 = 19:30.
        ZoneGuard zone("XYZ-5:30");  // 19:30 local
        EXPECT_EQ(MaintenanceUtil::timeOfDayText(instant), "19:30");
    }
    {
        // Without TZ the zone is /etc/localtime's, the same as naming that file.
        std::string viaFile;
        {
            ZoneGuard zone(":/etc/localtime");
            viaFile = MaintenanceUtil::timeOfDayText(instant);
        }
        // The inner guard has already restored TZ here, so the two readings do not overlap.
        ZoneGuard zone(nullptr);
        EXPECT_EQ(MaintenanceUtil::timeOfDayText(instant), viaFile);
    }
}

TEST(MaintenanceUtil, FollowsAChangedZoneWithinASecond) {
    const auto instant = time_point_cast<system_clock::duration>(sys_days{year{2026} / December / 21} + hours{14});
    ZoneGuard zone("UTC0");
    EXPECT_EQ(MaintenanceUtil::timeOfDayText(instant), "14:00");
    // Changed the way a deployment would, without anyone calling tzset().
    setenv("TZ", "XYZ4", 1);
    std::string seen;
    for (int i = 0; i < 30 && seen != "10:00"; ++i) {
        seen = MaintenanceUtil::timeOfDayText(instant);
        if (seen != "10:00") std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(seen, "10:00");
}

constexpr const char* kCategory = "com.ostrevo.common.infraestructure.utils.MaintenanceUtil";

TEST(MaintenanceUtil, LogsOneInfoLineWithTheBoundsAsGiven) {
    ZoneGuard zone(kZone);
    // Must exist before the calls below for their lines to be captured.
    framework::log::CaptureSink capture;
    EXPECT_TRUE(MaintenanceUtil::isDateInRange("abc", "10:00:00", "23:00:00", fixed(localAt(10, 15, 30, 123'456'000))));
    EXPECT_FALSE(MaintenanceUtil::isDateInRange("abc", "10:00:00", "23:00:00", fixed(localAt(23, 0, 0))));
    // A null request id is accepted and appears in the message as the word null.
    EXPECT_FALSE(MaintenanceUtil::isDateInRange(nullptr, "22:00:00", "06:00:00", fixed(localAt(12, 0, 0))));
    const auto lines = capture.lines(kCategory);
    // Stops the test on a wrong count, because the checks below index into lines.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) EXPECT_EQ(line.level, spdlog::level::info);
    EXPECT_EQ(lines[0].message, "[PRV RQ: abc] La hora 10:15:30.123456 SI esta entre 10:00:00 y 23:00:00");
    EXPECT_EQ(lines[1].message, "[PRV RQ: abc] La hora 23:00 NO esta entre 10:00:00 y 23:00:00");
    EXPECT_EQ(lines[2].message, "[PRV RQ: null] La hora 12:00 NO esta entre 22:00:00 y 06:00:00");
}

TEST(MaintenanceUtil, BadBoundWarnsWithTheParserDescriptionAndNoInfoLine) {
    ZoneGuard zone(kZone);
    framework::log::CaptureSink capture;
    EXPECT_FALSE(MaintenanceUtil::isDateInRange("abc", "10:00:00", "25:00:00", fixed(localAt(12, 0, 0))));
    // A one-digit hour is refused at its first character, hence index 0 in the second message.
    EXPECT_FALSE(MaintenanceUtil::isDateInRange("abc", "9:00:00", "23:00:00", fixed(localAt(12, 0, 0))));
    const auto lines = capture.lines(kCategory);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, spdlog::level::warn);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(line.message.rfind("Error al parsear fechas: Text '", 0), 0u) << line.message;
    }
    EXPECT_NE(lines[0].message.find("25:00:00"), std::string::npos) << lines[0].message;
    EXPECT_NE(lines[1].message.find("could not be parsed at index 0"), std::string::npos) << lines[1].message;
}

TEST(MaintenanceUtil, BadBoundsGiveFalse) {
    ZoneGuard zone(kZone);
    const auto noon = fixed(localAt(12, 0, 0));
    // Each text is tried as begin and as finish. "10:00" is refused although timeOfDayText writes
    // times in that short form. The last entry is split in two because a hex escape takes in as
    // many hex digits as follow, and would swallow the 0.
    for (const char* bad : {"9:00:00", "10:00", "25:00:00", "10:60:00", "10:00:60", "", "10:00:00 ", " 10:00:00",
                            "10-00-00", "1a:00:00", "10:00:00.5",
                            "\xC3\xB1"
                            "0:00:00"}) {
        EXPECT_FALSE(MaintenanceUtil::isDateInRange("r", bad, "23:00:00", noon)) << bad;
        EXPECT_FALSE(MaintenanceUtil::isDateInRange("r", "00:00:01", bad, noon)) << bad;
    }
    // Shows that noon is inside the window when both bounds are good, so the false results above
    // come from the bad text.
    EXPECT_TRUE(MaintenanceUtil::isDateInRange("r", "00:00:01", "23:00:00", noon));
}

}  // namespace
