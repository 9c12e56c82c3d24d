#include "framework/json/text.hpp"

#include <cstdio>

namespace framework::text_detail {

std::string unqualified(std::string_view name) {
    // Cut at the last "::" outside template arguments.
    int depth = 0;
    std::size_t cut = 0;
    // Separators inside template arguments don't count, so "a::b<c::d>" gives "b<c::d>"; a name
    // without "::" comes back whole.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            cut = i + 2;
            ++i;
        }
    }
    return std::string(name.substr(cut));
}

void append_time(std::string& out, std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // floor rounds down before 1970 too, so the time of day is never negative: one millisecond
    // before the epoch prints as 23:59:59 on Dec 31.
    const auto secs = floor<seconds>(tp);
    const auto day_point = floor<days>(secs);
    const year_month_day ymd{day_point};
    const weekday wd{day_point};
    const hh_mm_ss<seconds> hms{secs - day_point};
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%s %s %02u %02d:%02d:%02d UTC %d", weekdays[wd.c_encoding()],
                                months[unsigned(ymd.month()) - 1], unsigned(ymd.day()), int(hms.hours().count()),
                                int(hms.minutes().count()), int(hms.seconds().count()), int(ymd.year()));
    out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace framework::text_detail
