#include "core/services/eta_calculator.h"

#include "core/services/jp_holidays.h"
#include "core/cases/models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace talvern;
using talvern::testing::LogCapture;

namespace {

Date D(const char* iso) { return *Date::parse(iso); }

const char* kCalendarMissing = "祝日カレンダーが見つかりません";

struct EtaFixture : ::testing::Test {
    AppConfig cfg;
    void SetUp() override {
        jp_holidays::set_available(true);
        eta_testing::reset_calendar_warning();
    }
    void TearDown() override {
        jp_holidays::set_available(true);
        eta_testing::reset_calendar_warning();
    }
};

struct AddCase {
    const char* start;
    int days;
    std::vector<std::string> extra;
    bool calendar;
    const char* expected;
};

class AddBusinessDays : public EtaFixture, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddBusinessDays, LandsOnTheExpectedDay) {
    const AddCase& c = GetParam();
    cfg.extra_holidays = c.extra;
    jp_holidays::set_available(c.calendar);
    EXPECT_EQ(add_business_days(D(c.start), c.days, cfg).iso(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, AddBusinessDays,
    ::testing::Values(
        // Friday and the Saturday after it reach the same Friday.
        AddCase{"2026-01-02", 5, {}, true, "2026-01-09"}, AddCase{"2026-01-03", 5, {}, true, "2026-01-09"},
        AddCase{"2026-01-02", 5, {}, false, "2026-01-09"},
        // Monday 2026-01-05: the following Monday is 成人の日.
        AddCase{"2026-01-05", 5, {}, true, "2026-01-13"}, AddCase{"2026-01-05", 5, {}, false, "2026-01-12"},
        // An extra holiday on a weekday inside the window moves the day; on a Saturday it does not.
        AddCase{"2026-01-02", 5, {"2026-01-07"}, true, "2026-01-13"},
        AddCase{"2026-01-02", 5, {"2026-01-07"}, false, "2026-01-12"},
        AddCase{"2026-01-02", 5, {"2026-01-10"}, true, "2026-01-09"},
        // Zero or negative: the start itself, even a Sunday.
        AddCase{"2026-01-04", 0, {}, true, "2026-01-04"}, AddCase{"2026-01-04", -3, {}, true, "2026-01-04"},
        // Golden Week 2026: 4/29, 5/3-5/6 off.
        AddCase{"2026-04-28", 5, {}, true, "2026-05-11"},
        // Silver Week 2026: 9/21, 9/22 (citizens' holiday), 9/23 off.
        AddCase{"2026-09-18", 1, {}, true, "2026-09-24"},
        // An entry with a time of day counts as its date.
        AddCase{"2026-01-02", 1, {"2026-01-05 09:00"}, true, "2026-01-06"}));

TEST_F(EtaFixture, IsBusinessDayChecksEachSource) {
    cfg.extra_holidays = {"2026-06-10"};
    EXPECT_TRUE(is_business_day(D("2026-06-09"), cfg));
    EXPECT_FALSE(is_business_day(D("2026-06-10"), cfg));  // extra holiday
    EXPECT_FALSE(is_business_day(D("2026-06-13"), cfg));  // Saturday
    EXPECT_FALSE(is_business_day(D("2026-06-14"), cfg));  // Sunday
    EXPECT_FALSE(is_business_day(D("2026-07-20"), cfg));  // 海の日
    EXPECT_FALSE(is_business_day(D("2026-09-22"), cfg));  // 国民の休日
    EXPECT_TRUE(is_business_day(cfg, D("2026-06-09")));
}

TEST_F(EtaFixture, CountBusinessDaysExcludesStartIncludesEnd) {
    struct C {
        const char* start;
        const char* end;
        int expected;
    };
    for (const C& c : {C{"2026-01-09", "2026-01-12", 0},  // Friday → Monday 成人の日
                       C{"2026-01-16", "2026-01-19", 1},  // Friday → ordinary Monday
                       C{"2026-01-16", "2026-01-16", 0}, C{"2026-01-19", "2026-01-16", 0},
                       C{"2026-04-30", "2026-05-07", 2},  // 5/1 and 5/7; Golden Week between
                       C{"2026-01-01", "2026-12-31", 244}})
        EXPECT_EQ(count_business_days(D(c.start), D(c.end), cfg), c.expected) << c.start << "→" << c.end;
}

TEST_F(EtaFixture, DeadlinesUseTheirOwnSetting) {
    cfg.sla_business_days = 5;
    cfg.sla_days_after_unblock = 4;
    EXPECT_EQ(calc_initial_eta(D("2026-01-02"), cfg), D("2026-01-09"));
    EXPECT_EQ(calc_eta_on_unblock(D("2026-01-02"), cfg), D("2026-01-08"));
    cfg.sla_days_after_unblock = 0;
    EXPECT_EQ(calc_eta_on_unblock(D("2026-01-03"), cfg), D("2026-01-03"));
}

TEST_F(EtaFixture, UnreadableExtraHolidayIsSkippedWithAWarning) {
    LogCapture log;
    cfg.extra_holidays = {"12/29", "2026-01-07", "2026-13-01"};
    auto set = parse_extra_holidays(cfg);
    EXPECT_EQ(set, (std::set<Date>{D("2026-01-07")}));
    EXPECT_TRUE(log.contains("extra_holidays のパースに失敗: 12/29", LogLevel::Warning));
    EXPECT_TRUE(log.contains("extra_holidays のパースに失敗: 2026-13-01", LogLevel::Warning));
    EXPECT_FALSE(is_business_day(D("2026-01-07"), cfg));
    EXPECT_EQ(add_business_days(D("2026-01-02"), 5, cfg), D("2026-01-13"));
}

TEST_F(EtaFixture, WithoutTheCalendarOnlyWeekendsAndExtrasCountAndOneWarningIsLogged) {
    LogCapture log;
    jp_holidays::set_available(false);
    cfg.extra_holidays = {"2026-01-13"};
    EXPECT_TRUE(is_business_day(D("2026-01-12"), cfg));    // 成人の日 not known
    EXPECT_FALSE(is_business_day(D("2026-01-13"), cfg));   // extra still applies
    EXPECT_FALSE(is_business_day(D("2026-01-17"), cfg));   // weekend still applies
    EXPECT_EQ(add_business_days(D("2026-01-05"), 5, cfg), D("2026-01-12"));
    EXPECT_EQ(count_business_days(D("2026-01-01"), D("2026-01-31"), cfg), 20);
    EXPECT_EQ(log.count(kCalendarMissing, LogLevel::Warning), 1);
}

TEST_F(EtaFixture, CalendarFailureForOneDateCountsAsNoHoliday) {
    // Beyond the calendar's years the question fails; weekends still count.
    Date far{jp_holidays::LAST_SUPPORTED_YEAR + 1, 1, 1};
    EXPECT_EQ(is_business_day(far, cfg), far.weekday() < 5);
    // Counting business days there is refused, as every count that ends there.
    EXPECT_THROW(add_business_days(far, 1, cfg), BusinessDayRangeError);
}

// A count that cannot end within the calendar's years is refused at once
// instead of walking day by day for minutes (a mistyped setting).
TEST_F(EtaFixture, CountsBeyondTheCalendarAreRefused) {
    const Date last{jp_holidays::LAST_SUPPORTED_YEAR, 12, 31};
    struct C {
        Date start;
        int days;
        bool refused;
    };
    for (const C& c : {C{D("2026-01-05"), 100000000, true}, C{D("2026-01-05"), 3000000, true},
                       C{last.add_days(-10), 5, false}, C{last.add_days(-3), 3, true} /* Sat 28th: only the 30th and 31st remain */,
                       C{last, 1, true},
                       C{D("2026-01-05"), 365, false}}) {
        SCOPED_TRACE(c.start.iso() + " + " + std::to_string(c.days));
        if (!c.refused) {
            EXPECT_LE(add_business_days(c.start, c.days, cfg), last);
            continue;
        }
        try {
            add_business_days(c.start, c.days, cfg);
            ADD_FAILURE() << "not refused";
        } catch (const BusinessDayRangeError& e) {
            EXPECT_EQ(e.what(), c.start.iso() + " から " + std::to_string(c.days) +
                                    " 営業日後は暦の範囲（2999 年まで）を超えるため計算できません。");
        }
    }
}

TEST(FormatEta, FirstMatchingRuleWins) {
    struct C {
        std::string mode;
        std::optional<Date> date;
        std::optional<int> days;
        std::string status;
        std::string expected;
    };
    const std::vector<C> cases = {
        {"relative", std::nullopt, 4, Status::COMPLETED, "完了済み"},
        {"fixed", D("2026-01-09"), std::nullopt, Status::COMPLETED, "完了済み"},
        {"fixed", D("2026-01-09"), std::nullopt, Status::IN_REVIEW, "2026-01-09"},
        {"relative", std::nullopt, 4, Status::REQUESTER_WAITING, "解消後 4 営業日以内"},
        {"relative", D("2026-01-09"), std::nullopt, Status::REQUESTER_WAITING, "—"},
        {"fixed", std::nullopt, 4, Status::IN_REVIEW, "—"},
        {"", D("2026-01-09"), 4, Status::RECEIVED, "—"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_eta(c.mode, c.date, c.days, c.status), c.expected) << c.mode;
}

}  // namespace
