#pragma once
// Calendar dates and local date-times, and the one clock the whole program
// reads "today" and "now" from. Tests fix the clock with clock::set_fixed.
#include <optional>
#include <string>

namespace talvern {

struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;

    static Date from_days(long days);          // days since 1970-01-01
    long to_days() const;
    int weekday() const;                        // 0 = Monday … 6 = Sunday
    Date add_days(long n) const { return from_days(to_days() + n); }
    bool valid() const;
    std::string iso() const;                    // YYYY-MM-DD
    // Strict YYYY-MM-DD (a time part after it is ignored); none when it does not parse.
    static std::optional<Date> parse(const std::string& text);
    static bool is_leap(int year);
    static int days_in_month(int year, int month);

    auto operator<=>(const Date&) const = default;
};

struct DateTime {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    // Lenient: "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DDTHH:MM:SS[.ffffff]" or a bare
    // date. Empty or malformed text reads as no value.
    static std::optional<DateTime> parse(const std::string& text);
    std::string format_seconds() const;         // YYYY-MM-DD HH:MM:SS (database form)
    std::string iso() const;                    // YYYY-MM-DDTHH:MM:SS[.ffffff]
    DateTime add_seconds(long long s) const;
    long long to_epoch_seconds() const;         // as if local time were UTC; for differences only
    static DateTime from_epoch_seconds(long long s);

    auto operator<=>(const DateTime&) const = default;
};

namespace clock {
DateTime now();
Date today();
void set_fixed(const DateTime& at);  // tests only
void clear_fixed();
}  // namespace clock

}  // namespace talvern
