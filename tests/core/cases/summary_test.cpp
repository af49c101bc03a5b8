#include "core/cases/repository.h"

#include "core/cases/repository_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>

using namespace talvern;
using talvern::testing::CaseSpec;
using talvern::testing::make_session;
using talvern::testing::RepoFixture;

namespace {

using Counts = std::map<std::string, std::int64_t>;

Counts zeros() {
    Counts c;
    for (const auto& s : Status::ALL()) c[s] = 0;
    return c;
}

TEST_F(RepoFixture, EmptyDatabaseGivesSevenZeroCounts) {
    for (bool legal : {true, false}) {
        auto counts = SummaryRepo::count_by_status(cfg(), legal);
        EXPECT_EQ(counts.size(), 7u);
        EXPECT_EQ(counts, zeros());
        EXPECT_EQ(SummaryRepo::count_overdue(cfg(), legal), 0);
    }
    EXPECT_EQ(SummaryRepo::count_unread_uploads(cfg()), 0);
    EXPECT_EQ(SummaryRepo::count_approver_returned(cfg()), 0);
}

TEST_F(RepoFixture, CountByStatusFollowsTheListConditions) {
    add_case({.request_id = "a", .status = Status::IN_REVIEW});
    add_case({.request_id = "b", .status = Status::IN_REVIEW, .sensitive = true});
    add_case({.request_id = "c", .status = Status::COMPLETED, .requester = "suzuki"});
    add_case({.request_id = "d", .status = "ON_HOLD"});  // a code this version does not define
    add_case({.request_id = "e", .status = Status::RECEIVED, .requester = "suzuki", .user_id = 8});

    Counts legal = zeros();
    legal[Status::IN_REVIEW] = 2;
    legal[Status::COMPLETED] = 1;
    legal[Status::RECEIVED] = 1;
    legal["ON_HOLD"] = 1;
    EXPECT_EQ(SummaryRepo::count_by_status(cfg(), true), legal);

    Counts plain = legal;
    plain[Status::IN_REVIEW] = 1;
    EXPECT_EQ(SummaryRepo::count_by_status(cfg(), false), plain);

    Counts suzuki = zeros();
    suzuki[Status::COMPLETED] = 1;
    suzuki[Status::RECEIVED] = 1;
    EXPECT_EQ(SummaryRepo::count_by_status(cfg(), false, std::string("suzuki")), suzuki);

    // Every card agrees with the list it filters.
    for (bool is_legal : {true, false}) {
        for (const auto& [status, n] : SummaryRepo::count_by_status(cfg(), is_legal))
            EXPECT_EQ(static_cast<std::int64_t>(RequestRepo::list_all(cfg(), is_legal, status).size()), n) << status;
    }

    // A requester (user 7, no department) sees the cases without an account
    // and none of user 8's.
    set_current_session(make_session(7, {RoleCode::REQUESTER}));
    Counts seen = plain;
    seen[Status::RECEIVED] = 0;
    EXPECT_EQ(SummaryRepo::count_by_status(cfg(), false), seen);
}

TEST_F(RepoFixture, OverdueCountsFixedPastDeadlinesOfOpenCases) {
    const Date today = clock::today();
    add_case({.request_id = "past", .status = Status::IN_REVIEW, .eta_date = today.add_days(-1)});
    add_case({.request_id = "today", .status = Status::IN_REVIEW, .eta_date = today});
    add_case({.request_id = "future", .status = Status::IN_REVIEW, .eta_date = today.add_days(3)});
    add_case({.request_id = "relative", .status = Status::REQUESTER_WAITING, .eta_mode = "relative",
              .eta_date = today.add_days(-10)});
    add_case({.request_id = "done", .status = Status::COMPLETED, .eta_date = today.add_days(-30)});
    add_case({.request_id = "no-date", .status = Status::IN_REVIEW});
    add_case({.request_id = "secret", .status = Status::IN_REVIEW, .sensitive = true, .eta_date = today.add_days(-2)});
    add_case({.request_id = "suzuki", .status = Status::RECEIVED, .requester = "suzuki", .user_id = 8,
              .eta_date = today.add_days(-5)});

    EXPECT_EQ(SummaryRepo::count_overdue(cfg(), true), 3);   // past, secret, suzuki
    EXPECT_EQ(SummaryRepo::count_overdue(cfg(), false), 2);  // the sensitive case only counts for legal
    EXPECT_EQ(SummaryRepo::count_overdue(cfg(), true, std::string("suzuki")), 1);
    EXPECT_EQ(SummaryRepo::count_overdue(cfg(), false, std::string("sato")), 1);

    // The count and the records' own overdue test agree.
    std::int64_t marked = 0;
    for (const auto& r : RequestRepo::list_all(cfg(), true))
        if (r.status != Status::COMPLETED && r.is_overdue()) ++marked;
    EXPECT_EQ(marked, 3);

    set_current_session(make_session(7, {RoleCode::REQUESTER}));
    EXPECT_EQ(SummaryRepo::count_overdue(cfg(), false), 1);

    // A day later, today's deadline is overdue as well.
    clock::set_fixed(DateTime{today.add_days(1), 9, 0, 0, 0});
    clear_current_session();
    EXPECT_EQ(SummaryRepo::count_overdue(cfg(), true), 4);
}

TEST_F(RepoFixture, UnreadUploadsIncludeSensitiveCasesForEverySession) {
    add_case({.request_id = "a", .unread = true});
    add_case({.request_id = "b", .sensitive = true, .user_id = 9, .unread = true});
    add_case({.request_id = "c"});
    set_current_session(make_session(7, {RoleCode::REQUESTER}));
    EXPECT_EQ(SummaryRepo::count_unread_uploads(cfg()), 2);
    with_retry(cfg(), [](Connection& c) { RequestRepo::set_unread_upload(c, "a", false); });
    EXPECT_EQ(SummaryRepo::count_unread_uploads(cfg()), 1);
}

TEST_F(RepoFixture, ApproverReturnsCountOncePerOpenCase) {
    const std::string RFA = Status::READY_FOR_APPROVAL, RW = Status::REQUESTER_WAITING;
    add_case({.request_id = "twice", .status = RW});
    add_history("twice", RFA, RW);
    add_history("twice", RW, Status::IN_REVIEW);
    add_history("twice", RFA, RW);
    add_case({.request_id = "legal-return", .status = RW});
    add_history("legal-return", Status::IN_REVIEW, RW);
    // The legal manager returned it while it waited for the approver.
    add_case({.request_id = "manager-return", .status = RW});
    add_history("manager-return", RFA, RW, std::nullopt, LEGAL_RETURN_COMMENT_PREFIX + "説明可]");
    add_case({.request_id = "then-done", .status = RW, .sensitive = true});
    add_history("then-done", RFA, RW);
    add_case({.request_id = "approved", .status = Status::READY_FOR_APPROVAL});
    add_history("approved", Status::LEGAL_MANAGER_REVIEW, RFA);
    add_case({.request_id = "archived", .status = "ARCHIVED"});  // unknown code, not completed
    add_history("archived", RFA, RW);

    EXPECT_EQ(SummaryRepo::count_approver_returned(cfg()), 3);
    // An approver's count leaves the sensitive case out, as the list does.
    EXPECT_EQ(SummaryRepo::count_approver_returned(cfg(), false), 2);
    with_retry(cfg(), [](Connection& c) { RequestRepo::update_status(c, "then-done", Status::COMPLETED); });
    EXPECT_EQ(SummaryRepo::count_approver_returned(cfg()), 2);
}

// Every statement that reaches SQLite, with its bound values filled in.
std::mutex g_sql_mutex;
std::vector<std::string> g_sql;

int trace_statement(unsigned, void*, void* stmt, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql) {
        std::lock_guard lock(g_sql_mutex);
        g_sql.emplace_back(sql);
        sqlite3_free(sql);
    }
    return 0;
}

