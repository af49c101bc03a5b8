#include "core/services/jp_holidays.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace talvern::jp_holidays {

namespace {

std::atomic<bool> g_available{true};

constexpr double PI = 3.14159265358979323846;
double rad(double deg) { return deg * PI / 180.0; }

// ΔT = TT − UT in seconds (Espenak & Meeus polynomials). At most about a
// minute in the years that matter; it only tips an equinox that falls within
// a minute of midnight.
double delta_t_seconds(double y) {
    if (y < 1961) {
        double t = y - 1950;
        return 29.07 + 0.407 * t - t * t / 233 + t * t * t / 2547;
    }
    if (y < 1986) {
        double t = y - 1975;
        return 45.45 + 1.067 * t - t * t / 260 - t * t * t / 718;
    }
    if (y < 2005) {
        double t = y - 2000;
        return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * t * t * t + 0.000651814 * std::pow(t, 4) +
               0.00002373599 * std::pow(t, 5);
    }
    if (y < 2050) {
        double t = y - 2000;
        return 62.92 + 0.32217 * t + 0.005589 * t * t;
    }
    double u = (y - 1820) / 100;
    if (y < 2150) return -20 + 32 * u * u - 0.5628 * (2150 - y);
    return -20 + 32 * u * u;
}

// Julian Ephemeris Day of the equinox (Meeus, Astronomical Algorithms,
// chapter 27; within a minute of the exact instant for 1000–3000).
double equinox_jde(int year, bool september) {
    const double Y = (year - 2000) / 1000.0;
    const double jde0 =
        september ? 2451810.21715 + 365242.01767 * Y - 0.11575 * Y * Y + 0.00337 * Y * Y * Y + 0.00078 * Y * Y * Y * Y
                  : 2451623.80984 + 365242.37404 * Y + 0.05169 * Y * Y - 0.00411 * Y * Y * Y - 0.00057 * Y * Y * Y * Y;
    const double T = (jde0 - 2451545.0) / 36525.0;
    const double W = 35999.373 * T - 2.47;
    const double dl = 1 + 0.0334 * std::cos(rad(W)) + 0.0007 * std::cos(rad(2 * W));
    static const double terms[24][3] = {
        {485, 324.96, 1934.136}, {203, 337.23, 32964.467}, {199, 342.08, 20.186},   {182, 27.85, 445267.112},
        {156, 73.14, 45036.886}, {136, 171.52, 22518.443}, {77, 222.54, 65928.934}, {74, 296.72, 3034.906},
        {70, 243.58, 9037.513},  {58, 119.81, 33718.147},  {52, 297.17, 150.678},   {50, 21.02, 2281.226},
        {45, 247.54, 29929.562}, {44, 325.15, 31555.956},  {29, 60.93, 4443.417},   {18, 155.12, 67555.328},
        {17, 288.79, 4562.452},  {16, 198.04, 62894.029},  {14, 199.76, 31436.921}, {12, 95.39, 14577.848},
        {12, 287.11, 31931.756}, {12, 320.81, 34777.259},  {9, 227.73, 1222.114},   {8, 15.45, 16859.074},
    };
    double s = 0;
    for (const auto& t : terms) s += t[0] * std::cos(rad(t[1] + t[2] * T));
    return jde0 + 0.00001 * s / dl;
}

// The calendar day in Japan Standard Time (UTC+9) of an instant in TT.
Date jst_day(double jde, int year) {
    const double jd_ut = jde - delta_t_seconds(year + 0.5) / 86400.0;
    const double days_since_epoch = jd_ut - 2440587.5 + 9.0 / 24.0;  // JD 2440587.5 = 1970-01-01 00:00 UT
    return Date::from_days(static_cast<long>(std::floor(days_since_epoch)));
}

Date nth_monday(int year, int month, int n) {
    Date first{year, month, 1};
    int offset = (7 - first.weekday()) % 7;  // weekday 0 is Monday
    return first.add_days(offset + 7 * (n - 1));
}

bool is_sunday(const Date& d) { return d.weekday() == 6; }

// Rules come into force on these days.
const Date SUBSTITUTE_FROM{1973, 4, 12};
const Date CITIZENS_FROM{1985, 12, 27};
const int RULES_2007 = 2007;  // wider substitute rule, narrower citizens' exclusion

using DayMap = std::map<Date, std::string>;

// The days the act (and the special laws for single days) name, before
// substitute and citizens' holidays.
DayMap named_days(int year) {
    DayMap m;
    if (year < 1949) return m;
    auto add = [&](int month, int day, const char* name) { m[Date{year, month, day}] = name; };
    auto add_date = [&](const Date& d, const char* name) { m[d] = name; };

    add(1, 1, "元日");
    if (year >= 2000)
        add_date(nth_monday(year, 1, 2), "成人の日");
    else
        add(1, 15, "成人の日");
    if (year >= 1967) add(2, 11, "建国記念の日");
    if (year >= 2020) add(2, 23, "天皇誕生日");
    add_date(vernal_equinox_day(year), "春分の日");
    if (year <= 1988)
        add(4, 29, "天皇誕生日");
    else if (year <= 2006)
        add(4, 29, "みどりの日");
    else
        add(4, 29, "昭和の日");
    add(5, 3, "憲法記念日");
    if (year >= 2007) add(5, 4, "みどりの日");
    add(5, 5, "こどもの日");

    // Marine Day, Mountain Day and Sports Day moved for the Tokyo Games.
    if (year == 2020) {
        add(7, 23, "海の日");
        add(7, 24, "スポーツの日");
        add(8, 10, "山の日");
    } else if (year == 2021) {
        add(7, 22, "海の日");
        add(7, 23, "スポーツの日");
        add(8, 8, "山の日");
    } else {
        if (year >= 2003)
            add_date(nth_monday(year, 7, 3), "海の日");
        else if (year >= 1996)
            add(7, 20, "海の日");
        if (year >= 2016) add(8, 11, "山の日");
        if (year >= 2020)
            add_date(nth_monday(year, 10, 2), "スポーツの日");
        else if (year >= 2000)
            add_date(nth_monday(year, 10, 2), "体育の日");
        else if (year >= 1966)
            add(10, 10, "体育の日");
    }
    if (year >= 2003)
        add_date(nth_monday(year, 9, 3), "敬老の日");
    else if (year >= 1966)
        add(9, 15, "敬老の日");
    add_date(autumnal_equinox_day(year), "秋分の日");
    add(11, 3, "文化の日");
    add(11, 23, "勤労感謝の日");
    if (year >= 1989 && year <= 2018) add(12, 23, "天皇誕生日");

    // Single days declared holidays by special laws.
    switch (year) {
        case 1959: add(4, 10, "皇太子明仁親王の結婚の儀"); break;
        case 1989: add(2, 24, "昭和天皇の大喪の礼"); break;
        case 1990: add(11, 12, "即位礼正殿の儀"); break;
        case 1993: add(6, 9, "皇太子徳仁親王の結婚の儀"); break;
        case 2019:
            add(5, 1, "天皇の即位の日");
            add(10, 22, "即位礼正殿の儀");
            break;
        default: break;
    }
    return m;
}

DayMap compute_year(int year) {
    // Neighbouring years matter at the edges (a Sunday 31 December needs the
    // next year's 1 January to be known, and the reverse), so work on three.
    DayMap named;
    for (int y = year - 1; y <= year + 1; ++y) {
        DayMap part = named_days(y);
        named.insert(part.begin(), part.end());
    }
    DayMap all = named;

    // Substitute holidays: a named day on a Sunday gives a day off after it.
    DayMap substitutes;
    for (const auto& [day, name] : named) {
        if (!is_sunday(day) || day < SUBSTITUTE_FROM) continue;
        Date next = day.add_days(1);
        if (day.year >= RULES_2007) {
            // The first following day that is not itself a named day.
            while (named.count(next)) next = next.add_days(1);
        } else if (named.count(next)) {
            continue;
        }
        substitutes[next] = "振替休日";
    }
    all.insert(substitutes.begin(), substitutes.end());

    // Citizens' holiday: an ordinary day between two named days. Until 2006 a
    // Sunday or a substitute holiday did not become one.
    for (const auto& [day, name] : named) {
        Date mid = day.add_days(1);
        if (mid < CITIZENS_FROM || named.count(mid) || !named.count(mid.add_days(1))) continue;
        if (substitutes.count(mid)) continue;  // already a day off under its own name
        if (mid.year < RULES_2007 && is_sunday(mid)) continue;
        all[mid] = "国民の休日";
    }

    DayMap out;
    for (auto& [day, name] : all)
        if (day.year == year) out.emplace(day, std::move(name));
    return out;
}

std::mutex g_cache_mutex;
std::map<int, DayMap> g_cache;

const DayMap& year_map(int year) {
    std::lock_guard lock(g_cache_mutex);
    auto it = g_cache.find(year);
    if (it == g_cache.end()) it = g_cache.emplace(year, compute_year(year)).first;
    return it->second;
}

void check_answerable(const Date& date) {
    if (!g_available.load()) throw CalendarError("祝日カレンダーは利用できません。");
    if (!date.valid()) throw CalendarError("不正な日付です: " + date.iso());
    if (date.year > LAST_SUPPORTED_YEAR) throw CalendarError("祝日カレンダーの対象外の年です: " + date.iso());
}

}  // namespace

Date vernal_equinox_day(int year) { return jst_day(equinox_jde(year, false), year); }
Date autumnal_equinox_day(int year) { return jst_day(equinox_jde(year, true), year); }

std::optional<std::string> holiday_name(const Date& date) {
    check_answerable(date);
    const DayMap& m = year_map(date.year);
    auto it = m.find(date);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

bool is_holiday(const Date& date) { return holiday_name(date).has_value(); }

std::vector<Holiday> holidays_of_year(int year) {
    check_answerable(Date{year, 1, 1});
    std::vector<Holiday> out;
    for (const auto& [day, name] : year_map(year)) out.push_back({day, name});
    return out;
}

bool available() { return g_available.load(); }
void set_available(bool on) { g_available.store(on); }

}  // namespace talvern::jp_holidays
