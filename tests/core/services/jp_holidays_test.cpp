/*
 * Checks the Japanese holiday calendar against published dates, whole published years and the
 * equinox approximation formula, and checks structural rules over 1970 to 2100. Single dates go
 * through holiday_name and is_holiday, and whole years go through holidays_of_year. The last tests
 * switch the calendar off with the global set_available flag and feed it impossible or unsupported
 * dates, expecting CalendarError. That flag is shared by every test in the process, so the test
 * that clears it turns it back on before it ends.
 */
#include "core/services/jp_holidays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace talvern;
namespace jh = talvern::jp_holidays;

namespace {

// Dereferences the parsed result without a check, so it only suits the well-formed ISO literals
// used in this file.
Date D(const char* iso) { return *Date::parse(iso); }

// One expectation per date: a name means the day must be that holiday, and nullptr means the day
// must not be a holiday at all.
struct Known {
    const char* date;
    const char* name;  // nullptr: an ordinary day
};

// Published holiday dates, with the days where a rule changed or a special law applied.
const Known kKnown[] = {
    {"1970-01-15", "成人の日"},
    {"1970-03-21", "春分の日"},
    {"1970-04-29", "天皇誕生日"},
    {"1970-09-23", "秋分の日"},
    {"1970-10-10", "体育の日"},
    {"1973-02-12", nullptr},  // Sunday 11 Feb, before substitute days existed
    {"1973-04-30", "振替休日"},  // the first substitute day
    {"1979-09-24", "秋分の日"},
    {"1979-09-23", nullptr},
    {"1984-09-24", "振替休日"},
    {"1986-05-04", nullptr},  // a Sunday never became a citizens' holiday before 2007
    {"1987-05-04", "振替休日"},
    {"1988-05-04", "国民の休日"},
    {"1989-02-24", "昭和天皇の大喪の礼"},
    {"1989-04-29", "みどりの日"},
    {"1989-12-23", "天皇誕生日"},
    {"1990-11-12", "即位礼正殿の儀"},
    {"1993-06-09", "皇太子徳仁親王の結婚の儀"},
    {"1995-07-20", nullptr},
    {"1996-07-20", "海の日"},
    {"1999-01-15", "成人の日"},
    {"1999-10-11", "振替休日"},
    {"2000-01-10", "成人の日"},
    {"2000-01-15", nullptr},
    {"2000-10-09", "体育の日"},
    {"2002-07-20", "海の日"},
    {"2003-07-21", "海の日"},
    {"2003-09-15", "敬老の日"},
    {"2005-05-04", "国民の休日"},
    {"2006-05-04", "国民の休日"},
    {"2007-04-29", "昭和の日"},
    {"2007-04-30", "振替休日"},
    {"2007-05-04", "みどりの日"},
    {"2008-05-06", "振替休日"},  // Sunday 4 May: the next day that is no holiday
    {"2009-09-22", "国民の休日"},
    {"2012-09-22", "秋分の日"},
    {"2015-09-22", "国民の休日"},
    {"2016-08-11", "山の日"},
    {"2015-08-11", nullptr},
    {"2017-01-02", "振替休日"},
    {"2018-12-23", "天皇誕生日"},
    {"2018-12-24", "振替休日"},
    {"2019-04-30", "国民の休日"},
    {"2019-05-01", "天皇の即位の日"},
    {"2019-05-02", "国民の休日"},
    {"2019-05-06", "振替休日"},
    {"2019-10-22", "即位礼正殿の儀"},
    {"2019-12-23", nullptr},
    {"2020-02-23", "天皇誕生日"},
    {"2020-02-24", "振替休日"},
    {"2020-07-20", nullptr},
    {"2020-07-23", "海の日"},
    {"2020-07-24", "スポーツの日"},
    {"2020-08-10", "山の日"},
    {"2020-08-11", nullptr},
    {"2020-10-12", nullptr},
    {"2021-07-19", nullptr},
    {"2021-07-22", "海の日"},
    {"2021-07-23", "スポーツの日"},
    {"2021-08-08", "山の日"},
    {"2021-08-09", "振替休日"},
    {"2021-10-11", nullptr},
    {"2022-10-10", "スポーツの日"},
    {"2023-01-02", "振替休日"},
    {"2023-03-21", "春分の日"},
    {"2024-03-20", "春分の日"},
    {"2024-09-22", "秋分の日"},
    {"2024-09-23", "振替休日"},
    {"2025-02-24", "振替休日"},
    {"2025-11-24", "振替休日"},
    {"2026-01-12", "成人の日"},
    {"2026-01-02", nullptr},
    {"2026-05-06", "振替休日"},
    {"2026-09-22", "国民の休日"},
    {"2032-09-21", "国民の休日"},
    {"2037-09-22", "国民の休日"},
    {"2043-09-22", "国民の休日"},
    {"2049-09-21", "国民の休日"},
    {"2050-03-20", "春分の日"},
    {"2050-09-23", "秋分の日"},
    {"1948-01-01", nullptr},  // before the act
};

class KnownDays : public ::testing::TestWithParam<Known> {};

// For an expected holiday, both the name and is_holiday are checked so the two entry points cannot
// disagree. For an ordinary day, the failure message also prints whatever name came back.
TEST_P(KnownDays, NameMatchesThePublishedCalendar) {
    const Known& k = GetParam();
    auto name = jh::holiday_name(D(k.date));
    if (k.name) {
        ASSERT_TRUE(name.has_value()) << k.date;
        EXPECT_EQ(*name, k.name) << k.date;
        EXPECT_TRUE(jh::is_holiday(D(k.date)));
    } else {
        EXPECT_FALSE(name.has_value()) << k.date << " " << name.value_or("");
    }
}

// Instantiates one test per kKnown entry, so a failing date is reported on its own instead of
// stopping the rest.
INSTANTIATE_TEST_SUITE_P(Calendar, KnownDays, ::testing::ValuesIn(kKnown));

using YearList = std::vector<std::pair<std::string, std::string>>;

// Reduces a year to (MM-DD, name) pairs: substr(5) drops the "YYYY-" prefix of the ISO form, so
// the expected lists need not repeat the year.
YearList year_list(int year) {
    YearList out;
    for (const auto& h : jh::holidays_of_year(year)) out.emplace_back(h.date.iso().substr(5), h.name);
    return out;
}

// Whole years: nothing missing and nothing extra.
TEST(HolidayYears, CompleteYearsMatchThePublishedLists) {
    // Each list must equal the computed year exactly, in order, so an extra holiday fails the test
    // just as a missing one does.
    const std::vector<std::pair<int, YearList>> years = {
        {1970,
         {{"01-01", "元日"}, {"01-15", "成人の日"}, {"02-11", "建国記念の日"}, {"03-21", "春分の日"},
          {"04-29", "天皇誕生日"}, {"05-03", "憲法記念日"}, {"05-05", "こどもの日"}, {"09-15", "敬老の日"},
          {"09-23", "秋分の日"}, {"10-10", "体育の日"}, {"11-03", "文化の日"}, {"11-23", "勤労感謝の日"}}},
        {2019,
         {{"01-01", "元日"}, {"01-14", "成人の日"}, {"02-11", "建国記念の日"}, {"03-21", "春分の日"},
          {"04-29", "昭和の日"}, {"04-30", "国民の休日"}, {"05-01", "天皇の即位の日"}, {"05-02", "国民の休日"},
          {"05-03", "憲法記念日"}, {"05-04", "みどりの日"}, {"05-05", "こどもの日"}, {"05-06", "振替休日"},
          {"07-15", "海の日"}, {"08-11", "山の日"}, {"08-12", "振替休日"}, {"09-16", "敬老の日"},
          {"09-23", "秋分の日"}, {"10-14", "体育の日"}, {"10-22", "即位礼正殿の儀"}, {"11-03", "文化の日"},
          {"11-04", "振替休日"}, {"11-23", "勤労感謝の日"}}},
        {2020,
         {{"01-01", "元日"}, {"01-13", "成人の日"}, {"02-11", "建国記念の日"}, {"02-23", "天皇誕生日"},
          {"02-24", "振替休日"}, {"03-20", "春分の日"}, {"04-29", "昭和の日"}, {"05-03", "憲法記念日"},
          {"05-04", "みどりの日"}, {"05-05", "こどもの日"}, {"05-06", "振替休日"}, {"07-23", "海の日"},
          {"07-24", "スポーツの日"}, {"08-10", "山の日"}, {"09-21", "敬老の日"}, {"09-22", "秋分の日"},
          {"11-03", "文化の日"}, {"11-23", "勤労感謝の日"}}},
        {2021,
         {{"01-01", "元日"}, {"01-11", "成人の日"}, {"02-11", "建国記念の日"}, {"02-23", "天皇誕生日"},
          {"03-20", "春分の日"}, {"04-29", "昭和の日"}, {"05-03", "憲法記念日"}, {"05-04", "みどりの日"},
          {"05-05", "こどもの日"}, {"07-22", "海の日"}, {"07-23", "スポーツの日"}, {"08-08", "山の日"},
          {"08-09", "振替休日"}, {"09-20", "敬老の日"}, {"09-23", "秋分の日"}, {"11-03", "文化の日"},
          {"11-23", "勤労感謝の日"}}},
        {2026,
         {{"01-01", "元日"}, {"01-12", "成人の日"}, {"02-11", "建国記念の日"}, {"02-23", "天皇誕生日"},
          {"03-20", "春分の日"}, {"04-29", "昭和の日"}, {"05-03", "憲法記念日"}, {"05-04", "みどりの日"},
          {"05-05", "こどもの日"}, {"05-06", "振替休日"}, {"07-20", "海の日"}, {"08-11", "山の日"},
          {"09-21", "敬老の日"}, {"09-22", "国民の休日"}, {"09-23", "秋分の日"}, {"10-12", "スポーツの日"},
          {"11-03", "文化の日"}, {"11-23", "勤労感謝の日"}}},
    };
    for (const auto& [year, expected] : years) EXPECT_EQ(year_list(year), expected) << year;
}

// The equinox days from the sun's position must agree with the approximation
// formula behind the published calendars over the range it is used for. (From
// 2100 on that formula drifts; the astronomical day is the one to trust.)
int formula_day(int year, bool september) {
    double base;
    int leap_base = year <= 1979 ? 1983 : 1980;
    if (year <= 1979)
        base = september ? 23.2588 : 20.8357;
    else
        base = september ? 23.2488 : 20.8431;
    // Base day plus the yearly drift, truncated, minus the leap-day correction. For 2026 March:
    // 20.8431 + 0.242194*46 = 31.98 gives 31, and 46/4 = 11, so the result is 20, matching
    // 2026-03-20. For 1970 the base year is 1983: 20.8357 - 2.42194 = 18.41 gives 18, and -13/4
    // truncates to -3, so the result is 21.
    return static_cast<int>(base + 0.242194 * (year - 1980)) - (year - leap_base) / 4;
}

// Walks every year from 1949 to 2099 and compares both equinoxes with formula_day, so the vernal
// day is checked in March and the autumnal day in September.
TEST(Equinox, AgreesWithTheApproximationFormula1949To2099) {
    for (int year = 1949; year <= 2099; ++year) {
        EXPECT_EQ(jh::vernal_equinox_day(year), (Date{year, 3, formula_day(year, false)})) << year;
        EXPECT_EQ(jh::autumnal_equinox_day(year), (Date{year, 9, formula_day(year, true)})) << year;
    }
}

TEST(HolidayYears, EveryYearHoldsItsFixedDaysAndNoSundaySubstitute) {
    // Structural checks over the whole range, including the years after the
    // published lists: no substitute day on a weekend, no holiday left
    // without a name, each year sorted.
    for (int year = 1970; year <= 2100; ++year) {
        auto list = jh::holidays_of_year(year);
        // Every year must have at least 1 January, and front() on an empty list would be
        // undefined, so the test stops here instead.
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front().date, (Date{year, 1, 1}));
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_FALSE(list[i].name.empty());
            if (i) {
                // A strict less-than also rules out the same date appearing twice.
                EXPECT_LT(list[i - 1].date, list[i].date);
            }
            if (list[i].name == "振替休日") {
                EXPECT_NE(list[i].date.weekday(), 6) << list[i].date.iso();
                // A substitute day must follow a holiday, either the holiday it replaces or, as
                // with 2008-05-06, an earlier day of a run of holidays.
                EXPECT_TRUE(jh::is_holiday(list[i].date.add_days(-1))) << list[i].date.iso();
            }
        }
    }
}

