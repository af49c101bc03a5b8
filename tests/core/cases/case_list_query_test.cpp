#include "core/cases/case_list_query.h"

#include "core/cases/repository_fixture.h"

#include <gtest/gtest.h>

using namespace talvern;
using talvern::testing::CaseSpec;
using talvern::testing::make_session;
using talvern::testing::RepoFixture;

namespace {

using Ids = std::vector<std::string>;

Ids row_ids(const CaseList& rows) { return rows.request_ids(); }

// Today is 2026-04-15. Cases are listed by their change time, newest first:
// s, a, b, … i.
struct ListFixture : RepoFixture {
    void SetUp() override {
        RepoFixture::SetUp();
        const Date yesterday{2026, 4, 14}, today{2026, 4, 15}, long_ago{2026, 4, 1};
        add_case({.request_id = "s", .status = Status::IN_REVIEW, .sensitive = true, .updated_at = "2026-04-11 09:00:00"});
        add_case({.request_id = "a", .status = Status::RECEIVED, .updated_at = "2026-04-10 09:00:00"});
        add_case({.request_id = "b", .status = Status::IN_REVIEW, .eta_date = yesterday, .updated_at = "2026-04-09 09:00:00"});
        add_case({.request_id = "c", .status = Status::LEGAL_QUESTION, .updated_at = "2026-04-08 09:00:00"});
        add_case({.request_id = "d", .status = Status::REQUESTER_WAITING, .eta_date = long_ago, .unread = true,
                  .updated_at = "2026-04-07 09:00:00"});
        add_case({.request_id = "e", .status = Status::LEGAL_MANAGER_REVIEW, .eta_date = today,
                  .updated_at = "2026-04-06 09:00:00"});
        add_case({.request_id = "f", .status = Status::READY_FOR_APPROVAL, .requester = "suzuki",
                  .updated_at = "2026-04-05 09:00:00"});
        add_case({.request_id = "g", .status = Status::COMPLETED, .eta_date = long_ago, .updated_at = "2026-04-04 09:00:00"});
        add_case({.request_id = "h", .status = Status::COMPLETED, .updated_at = "2026-04-03 09:00:00"});
        add_case({.request_id = "i", .status = Status::REQUESTER_WAITING, .eta_mode = "relative",
                  .updated_at = "2026-04-02 09:00:00"});
        // Sent back by the approver: "i" is still open, "h" was completed since.
        for (const char* rid : {"h", "i"}) add_history(rid, Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
        // An ordinary return to the requester is no approver's send-back.
        add_history("c", Status::IN_REVIEW, Status::REQUESTER_WAITING);
    }
    Ids listed(const std::string& code, bool is_legal, const std::string& mine = "suzuki") {
        return row_ids(list_cases(cfg(), query_for_filter(code, is_legal, mine)));
    }
};

TEST_F(ListFixture, EveryFilterCodeListsItsCasesNewestFirst) {
    const Ids all = {"s", "a", "b", "c", "d", "e", "f", "g", "h", "i"};
    struct Case {
        std::string code;
        Ids legal;
    };
    const Case table[] = {
        {"__ALL__", all},
        {"__ACTIVE__", {"s", "a", "b", "c", "d", "e", "f", "i"}},
        {"__MINE__", {"f"}},
        // "e" is due today, "g" is completed: neither is overdue.
        {"__OVERDUE__", {"b", "d"}},
        {"__UNREAD__", {"d"}},
        {"__REQUESTER_ACTION__", {"c", "d", "i"}},
        {"__LEGAL_WORK__", {"s", "b", "e"}},
        {"__APPROVER_RETURNED__", {"i"}},
        {Status::IN_REVIEW, {"s", "b"}},
        {Status::COMPLETED, {"g", "h"}},
        {"__NO_SUCH_FILTER__", all},
        {"", all},
        {"in_review", all},  // codes are exact
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(listed(c.code, true), c.legal);
        // Without the legal flag the sensitive case is left out, nothing else.
        Ids plain = c.legal;
        plain.erase(std::remove(plain.begin(), plain.end(), "s"), plain.end());
        EXPECT_EQ(listed(c.code, false), plain);
    }
}

TEST_F(ListFixture, MineMatchesTheNameExactly) {
    EXPECT_EQ(listed("__MINE__", true, "sato"), (Ids{"s", "a", "b", "c", "d", "e", "g", "h", "i"}));
    EXPECT_TRUE(listed("__MINE__", true, "Suzuki").empty());
    EXPECT_TRUE(listed("__MINE__", true, "").empty());
}

TEST_F(ListFixture, ListsAgreeWithTheHomeCounts) {
    for (bool legal : {true, false}) {
        SCOPED_TRACE(legal);
        auto counts = SummaryRepo::count_by_status(cfg(), legal);
        for (const auto& s : Status::ALL())
            EXPECT_EQ(static_cast<std::int64_t>(listed(s, legal).size()), counts[s]) << s;
        EXPECT_EQ(static_cast<std::int64_t>(listed("__OVERDUE__", legal).size()), SummaryRepo::count_overdue(cfg(), legal));
    }
    EXPECT_EQ(static_cast<std::int64_t>(listed("__UNREAD__", true).size()), SummaryRepo::count_unread_uploads(cfg()));
    EXPECT_EQ(static_cast<std::int64_t>(listed("__APPROVER_RETURNED__", true).size()),
              SummaryRepo::count_approver_returned(cfg()));
}

TEST_F(RepoFixture, ARequesterSeesOwnDepartmentAndUnownedCasesOnly) {
    add_case({.request_id = "own", .user_id = 7, .updated_at = "2026-04-05 09:00:00"});
    add_case({.request_id = "dept", .user_id = 8, .dept_id = 3, .updated_at = "2026-04-04 09:00:00"});
    add_case({.request_id = "other", .user_id = 9, .dept_id = 4, .updated_at = "2026-04-03 09:00:00"});
    add_case({.request_id = "legacy", .updated_at = "2026-04-02 09:00:00"});
    add_case({.request_id = "own_sensitive", .sensitive = true, .user_id = 7, .updated_at = "2026-04-01 09:00:00"});

    set_current_session(make_session(7, {RoleCode::REQUESTER}, {3}));
    EXPECT_EQ(row_ids(list_cases(cfg(), query_for_filter("__ALL__", false, "sato"))), (Ids{"own", "dept", "legacy"}));
    set_current_session(make_session(7, {RoleCode::REQUESTER}));
    EXPECT_EQ(row_ids(list_cases(cfg(), query_for_filter("__ALL__", false, "sato"))), (Ids{"own", "legacy"}));
    // A session with none of the roles sees nothing; an approver sees every
    // case that is not sensitive.
    set_current_session(make_session(7, {}));
    EXPECT_TRUE(list_cases(cfg(), query_for_filter("__ALL__", true, "sato")).empty());
    set_current_session(make_session(7, {RoleCode::APPROVER}));
    EXPECT_EQ(row_ids(list_cases(cfg(), query_for_filter("__ALL__", false, "sato"))),
              (Ids{"own", "dept", "other", "legacy"}));
}

TEST_F(RepoFixture, ARowCarriesWhatTheListShows) {
    add_case({.request_id = "KQ-2026-000001", .status = Status::REQUESTER_WAITING, .eta_mode = "relative", .unread = true});
    exec("UPDATE requests SET contract_type = 'nda', counterparty = '株式会社サンプル', requester_dept = '営業部', "
         "eta_relative_days = 4, created_at = '2026-03-31 17:45:10', updated_at = '2026-04-02T08:00:00' "
         "WHERE request_id = 'KQ-2026-000001'");
    // A row written by hand: NULL status and mode read as the record's defaults.
    exec("INSERT INTO requests (request_id, eta_date, created_at, updated_at) VALUES ('x', 'soon', '', NULL)");

    auto rows = list_cases(cfg(), query_for_filter("__ALL__", true, ""));
    ASSERT_EQ(rows.size(), 2u);
    const CaseListRow r = rows[0];
    EXPECT_EQ(r.request_id, "KQ-2026-000001");
    EXPECT_EQ(r.title, "件名 KQ-2026-000001");
    EXPECT_EQ(r.contract_type, "nda");
    EXPECT_EQ(r.counterparty, "株式会社サンプル");
    EXPECT_EQ(r.requester_name, "sato");
    EXPECT_EQ(r.requester_dept, "営業部");
    EXPECT_EQ(r.status, Status::REQUESTER_WAITING);
    EXPECT_EQ(r.eta_mode, "relative");
    EXPECT_EQ(r.eta_date, std::nullopt);
    EXPECT_EQ(r.eta_relative_days, 4);
    EXPECT_TRUE(r.has_unread_upload);
    EXPECT_EQ(r.created_on, (Date{2026, 3, 31}));
    EXPECT_EQ(r.updated_at, (DateTime{Date{2026, 4, 2}, 8, 0, 0, 0}));

    const CaseListRow x = rows[1];
    EXPECT_EQ(x.status, Status::RECEIVED);
    EXPECT_EQ(x.eta_mode, "fixed");
    EXPECT_EQ(x.eta_date, std::nullopt);
    EXPECT_EQ(x.created_on, std::nullopt);
    EXPECT_EQ(x.updated_at, std::nullopt);
}

TEST_F(RepoFixture, NewestChangeFirstWhicheverFormTheTimeIsWrittenIn) {
    add_case({.request_id = "broken", .updated_at = "yesterday"});
    add_case({.request_id = "old", .updated_at = "2026-04-01 09:00:00"});
    add_case({.request_id = "t_form", .updated_at = "2026-04-01T10:00:00"});
    add_case({.request_id = "fraction", .updated_at = "2026-04-01T10:00:00.500000"});
    add_case({.request_id = "same_a", .updated_at = "2026-04-02 09:00:00"});
    add_case({.request_id = "same_b", .updated_at = "2026-04-02 09:00:00"});
    // Equal times: the later row first; a time that cannot be read: last.
    EXPECT_EQ(row_ids(list_cases(cfg(), query_for_filter("__ALL__", true, ""))),
              (Ids{"same_b", "same_a", "fraction", "t_form", "old", "broken"}));
    EXPECT_EQ(row_ids(list_cases(cfg(), query_for_filter(Status::RECEIVED, true, ""))),
              (Ids{"same_b", "same_a", "fraction", "t_form", "old", "broken"}));
}

TEST(CaseListRowTest, LampIsRedOnlyForAnOpenOverdueCase) {
    const Date today{2026, 4, 15};
    CaseListRow r;
    r.eta_date = Date{2026, 4, 14};
    for (const auto& s : Status::ALL()) {
        r.status = s;
        EXPECT_EQ(r.lamp_color(today), s == Status::COMPLETED ? Status::color(s) : Status::COLOR_OVERDUE) << s;
    }
    r.status = Status::IN_REVIEW;
    r.eta_date = today;
    EXPECT_EQ(r.lamp_color(today), "green");
    r.eta_date = Date{2026, 4, 1};
    r.eta_mode = "relative";
    EXPECT_EQ(r.lamp_color(today), "green");
}

}  // namespace
