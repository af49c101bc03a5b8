#include "core/services/eta_calculator.h"

#include "core/services/jp_holidays.h"
#include "core/foundation/log.h"
#include "core/cases/models.h"

#include <atomic>

namespace talvern {

namespace {

const Logger logger("eta_calculator");

std::atomic<bool> g_calendar_warned{false};

// Whether the national-holiday calendar can be asked at all. When it cannot,
// say so once and count with weekends and extra holidays alone.
bool calendar_usable() {
    if (jp_holidays::available()) return true;
    if (!g_calendar_warned.exchange(true))
        logger.warning("祝日カレンダーが見つかりません。祝日は extra_holidays のみで判定します。");
    return false;
}

bool is_national_holiday(const Date& date) {
    if (!calendar_usable()) return false;
    try {
        return jp_holidays::is_holiday(date);
    } catch (const std::exception&) {
        // A date the calendar cannot judge counts as no national holiday.
        return false;
    }
}

bool is_business_day_in(const Date& date, const std::set<Date>& extra) {
    if (date.weekday() >= 5) return false;
    if (is_national_holiday(date)) return false;
    return extra.count(date) == 0;
}

}  // namespace

// Only the date part counts; an entry with a time of day is that day.
std::optional<Date> extra_holiday_date(const std::string& entry) { return Date::parse(entry.substr(0, 10)); }

std::vector<std::string> unreadable_extra_holidays(const AppConfig& cfg) {
    std::vector<std::string> out;
    for (const auto& entry : cfg.extra_holidays)
        if (!extra_holiday_date(entry)) out.push_back(entry);
    return out;
}

std::set<Date> parse_extra_holidays(const AppConfig& cfg) {
    std::set<Date> out;
    for (const auto& entry : cfg.extra_holidays) {
        auto d = extra_holiday_date(entry);
        if (d)
            out.insert(*d);
        else
            logger.warning("extra_holidays のパースに失敗: %s", entry.c_str());
    }
    return out;
}

bool is_business_day(const Date& date, const AppConfig& cfg) {
    return is_business_day_in(date, parse_extra_holidays(cfg));
}

Date add_business_days(const Date& start, int days, const AppConfig& cfg) {
    if (days <= 0) return start;
    // Beyond the calendar's last year no day can be judged, and a count that
    // large is a mistake: refuse it instead of walking for minutes.
    const Date last{jp_holidays::LAST_SUPPORTED_YEAR, 12, 31};
    auto refuse = [&] {
        throw BusinessDayRangeError(strfmt("%s から %d 営業日後は暦の範囲（%d 年まで）を超えるため計算できません。",
                                           start.iso().c_str(), days, jp_holidays::LAST_SUPPORTED_YEAR));
    };
    // Every business day is a calendar day, so fewer days left than asked for is out of reach at once.
    if (static_cast<long long>(start.to_days()) + days > last.to_days()) refuse();
    const auto extra = parse_extra_holidays(cfg);
    Date d = start;
    int counted = 0;
    while (counted < days) {
        d = d.add_days(1);
        if (d > last) refuse();
        if (is_business_day_in(d, extra)) ++counted;
    }
    return d;
}

int count_business_days(const Date& start, const Date& end, const AppConfig& cfg) {
    if (end <= start) return 0;
    const auto extra = parse_extra_holidays(cfg);
    int n = 0;
    for (Date d = start.add_days(1); d <= end; d = d.add_days(1))
        if (is_business_day_in(d, extra)) ++n;
    return n;
}

Date calc_initial_eta(const Date& created, const AppConfig& cfg) {
    return add_business_days(created, cfg.sla_business_days, cfg);
}

Date calc_eta_on_unblock(const Date& unblock, const AppConfig& cfg) {
    return add_business_days(unblock, cfg.sla_days_after_unblock, cfg);
}

std::string format_eta(const std::string& eta_mode, const std::optional<Date>& eta_date,
                       const std::optional<int>& eta_relative_days, const std::string& status) {
    if (status == Status::COMPLETED) return "完了済み";
    if (eta_mode == "fixed" && eta_date) return eta_date->iso();
    if (eta_mode == "relative" && eta_relative_days) return "解消後 " + std::to_string(*eta_relative_days) + " 営業日以内";
    return "—";
}

namespace eta_testing {
void reset_calendar_warning() { g_calendar_warned.store(false); }
}  // namespace eta_testing

}  // namespace talvern
