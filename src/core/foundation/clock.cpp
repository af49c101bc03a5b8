/*
 * Holds the calendar arithmetic behind Date and DateTime and the program clock. Dates map to and
 * from a day count from 1970-01-01, which drives adding days, weekdays and DateTime's epoch-second
 * arithmetic. Parsing is strict on the date part and lenient on the rest. clock::now reads local
 * time unless a fixed time was set, and then returns that same value on every call until
 * clear_fixed.
 */
#include "core/foundation/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace talvern {

namespace {
// Howard Hinnant's civil-date conversions.
long days_from_civil(int y, int m, int d) {
    // Counts the year from March, so January and February belong to the year before and the leap
    // day is the year's last day; the division below is arranged to floor for negative years.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// Checks the bounds itself, so a text too short for the field fails here before num is ever
// called.
bool all_digits(const std::string& s, size_t pos, size_t n) {
    if (pos + n > s.size()) return false;
    for (size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int num(const std::string& s, size_t pos, size_t n) { return std::stoi(s.substr(pos, n)); }

// When set, now() and today() return this value unchanged; time does not move on between calls.
std::optional<DateTime> g_fixed;
}  // namespace

// Inverse of days_from_civil: splits the count into 400-year eras and a day within the era, then
// rebuilds year, March-based month and day, and moves January and February back into the following
// calendar year.
Date Date::from_days(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Date{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

long Date::to_days() const { return days_from_civil(year, month, day); }

int Date::weekday() const {
    // Day 0 gives (0 + 3) % 7 = 3, Thursday in the Monday = 0 numbering; day -4 (1969-12-28) gives
    // -1, raised to 6, Sunday, since % keeps the sign of a negative count.
    long d = to_days();  // 1970-01-01 was a Thursday (3)
    long w = (d + 3) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

// 2024 and 2000 are leap years, 1900 is not.
bool Date::is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int Date::days_in_month(int y, int m) {
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The 0 for a month out of range makes valid() fail, since no day is then at most 0.
    if (m < 1 || m > 12) return 0;
    return m == 2 && is_leap(y) ? 29 : dm[m - 1];
}

bool Date::valid() const { return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month); }

std::string Date::iso() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::optional<Date> Date::parse(const std::string& t) {
    // Needs at least "YYYY-MM-DD" with digits and dashes in place; num's stoi is only reached
    // after this check.
    if (t.size() < 10 || !all_digits(t, 0, 4) || t[4] != '-' || !all_digits(t, 5, 2) || t[7] != '-' ||
        !all_digits(t, 8, 2))
        return std::nullopt;
    // After the date only a space or 'T' may follow, so "2026-01-050" is refused rather than read
    // as the 5th.
    if (t.size() > 10 && t[10] != ' ' && t[10] != 'T') return std::nullopt;
    Date d{num(t, 0, 4), num(t, 5, 2), num(t, 8, 2)};
    // Catches dates that match the pattern but do not exist, such as 2026-02-30.
    if (!d.valid()) return std::nullopt;
    return d;
}

std::optional<DateTime> DateTime::parse(const std::string& t) {
    auto d = Date::parse(t);
    if (!d) return std::nullopt;
    DateTime dt;
    dt.date = *d;
    if (t.size() == 10) return dt;
    // Past the date, hour and minute are needed at positions 11–15; seconds are optional.
    if (!all_digits(t, 11, 2) || t.size() < 16 || t[13] != ':' || !all_digits(t, 14, 2)) return std::nullopt;
    dt.hour = num(t, 11, 2);
    dt.minute = num(t, 14, 2);
    size_t pos = 16;
    if (t.size() > 16) {
        // Anything past the minutes must start with seconds, so "12:30.5" without seconds does not
        // parse.
        if (t[16] != ':' || !all_digits(t, 17, 2)) return std::nullopt;
        dt.second = num(t, 17, 2);
        pos = 19;
    }
    if (pos < t.size() && t[pos] == '.') {
        size_t start = ++pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
        std::string frac = t.substr(start, pos - start);
        if (frac.empty()) return std::nullopt;
        // Pads or cuts the fraction to microseconds: ".5" becomes 500000, ".1234567" becomes
        // 123456.
        frac = (frac + "000000").substr(0, 6);
        dt.microsecond = std::stoi(frac);
    }
    // A trailing zone designator is tolerated and ignored: times are local.
    if (pos < t.size() && t[pos] != 'Z' && t[pos] != '+' && t[pos] != '-') return std::nullopt;
    // A second of 60 is let through for a leap second.
    if (dt.hour > 23 || dt.minute > 59 || dt.second > 60) return std::nullopt;
    return dt;
}

// Drops the microseconds, which is the form stored in the database.
std::string DateTime::format_seconds() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", date.iso().c_str(), hour, minute, second);
    return buf;
}

std::string DateTime::iso() const {
    char buf[48];
    // Microseconds are written only when nonzero, so a whole-second time has the same text as one
    // without a fraction.
    if (microsecond)
        std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d.%06d", date.iso().c_str(), hour, minute, second,
                      microsecond);
    else
        std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d", date.iso().c_str(), hour, minute, second);
    return buf;
}

long long DateTime::to_epoch_seconds() const {
    return static_cast<long long>(date.to_days()) * 86400 + hour * 3600 + minute * 60 + second;
}

DateTime DateTime::from_epoch_seconds(long long s) {
    // Floors toward minus infinity: s = -1 gives days = -1 and rem = 86399, that is 1969-12-31
    // 23:59:59, not a negative hour.
    long long days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    long long rem = s - days * 86400;
    DateTime dt;
    dt.date = Date::from_days(static_cast<long>(days));
    dt.hour = static_cast<int>(rem / 3600);
    dt.minute = static_cast<int>(rem % 3600 / 60);
    dt.second = static_cast<int>(rem % 60);
    return dt;
}

DateTime DateTime::add_seconds(long long s) const {
    // The epoch conversion has no sub-second part, so the microseconds are put back here.
    DateTime out = from_epoch_seconds(to_epoch_seconds() + s);
    out.microsecond = microsecond;
    return out;
}

namespace clock {
DateTime now() {
    if (g_fixed) return *g_fixed;
    auto tp = std::chrono::system_clock::now();
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count();
    // Only the whole seconds go through localtime; the microsecond remainder is added back after
    // the split.
    std::time_t secs = static_cast<std::time_t>(us / 1000000);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &secs);
#else
    localtime_r(&secs, &tm);
#endif
    DateTime dt;
    dt.date = Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    dt.hour = tm.tm_hour;
    dt.minute = tm.tm_min;
    dt.second = tm.tm_sec;
    dt.microsecond = static_cast<int>(us % 1000000);
    return dt;
}
Date today() { return now().date; }
void set_fixed(const DateTime& at) { g_fixed = at; }
void clear_fixed() { g_fixed.reset(); }
}  // namespace clock

}  // namespace talvern
