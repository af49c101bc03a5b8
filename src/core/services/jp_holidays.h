#pragma once
// Japanese national holidays (国民の祝日に関する法律) with the rules as they
// stood in each year: the fixed days, the Monday holidays, the equinox days,
// substitute holidays and the citizens' holiday, and the one-off days set by
// special laws. The equinoxes are computed from the sun's position, so the
// calendar keeps answering by rule for years no table covers.
#include "core/foundation/clock.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern::jp_holidays {

// Years before the act have no holidays; years after this one are refused
// (the equinox series is not trustworthy that far out).
inline constexpr int LAST_SUPPORTED_YEAR = 2999;

// The calendar cannot answer: switched off, or a date it cannot judge.
class CalendarError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Holiday {
    Date date;
    std::string name;  // e.g. "春分の日", "振替休日", "国民の休日"
};

// The holiday's Japanese name, or none for an ordinary day. Throws
// CalendarError when the calendar is switched off or the date is invalid or
// beyond LAST_SUPPORTED_YEAR.
std::optional<std::string> holiday_name(const Date& date);
bool is_holiday(const Date& date);

// Every holiday of the year in date order.
std::vector<Holiday> holidays_of_year(int year);

// Day (Japan Standard Time) of the March and September equinox.
Date vernal_equinox_day(int year);
Date autumnal_equinox_day(int year);

// Whether the calendar answers at all. Installations may run without it and
// the fallback path has to be testable, so it can be switched off.
bool available();
void set_available(bool on);

}  // namespace talvern::jp_holidays
