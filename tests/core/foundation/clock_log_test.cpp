#include "core/foundation/cli_options.h"
#include "core/foundation/clock.h"
#include "core/foundation/log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>

using namespace talvern;

namespace {

TEST(DateTimeParsing, DatabaseAndIsoFormsAndGarbage) {
    struct Case {
        const char* text;
        bool ok;
        const char* iso;
    } cases[] = {
        {"2026-03-01 09:05:07", true, "2026-03-01T09:05:07"},
        {"2026-03-01T09:05:07.250000", true, "2026-03-01T09:05:07.250000"},
        {"2026-03-01T09:05:07.5", true, "2026-03-01T09:05:07.500000"},
        {"2026-03-01", true, "2026-03-01T00:00:00"},
        {"2026-02-30 00:00:00", false, ""},
        {"", false, ""},
        {"yesterday", false, ""},
        {"2026-03-01 25:00:00", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto dt = DateTime::parse(c.text);
        ASSERT_EQ(dt.has_value(), c.ok);
        if (dt) {
            EXPECT_EQ(dt->iso(), c.iso);
        }
    }
    EXPECT_EQ(DateTime::parse("2026-03-01 09:05:07")->format_seconds(), "2026-03-01 09:05:07");
}

TEST(Dates, ArithmeticAcrossMonthsAndLeapYears) {
    EXPECT_EQ(Date({2024, 2, 28}).add_days(1).iso(), "2024-02-29");
    EXPECT_EQ(Date({2025, 2, 28}).add_days(1).iso(), "2025-03-01");
    EXPECT_EQ(Date({2026, 12, 31}).add_days(1).iso(), "2027-01-01");
    EXPECT_EQ(Date({2026, 12, 16}).weekday(), 2);  // a Wednesday
    EXPECT_EQ(Date({1970, 1, 1}).to_days(), 0);
    EXPECT_FALSE(Date::parse("2026-13-01"));
    EXPECT_EQ(DateTime::parse("2026-12-31 23:30:00")->add_seconds(3600).format_seconds(), "2027-01-01 00:30:00");
}

TEST(Logging, LineFormat) {
    clock::set_fixed(DateTime{Date{2026, 12, 16}, 9, 8, 7, 45'678});
    std::string line = logging::format_line(LogLevel::Warning, "db", "DB locked");
    clock::clear_fixed();
    EXPECT_EQ(line, "2026-12-16 09:08:07,045 [WARNING] db: DB locked");
}

TEST(Logging, PrintfStyleAndTraceOnNextLine) {
    talvern::testing::LogCapture logs;
    Logger log("repository");
    log.info("件数: %d / %s", 3, "abc");
    log.exception(std::runtime_error("boom"), "失敗");
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] repository: 件数: 3 / abc)")));
    EXPECT_NE(lines[1].find("[ERROR] repository: 失敗\n"), std::string::npos);
    EXPECT_NE(lines[1].find("boom"), std::string::npos);
}

TEST(CommandLine, OptionsAndParserErrors) {
    auto ok = parse_cli("talvern", {"--capture-mode", "--manual-shot", "legal_home"});
    EXPECT_EQ(ok.exit_code, -1);
    EXPECT_TRUE(ok.options.capture_mode);
    EXPECT_EQ(ok.options.manual_shot, "legal_home");

    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* err_fragment;
    } cases[] = {
        {{"--bogus"}, 2, "talvern: error: unrecognized arguments: --bogus"},
        {{"--manual-shot"}, 2, "argument --manual-shot: expected one argument"},
        {{"--manual-shot", "--list-routes"}, 2, "expected one argument"},
        {{"-h"}, 0, ""},
    };
    for (const auto& c : cases) {
        auto r = parse_cli("talvern", c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.err.find(c.err_fragment), std::string::npos) << r.err;
        if (c.exit_code == 2) {
            EXPECT_EQ(r.err.rfind("usage: talvern", 0), 0u);
        }
    }
    EXPECT_NE(parse_cli("talvern", {"-h"}).out.find("利用可能な route 名の一覧を表示して終了"), std::string::npos);
}

}  // namespace