// The availability flag is global: it must be set back to true before the remaining checks, or
// later tests in the process would throw.
TEST(HolidayCalendar, SwitchedOffOrOutOfRangeRefusesToAnswer) {
    jh::set_available(false);
    EXPECT_FALSE(jh::available());
    EXPECT_THROW(jh::is_holiday(D("2026-01-01")), jh::CalendarError);
    jh::set_available(true);
    EXPECT_TRUE(jh::is_holiday(D("2026-01-01")));
    // 30 February does not exist, so the date is refused instead of being answered as an ordinary
    // day.
    EXPECT_THROW(jh::is_holiday(Date{2026, 2, 30}), jh::CalendarError);
    EXPECT_THROW(jh::is_holiday(Date{jh::LAST_SUPPORTED_YEAR + 1, 1, 1}), jh::CalendarError);
    // The last supported year still answers, while the year after it (the line above) throws.
    EXPECT_TRUE(jh::is_holiday(Date{jh::LAST_SUPPORTED_YEAR, 1, 1}));
}

// A Sunday on 1 January gives a substitute on 2 January. A Saturday 1 January gives none, so
// 2022-01-03 must be an ordinary day.
TEST(HolidayCalendar, YearBoundarySubstituteUsesTheNextYear) {
    // 2017-01-01 was a Sunday; 2022-01-01 a Saturday (no substitute).
    EXPECT_EQ(jh::holiday_name(D("2017-01-02")).value_or(""), "振替休日");
    EXPECT_FALSE(jh::is_holiday(D("2022-01-03")));
}

}  // namespace