int install_trace(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace_statement, nullptr);
    return SQLITE_OK;
}

// The home screens are refreshed all day on tens of thousands of cases: no
// count may read the whole table, and only the count per status may read a
// whole index.
TEST_F(RepoFixture, CountsUseIndexesInsteadOfScanningTables) {
    add_case({.request_id = "a", .status = Status::IN_REVIEW, .eta_date = Date{2026, 4, 1}});
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(install_trace));
    {
        std::lock_guard lock(g_sql_mutex);
        g_sql.clear();
    }
    for (bool legal : {true, false}) {
        SummaryRepo::count_by_status(cfg(), legal);
        SummaryRepo::count_overdue(cfg(), legal);
    }
    SummaryRepo::count_unread_uploads(cfg());
    SummaryRepo::count_approver_returned(cfg());
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(install_trace));

    std::vector<std::string> counts;
    {
        std::lock_guard lock(g_sql_mutex);
        // The overdue count reads its few candidates' deadlines instead of counting.
        for (const auto& s : g_sql)
            if (s.find("COUNT(*)") != std::string::npos || s.find("SELECT eta_mode, eta_date FROM") != std::string::npos)
                counts.push_back(s);
    }
    ASSERT_EQ(counts.size(), 6u);
    readonly(cfg(), [&](Connection& c) {
        for (const auto& sql : counts) {
            SCOPED_TRACE(sql);
            Statement plan = c.prepare("EXPLAIN QUERY PLAN " + sql);
            int steps = 0;
            while (plan.step()) {
                std::string detail = plan.text_or("detail");
                ++steps;
                if (detail.rfind("SCAN", 0) == 0) {
                    // Reading every entry is refused, but for the count per
                    // status, which counts every case by nature: it may read
                    // a whole index that covers it, never the table's rows
                    // (a plain "USING INDEX" scan visits every row as well).
                    EXPECT_NE(detail.find("USING COVERING INDEX"), std::string::npos) << detail;
                    EXPECT_NE(sql.find("GROUP BY status"), std::string::npos) << "a selective count reads everything: "
                                                                              << detail;
                }
            }
            EXPECT_GT(steps, 0);
        }
    });
}

}  // namespace
