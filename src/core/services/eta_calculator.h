#pragma once
// Business days and the answer deadline (ETA) of a case. A day is not a
// business day when it is a Saturday or Sunday, a Japanese national holiday,
// or one of the configured extra holidays.
#include "core/foundation/clock.h"
#include "core/foundation/config.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

// The configured extra holidays. An entry whose first ten characters are not
// a YYYY-MM-DD date is skipped with a warning; the others still apply.
std::set<Date> parse_extra_holidays(const AppConfig& cfg);
// The entries parse_extra_holidays skips, as written. The program only warns
// of them in its log; a company closing day written as 2026/12/29 would make
// every deadline over it a day early, so the administrator's tool reports them.
std::vector<std::string> unreadable_extra_holidays(const AppConfig& cfg);

// A business-day count that cannot be reached within the calendar's years.
class BusinessDayRangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

bool is_business_day(const Date& date, const AppConfig& cfg);
// The day on which the days-th business day after start is reached; start
// itself for days <= 0. The start day never counts. Throws
// BusinessDayRangeError when that day would lie after the calendar's last
// year (jp_holidays::LAST_SUPPORTED_YEAR).
Date add_business_days(const Date& start, int days, const AppConfig& cfg);
// Business days d with start < d <= end; 0 when end is not after start.
int count_business_days(const Date& start, const Date& end, const AppConfig& cfg);

Date calc_initial_eta(const Date& created, const AppConfig& cfg);
Date calc_eta_on_unblock(const Date& unblock, const AppConfig& cfg);

// The deadline as every list and the detail screen show it.
std::string format_eta(const std::string& eta_mode, const std::optional<Date>& eta_date,
                       const std::optional<int>& eta_relative_days, const std::string& status);

// The same operations with the configuration first, as the other services take it.
inline bool is_business_day(const AppConfig& cfg, const Date& date) { return is_business_day(date, cfg); }
inline Date add_business_days(const AppConfig& cfg, const Date& start, int days) {
    return add_business_days(start, days, cfg);
}
inline int count_business_days(const AppConfig& cfg, const Date& start, const Date& end) {
    return count_business_days(start, end, cfg);
}
inline Date calc_initial_eta(const AppConfig& cfg, const Date& created) { return calc_initial_eta(created, cfg); }
inline Date calc_eta_on_unblock(const AppConfig& cfg, const Date& unblock) { return calc_eta_on_unblock(unblock, cfg); }

namespace eta_testing {
// Re-arms the one-time "calendar not available" warning.
void reset_calendar_warning();
}  // namespace eta_testing

}  // namespace talvern
