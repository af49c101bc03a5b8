/*
 * Drives the case repositories against a migrated temporary database. It covers request-id
 * formatting and the per-year sequence, the row-record round trip and lenient reading of stored
 * time text, and reading an older schema. It then checks list filters and session visibility,
 * status and deadline updates, the ringi-background permission, checklist items, file version
 * numbering, and return-note and history validation with their latest-value maps. Many
 * expectations lean on the fixture's pinned clock and on with_retry rolling the whole transaction
 * back when its lambda throws.
 */
#include "core/cases/repository.h"

#include "core/cases/repository_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace talvern;
using talvern::testing::CaseSpec;
using talvern::testing::LogCapture;
using talvern::testing::make_session;
using talvern::testing::RepoFixture;
using talvern::testing::TempSite;

namespace {

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------- sequence

TEST(RequestIdFormat, PadsToSixDigitsAndGrowsBeyond) {
    // Numbers are zero-padded to six digits but never cut, so 1000000 keeps all seven. Prefix and
    // year are copied verbatim.
    EXPECT_EQ(SequenceRepo::format_id("KQ", 2026, 1), "KQ-2026-000001");
    EXPECT_EQ(SequenceRepo::format_id("KQ", 2026, 123), "KQ-2026-000123");
    EXPECT_EQ(SequenceRepo::format_id("KQ", 2026, 1000000), "KQ-2026-1000000");
    EXPECT_EQ(SequenceRepo::format_id("LEGAL", 2027, 999999), "LEGAL-2027-999999");
}

// draw commits one next_id per transaction. last_seq reads the year's counter as text, or nullopt
// when the year has no row; the CAST is there because text_of binds its argument as text.
struct SequenceTest : RepoFixture {
    std::string draw(int year, const std::string& prefix = "KQ") {
        return with_retry(cfg(), [&](Connection& c) { return SequenceRepo::next_id(c, year, prefix); });
    }
    std::optional<std::string> last_seq(int year) {
        return text_of("SELECT CAST(last_seq AS TEXT) FROM request_sequences WHERE year = CAST(? AS INTEGER)",
                       std::to_string(year));
    }
};

TEST_F(SequenceTest, CountsPerYearAndKeepsCountingAcrossPrefixChange) {
    EXPECT_EQ(draw(2026), "KQ-2026-000001");
    EXPECT_EQ(draw(2026), "KQ-2026-000002");
    EXPECT_EQ(draw(2027), "KQ-2027-000001");  // a new year starts at 1 ...
    EXPECT_EQ(last_seq(2026), "2");           // ... and leaves the old year's row alone
    // The counter is kept per year only, so switching prefix continues from 2 to 3.
    EXPECT_EQ(draw(2026, "HQ"), "HQ-2026-000003");
}

// The error still reaches the caller, and the counter update made in the same transaction is
// rolled back. The counter therefore stays at 1 and the next draw hands out 2 again.
TEST_F(SequenceTest, FailingRegistrationGivesTheNumberBack) {
    draw(2026);
    EXPECT_THROW(with_retry(cfg(),
                            [&](Connection& c) {
                                EXPECT_EQ(SequenceRepo::next_id(c, 2026, "KQ"), "KQ-2026-000002");
                                throw std::runtime_error("file copy failed");
                            }),
                 std::runtime_error);
    EXPECT_EQ(last_seq(2026), "1");
    // The first number of a year is given back just the same.
    EXPECT_THROW(with_retry(cfg(),
                            [&](Connection& c) {
                                SequenceRepo::next_id(c, 2030, "KQ");
                                throw std::runtime_error("file copy failed");
                            }),
                 std::runtime_error);
    // A year's first draw that fails leaves no counter row behind at all.
    EXPECT_EQ(last_seq(2030), std::nullopt);
    EXPECT_EQ(draw(2026), "KQ-2026-000002");
}

// ---------------------------------------------------------- row <-> record

TEST_F(RepoFixture, RequestRoundTripStoresCanonicalForms) {
    Request r;
    r.request_id = "KQ-2026-000001";
    r.title = "業務委託契約";
    r.contract_type = "outsource_contract";
    r.counterparty = "株式会社サンプル";
    r.requester_name = "sato";
    r.requester_dept = "営業一部";
    r.status = Status::LEGAL_QUESTION;
    r.eta_mode = "relative";
    r.eta_date = Date{2026, 4, 20};
    r.eta_relative_days = 3;
    r.bottleneck_start = DateTime{Date{2026, 4, 10}, 9, 5, 7, 120000};
    r.external_deadline = Date{2026, 5, 1};
    r.is_sensitive = true;
    r.has_dpa = true;
    r.has_unread_upload = false;
    r.folder_path = "/share/KQ-2026-000001";
    r.note = "急ぎ";
    with_retry(cfg(), [&](Connection& c) { RequestRepo::insert(c, r); });

    auto got = RequestRepo::get_by_request_id(cfg(), r.request_id);
    ASSERT_TRUE(got);
    EXPECT_GT(got->id, 0);
    EXPECT_EQ(got->title, r.title);
    EXPECT_EQ(got->counterparty, r.counterparty);
    EXPECT_EQ(got->requester_dept, r.requester_dept);
    EXPECT_EQ(got->status, r.status);
    EXPECT_EQ(got->eta_mode, "relative");
    EXPECT_EQ(got->eta_date, r.eta_date);
    EXPECT_EQ(got->eta_relative_days, 3);
    EXPECT_EQ(got->bottleneck_start, r.bottleneck_start);
    EXPECT_EQ(got->external_deadline, r.external_deadline);
    EXPECT_TRUE(got->is_sensitive);
    EXPECT_TRUE(got->has_dpa);
    EXPECT_FALSE(got->has_unread_upload);
    EXPECT_EQ(got->unread_cleared_at, std::nullopt);
    EXPECT_EQ(got->folder_path, r.folder_path);
    EXPECT_EQ(got->note, r.note);
    EXPECT_EQ(got->ringi_background, "");
    EXPECT_TRUE(got->created_at.has_value());
    EXPECT_TRUE(got->updated_at.has_value());

    // Raw storage forms: the date as YYYY-MM-DD, and times in ISO form with a "T" and six fraction
    // digits (120000 microseconds become ".120000"). Booleans are stored as 1, and an unset
    // cleared time stays NULL.
    const std::string q = "SELECT eta_date || '|' || bottleneck_start || '|' || is_sensitive || '|' || "
                          "coalesce(unread_cleared_at, 'NULL') FROM requests WHERE request_id = ?";
    EXPECT_EQ(text_of(q, r.request_id), "2026-04-20|2026-04-10T09:05:07.120000|1|NULL");
    // An unknown id yields nullopt rather than an empty record.
    EXPECT_EQ(RequestRepo::get_by_request_id(cfg(), "KQ-2026-999999"), std::nullopt);
}

// The same text goes into two time columns and two date columns. A space or "T" separator both
// parse, and a ".5" fraction becomes 500000 microseconds. An invalid time such as hour 24 or a
// non-digit drops the DateTime but keeps the date for date columns. A bare date reads as midnight.
// Empty text, a word, or an impossible day give nothing for either kind of column.
TEST_F(RepoFixture, ReadsStoredTimeFormsLeniently) {
    struct Case {
        const char* stored;
        std::optional<DateTime> as_time;
        std::optional<Date> as_date;
    };
    const Case cases[] = {
        {"2026-03-01 10:20:30", DateTime{Date{2026, 3, 1}, 10, 20, 30, 0}, Date{2026, 3, 1}},
        {"2026-03-01T10:20:30", DateTime{Date{2026, 3, 1}, 10, 20, 30, 0}, Date{2026, 3, 1}},
        {"2026-03-01T10:20:30.5", DateTime{Date{2026, 3, 1}, 10, 20, 30, 500000}, Date{2026, 3, 1}},
        {"2026-03-01 24:00:00", std::nullopt, Date{2026, 3, 1}},
        {"2026-03-01 10:2x:30", std::nullopt, Date{2026, 3, 1}},
        {"2026-03-01", DateTime{Date{2026, 3, 1}, 0, 0, 0, 0}, Date{2026, 3, 1}},
        {"", std::nullopt, std::nullopt},
        {"soon", std::nullopt, std::nullopt},
        {"2026-02-30", std::nullopt, std::nullopt},
    };
    add_case({.request_id = "KQ-2026-000001"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The UPDATE has no WHERE clause, which is fine because the case added just before is the
        // only row.
        exec("UPDATE requests SET bottleneck_start = ?, unread_cleared_at = ?, eta_date = ?, external_deadline = ?",
             c.stored, c.stored, c.stored, c.stored);
        auto r = RequestRepo::get_by_request_id(cfg(), "KQ-2026-000001");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->bottleneck_start, c.as_time);
        EXPECT_EQ(r->unread_cleared_at, c.as_time);
        EXPECT_EQ(r->eta_date, c.as_date);
        EXPECT_EQ(r->external_deadline, c.as_date);
    }
}

// The site is built with false, and the test creates a reduced schema by hand. Absent columns read
// as defaults: an empty ringi_background, has_dpa false, and files of kind original at version 1.
// An empty old_status reads as nullopt. A missing return_notes table gives empty lists and maps
// instead of an error.
TEST(OlderDatabase, ReadsMissingColumnsAndTablesWithDefaults) {
    TempSite site(false);
    with_retry(site.cfg(), [](Connection& c) {
        c.exec(
            "CREATE TABLE requests (id INTEGER PRIMARY KEY, request_id TEXT UNIQUE, title TEXT, status TEXT, "
            "  eta_mode TEXT, eta_date TEXT, is_sensitive INTEGER, has_unread_upload INTEGER, requester_name TEXT,"
            "  created_at TEXT, updated_at TEXT);"
            "CREATE TABLE files (id INTEGER PRIMARY KEY, request_id TEXT, original_name TEXT, area TEXT,"
            "  uploaded_at TEXT);"
            "CREATE TABLE status_history (id INTEGER PRIMARY KEY, request_id TEXT, old_status TEXT, new_status TEXT,"
            "  changed_by TEXT, comment TEXT, changed_at TEXT);"
            "INSERT INTO requests VALUES (1, 'KQ-2020-000001', 'old', 'IN_REVIEW', 'fixed', '2020-01-10', 0, 0, 'sato',"
            "  '2020-01-01 09:00:00', '2020-01-02 09:00:00');"
            "INSERT INTO files VALUES (1, 'KQ-2020-000001', 'b.docx', '00_Request', '2020-01-01 09:00:02');"
            "INSERT INTO files VALUES (2, 'KQ-2020-000001', 'a.docx', '00_Request', '2020-01-01 09:00:01');"
            "INSERT INTO status_history VALUES (1, 'KQ-2020-000001', '', 'RECEIVED', 'sato', '', "
            "  '2020-01-01 09:00:00');");
    });
    auto cases = RequestRepo::list_all(site.cfg(), true);
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_EQ(cases[0].ringi_background, "");
    EXPECT_FALSE(cases[0].has_dpa);
    EXPECT_EQ(cases[0].eta_date, (Date{2020, 1, 10}));

    auto files = FileRepo::list_by_request(site.cfg(), "KQ-2020-000001");
    ASSERT_EQ(files.size(), 2u);
    // Both files tie on kind and version, so a.docx, uploaded one second earlier, comes first.
    EXPECT_EQ(files[0].original_name, "a.docx");  // same kind and version: upload time decides
    for (const auto& f : files) {
        EXPECT_EQ(f.kind, FileKind::ORIGINAL);
        EXPECT_EQ(f.version, 1);
    }
    auto history = StatusRepo::list_by_request(site.cfg(), "KQ-2020-000001");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].old_status, std::nullopt);
    EXPECT_EQ(history[0].resubmission_type, std::nullopt);
    EXPECT_EQ(history[0].resubmission_comment, "");

    EXPECT_TRUE(ReturnNoteRepo::list_by_request(site.cfg(), "KQ-2020-000001").empty());
    EXPECT_TRUE(ReturnNoteRepo::latest_expectation_map(site.cfg()).empty());
    EXPECT_TRUE(StatusRepo::latest_resubmission_map(site.cfg()).empty());
}

// ------------------------------------------------------------------ lists

TEST_F(RepoFixture, ListAllAppliesSensitivityStatusAndRequesterFilters) {
    // Each case gets a distinct change time, so the expected order below is fully determined.
    add_case({.request_id = "A-open", .status = Status::IN_REVIEW, .updated_at = "2026-04-01 09:00:00"});
    add_case({.request_id = "B-done", .status = Status::COMPLETED, .updated_at = "2026-04-02 09:00:00"});
    add_case({.request_id = "C-secret", .status = Status::IN_REVIEW, .sensitive = true,
              .updated_at = "2026-04-03 09:00:00"});
    add_case({.request_id = "D-secret-done", .status = Status::COMPLETED, .sensitive = true,
              .updated_at = "2026-04-04 09:00:00"});
    add_case({.request_id = "E-other", .status = Status::RECEIVED, .requester = "suzuki",
              .updated_at = "2026-04-05 09:00:00"});
    // A code this version does not know, sorting before "COMPLETED".
    add_case({.request_id = "F-archived", .status = "ARCHIVED", .updated_at = "2026-03-01 09:00:00"});

    struct Case {
        bool is_legal;
        std::string status;
        std::string requester;
        Strings expected;  // newest change first
    };
    // Lists are newest change first, so F-archived, changed earliest, is always last. Without the
    // legal flag, sensitive cases drop out. FILTER_ACTIVE removes only COMPLETED and keeps the
    // unknown ARCHIVED code. A concrete status matches exactly, and the requester filter matches
    // the stored requester name.
    const Case cases[] = {
        {true, "", "", {"E-other", "D-secret-done", "C-secret", "B-done", "A-open", "F-archived"}},
        {false, "", "", {"E-other", "B-done", "A-open", "F-archived"}},
        {false, FILTER_ACTIVE, "", {"E-other", "A-open", "F-archived"}},
        {true, FILTER_ACTIVE, "", {"E-other", "C-secret", "A-open", "F-archived"}},
        {true, Status::COMPLETED, "", {"D-secret-done", "B-done"}},
        {false, Status::IN_REVIEW, "sato", {"A-open"}},
        {true, "", "suzuki", {"E-other"}},
        {true, "", "nobody", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.is_legal ? "legal " : "") + c.status + "/" + c.requester);
        EXPECT_EQ(ids(RequestRepo::list_all(cfg(), c.is_legal, c.status, c.requester)), c.expected);
    }
}

// With equal change times, the later-inserted row comes first: X3, X2, X1, then the older X0.
TEST_F(RepoFixture, EqualChangeTimesListNewerRowFirst) {
    for (const char* id : {"X1", "X2", "X3"}) add_case({.request_id = id, .updated_at = "2026-04-01 09:00:00"});
    add_case({.request_id = "X0", .updated_at = "2026-03-31 09:00:00"});
    EXPECT_EQ(ids(RequestRepo::list_all(cfg(), true)), (Strings{"X3", "X2", "X1", "X0"}));
}

// "legacy" has neither user nor department. "no-dept" belongs to user 9 with no department, so no
// department membership can reveal it.
struct VisibilityTest : RepoFixture {
    void SetUp() override {
        RepoFixture::SetUp();
        add_case({.request_id = "legacy"});                                  // before accounts existed
        add_case({.request_id = "mine", .user_id = 7, .dept_id = 1});
        add_case({.request_id = "colleague", .user_id = 8, .dept_id = 1});
        add_case({.request_id = "elsewhere", .user_id = 9, .dept_id = 2});
        add_case({.request_id = "no-dept", .user_id = 9});
    }
};

// No session, or any staff role, sees all five cases, and a staff role beside REQUESTER wins. A
// requester sees their own cases, the owner-less legacy one, and cases of each of their
// departments; for example, user 7 in departments 1 and 2 sees four cases. An unknown role or no
// role sees nothing, not even legacy.
TEST_F(VisibilityTest, SessionDecidesWhichCasesAreListedAndCounted) {
    const Strings all = {"colleague", "elsewhere", "legacy", "mine", "no-dept"};
    struct Case {
        const char* name;
        std::optional<UserSession> session;
        Strings expected;
    };
    const Case cases[] = {
        {"nobody signed in", std::nullopt, all},
        {"requester without departments", make_session(7, {RoleCode::REQUESTER}), {"legacy", "mine"}},
        {"requester of department 1", make_session(7, {RoleCode::REQUESTER}, {1}), {"colleague", "legacy", "mine"}},
        {"requester of departments 1 and 2", make_session(7, {RoleCode::REQUESTER}, {1, 2}),
         {"colleague", "elsewhere", "legacy", "mine"}},
        {"legal", make_session(3, {RoleCode::LEGAL}), all},
        {"legal manager", make_session(3, {RoleCode::LEGAL_MANAGER}), all},
        {"approver", make_session(3, {RoleCode::APPROVER}), all},
        {"auditor", make_session(3, {RoleCode::AUDITOR}), all},
        {"system admin", make_session(3, {RoleCode::SYSTEM_ADMIN}), all},
        {"requester who is also legal", make_session(7, {RoleCode::REQUESTER, RoleCode::LEGAL}), all},
        {"no known role", make_session(7, {"visitor"}), {}},
        {"no role at all", make_session(7, {}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_current_session(c.session);
        EXPECT_EQ(sorted(ids(RequestRepo::list_all(cfg(), false))), c.expected);
        // Every case is RECEIVED, so the RECEIVED count must equal the number listed; this shows
        // the counts apply the same visibility as the list.
        EXPECT_EQ(SummaryRepo::count_by_status(cfg(), false)[Status::RECEIVED],
                  static_cast<std::int64_t>(c.expected.size()));
    }
}

// ---------------------------------------------------------------- updates

TEST_F(RepoFixture, UpdateStatusAppliesTheDeadlineRules) {
    // Every row starts from the same stored case: LEGAL_QUESTION, fixed mode with a date, 2
    // relative days, and the earlier bottleneck start. Moving to a non-waiting status clears the
    // start. Entering a waiting status takes the given start, or keeps the stored one when none is
    // given. Relative mode without a date clears the date, while a passed date is kept in either
    // mode. Days that are not passed stay at 2, even in fixed mode.
    const DateTime earlier{Date{2026, 4, 1}, 8, 0, 0, 0};
    const DateTime given{Date{2026, 4, 14}, 16, 30, 0, 0};
    struct Case {
        const char* name;
        std::string new_status;
        std::optional<std::string> mode;
        std::optional<Date> date;
        std::optional<int> days;
        std::optional<DateTime> start;
        // expected
        std::string eta_mode;
        std::optional<Date> eta_date;
        std::optional<int> eta_days;
        std::optional<DateTime> bottleneck;
    };
    const Case cases[] = {
        {"status only, not waiting: wait ends", Status::IN_REVIEW, {}, {}, {}, {},
         "fixed", Date{2026, 4, 20}, 2, std::nullopt},
        {"into waiting with relative mode: date cleared", Status::REQUESTER_WAITING, "relative", {}, 5, given,
         "relative", std::nullopt, 5, given},
        {"waiting without start keeps the stored start", Status::LEGAL_QUESTION, {}, {}, {}, {},
         "fixed", Date{2026, 4, 20}, 2, earlier},
        {"back to review with new fixed date", Status::IN_REVIEW, "fixed", Date{2026, 4, 30}, {}, {},
         "fixed", Date{2026, 4, 30}, 2, std::nullopt},
        {"relative mode with a date keeps the date", Status::LEGAL_QUESTION, "relative", Date{2026, 5, 1}, {}, {},
         "relative", Date{2026, 5, 1}, 2, earlier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting and re-adding keeps each row independent of the previous row's update.
        exec("DELETE FROM requests");
        add_case({.request_id = "R1", .status = Status::LEGAL_QUESTION, .eta_date = Date{2026, 4, 20}});
        // The start is stored as ISO text, the form the round-trip test shows the repository
        // writes.
        exec("UPDATE requests SET eta_relative_days = 2, bottleneck_start = ?", earlier.iso());
        with_retry(cfg(), [&](Connection& conn) {
            RequestRepo::update_status(conn, "R1", c.new_status, c.mode, c.date, c.days, c.start);
        });
        auto r = RequestRepo::get_by_request_id(cfg(), "R1");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.new_status);
        EXPECT_EQ(r->eta_mode, c.eta_mode);
        EXPECT_EQ(r->eta_date, c.eta_date);
        EXPECT_EQ(r->eta_relative_days, c.eta_days);
        EXPECT_EQ(r->bottleneck_start, c.bottleneck);
        // update_status stamps the change time from the pinned clock.
        EXPECT_EQ(r->updated_at, clock::now());
    }
}

// Setting the flag leaves the cleared time untouched. Clearing it stamps both the cleared time and
// the change time, which is why the clock is moved a day later first, to prove the current time is
// used. mark_completed_eta then switches to fixed mode and empties date, days and bottleneck
// start.
TEST_F(RepoFixture, UnreadFlagAndCompletionDeadline) {
    add_case({.request_id = "R1", .eta_mode = "relative", .eta_date = Date{2026, 4, 20}});
    exec("UPDATE requests SET eta_relative_days = 4, bottleneck_start = '2026-04-01T08:00:00'");

    with_retry(cfg(), [](Connection& c) { RequestRepo::set_unread_upload(c, "R1", true); });
    auto r = RequestRepo::get_by_request_id(cfg(), "R1");
    EXPECT_TRUE(r->has_unread_upload);
    EXPECT_EQ(r->unread_cleared_at, std::nullopt);

    clock::set_fixed(DateTime{Date{2026, 4, 16}, 11, 0, 0, 0});
    with_retry(cfg(), [](Connection& c) { RequestRepo::set_unread_upload(c, "R1", false); });
    r = RequestRepo::get_by_request_id(cfg(), "R1");
    EXPECT_FALSE(r->has_unread_upload);
    EXPECT_EQ(r->unread_cleared_at, clock::now());
    EXPECT_EQ(r->updated_at, clock::now());

    with_retry(cfg(), [](Connection& c) { RequestRepo::mark_completed_eta(c, "R1"); });
    r = RequestRepo::get_by_request_id(cfg(), "R1");
    EXPECT_EQ(r->eta_mode, "fixed");
    EXPECT_EQ(r->eta_date, std::nullopt);
    EXPECT_EQ(r->eta_relative_days, std::nullopt);
    EXPECT_EQ(r->bottleneck_start, std::nullopt);
}

TEST_F(RepoFixture, RingiBackgroundPermissionsAndCompletedCases) {
    add_case({.request_id = "open", .user_id = 7});
    add_case({.request_id = "done", .status = Status::COMPLETED, .user_id = 7});
    add_case({.request_id = "foreign", .user_id = 9, .dept_id = 2});
    add_case({.request_id = "sensitive", .sensitive = true, .user_id = 7});
    // Dereferences the lookup directly, so it is only called for ids known to exist.
    auto background = [&](const std::string& rid) {
        return RequestRepo::get_by_request_id(cfg(), rid)->ringi_background;
    };
    struct Case {
        const char* name;
        std::optional<UserSession> session;
        std::string rid;
        bool written;
        bool warned;
    };
    // The rows imply the rule: writing happens with no session, or when the session holds
    // REQUESTER and can see the case. LEGAL alone is refused with a warning even though legal sees
    // everything, and a requester's own sensitive case is refused the same way. Completed and
    // unknown cases are skipped without a warning. The call never throws.
    const Case cases[] = {
        {"nobody signed in", std::nullopt, "open", true, false},
        {"the requester", make_session(7, {RoleCode::REQUESTER}), "open", true, false},
        {"requester and legal", make_session(7, {RoleCode::LEGAL, RoleCode::REQUESTER}), "open", true, false},
        {"legal only", make_session(3, {RoleCode::LEGAL}), "open", false, true},
        {"completed case", make_session(7, {RoleCode::REQUESTER}), "done", false, false},
        {"a case the requester may not see", make_session(7, {RoleCode::REQUESTER}, {1}), "foreign", false, true},
        {"unknown case", make_session(7, {RoleCode::REQUESTER}), "missing", false, false},
        // The lists hide sensitive cases from requesters, their own included.
        {"the requester's own sensitive case", make_session(7, {RoleCode::REQUESTER}), "sensitive", false, true},
        {"sensitive case, requester and legal", make_session(7, {RoleCode::LEGAL, RoleCode::REQUESTER}), "sensitive",
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The background is reset before each row, so "written" reflects only this row's call.
        exec("UPDATE requests SET ringi_background = ''");
        set_current_session(c.session);
        LogCapture logs;
        EXPECT_NO_THROW(RequestRepo::update_ringi_background(cfg(), c.rid, "新規取引先との継続取引のため"));
        // The missing case has no row to read back, so only the warning is checked for it.
        if (c.rid != "missing") {
            EXPECT_EQ(background(c.rid) == "新規取引先との継続取引のため", c.written);
        }
        EXPECT_EQ(logs.contains("update_ringi_background: 権限不足 user=", LogLevel::Warning), c.warned);
    }
    // The warning names the session's login and primary role, which make_session derives as
    // "user3" and "legal".
    set_current_session(make_session(3, {RoleCode::LEGAL}));
    LogCapture logs;
    RequestRepo::update_ringi_background(cfg(), "open", "x");
    EXPECT_TRUE(logs.contains("update_ringi_background: 権限不足 user=user3 role=legal", LogLevel::Warning));
}

// ------------------------------------------------------- items and files

TEST_F(RepoFixture, ChecklistItemsInDisplayOrder) {
    // With sort orders 2, 0, 1, the expected listing is estimate, scope, draft. Only estimate
    // (index 1) is optional.
    std::vector<RequestItem> items(3);
    const char* keys[] = {"draft", "estimate", "scope"};
    const int order[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        items[i].request_id = "R1";
        items[i].item_key = keys[i];
        items[i].item_label = std::string("項目 ") + keys[i];
        items[i].is_required = i != 1;
        items[i].sort_order = order[i];
    }
    with_retry(cfg(), [&](Connection& c) { RequestItemRepo::bulk_insert(c, items); });
    auto got = RequestItemRepo::list_by_request(cfg(), "R1");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].item_key, "estimate");
    EXPECT_FALSE(got[0].is_required);
    EXPECT_EQ(got[2].item_key, "draft");
    EXPECT_FALSE(got[1].is_submitted);
    // update_submitted addresses the item by its row id, not by its key.
    with_retry(cfg(), [&](Connection& c) { RequestItemRepo::update_submitted(c, got[1].id, true); });
    EXPECT_TRUE(RequestItemRepo::list_by_request(cfg(), "R1")[1].is_submitted);
    EXPECT_TRUE(RequestItemRepo::list_by_request(cfg(), "R2").empty());
}

// A version of 0 is replaced by one above the highest version for the same case and kind.
// Revisions get 1 and 2, originals get 1, and an explicit 5 is kept, so the next original is 6. R2
// counts separately from 1. The listing orders by kind, then version.
TEST_F(RepoFixture, FileVersionsAreNumberedPerCaseAndKind) {
    auto store = [&](const std::string& rid, const std::string& kind, int version = 0) {
        FileRecord f;
        f.request_id = rid;
        f.original_name = kind + ".docx";
        f.kind = kind;
        f.version = version;
        f.uploaded_at = DateTime{Date{1999, 1, 1}};  // not stored: the database stamps the upload
        with_retry(cfg(), [&](Connection& c) { FileRepo::insert(c, f); });
    };
    store("R1", FileKind::LEGAL_REVISION);
    store("R1", FileKind::LEGAL_REVISION);
    store("R1", FileKind::ORIGINAL);
    store("R1", FileKind::ORIGINAL, 5);  // an explicit number is kept
    store("R1", FileKind::ORIGINAL);
    store("R2", FileKind::LEGAL_REVISION);

    std::vector<std::pair<std::string, int>> got;
    for (const auto& f : FileRepo::list_by_request(cfg(), "R1")) {
        got.emplace_back(f.kind, f.version);
        EXPECT_NE(f.uploaded_at, (DateTime{Date{1999, 1, 1}}));
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"legal_revision", 1}, {"legal_revision", 2}, {"original", 1}, {"original", 5}, {"original", 6}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(FileRepo::list_by_request(cfg(), "R2").at(0).version, 1);
    with_retry(cfg(), [](Connection& c) {
        // A kind with no files starts at 1, and originals continue at 7.
        EXPECT_EQ(FileRepo::next_version(c, "R1", FileKind::COUNTERPARTY), 1);
        EXPECT_EQ(FileRepo::next_version(c, "R1", FileKind::ORIGINAL), 7);
    });
}

// ------------------------------------------------- notes and history

TEST_F(RepoFixture, ReturnNoteValidationWritesNothingOfTheAction) {
    // Wrong case, a wrong word, and a leading space are all rejected with the value quoted in the
    // message. The audit entry written earlier in the same transaction rolls back with the note,
    // leaving zero audit rows.
    add_case({.request_id = "R1"});
    for (const char* bad : {"MUST_REVISE", "revise", " either_ok"}) {
        SCOPED_TRACE(bad);
        ReturnNote n;
        n.request_id = "R1";
        n.author = "houmu";
        n.revision_expectation_type = bad;
        try {
            with_retry(cfg(), [&](Connection& c) {
                AuditRepo::log(c, "R1", "STATUS_CHANGE", "houmu");
                ReturnNoteRepo::insert(c, n);
            });
            ADD_FAILURE() << "accepted";
        } catch (const ValidationError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid revision_expectation_type: ") + bad);
        }
    }
    EXPECT_TRUE(ReturnNoteRepo::list_by_request(cfg(), "R1").empty());
    EXPECT_EQ(text_of("SELECT CAST(COUNT(*) AS TEXT) FROM audit_log WHERE request_id = ?", "R1"), "0");
}

TEST_F(RepoFixture, ReturnNotesNewestFirstAndLatestExpectation) {
    add_case({.request_id = "R1"});
    add_case({.request_id = "R2"});
    // The file is inserted inside the same transaction so its id can be used as the third note's
    // target.
    with_retry(cfg(), [](Connection& c) {
        FileRecord f;
        f.request_id = "R1";
        f.kind = FileKind::LEGAL_REVISION;
        auto file_id = FileRepo::insert(c, f);
        auto note = [&](const std::string& rid, const std::string& body, const std::string& type,
                        std::optional<std::int64_t> target = std::nullopt) {
            ReturnNote n;
            n.request_id = rid;
            n.body = body;
            n.author = "houmu";
            n.revision_expectation_type = type;
            n.target_file_id = target;
            ReturnNoteRepo::insert(c, n);
        };
        note("R1", "first", RevisionExpectation::EXPLANATION_OK);
        note("R1", "second", RevisionExpectation::MUST_REVISE);
        note("R1", "third", "", file_id);  // an ordinary return keeps the send-back's type
        note("R2", "only", RevisionExpectation::EITHER_OK);
    });
    // All notes share one second: row order decides.
    auto notes = ReturnNoteRepo::list_by_request(cfg(), "R1");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].body, "third");
    EXPECT_TRUE(notes[0].target_file_id.has_value());
    EXPECT_EQ(notes[2].body, "first");
    EXPECT_EQ(notes[2].target_file_id, std::nullopt);

    // Per case, the latest note whose type is non-empty counts. R1's third note has an empty type,
    // so R1 maps to MUST_REVISE; R2 has only EITHER_OK.
    auto map = ReturnNoteRepo::latest_expectation_map(cfg());
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map["R1"], RevisionExpectation::MUST_REVISE);
    EXPECT_EQ(map["R2"], RevisionExpectation::EITHER_OK);

    // A later time stamp wins over a higher row id.
    exec("UPDATE return_notes SET created_at = '2099-01-01 00:00:00' WHERE body = 'first'");
    EXPECT_EQ(ReturnNoteRepo::latest_expectation_map(cfg())["R1"], RevisionExpectation::EXPLANATION_OK);
    EXPECT_EQ(ReturnNoteRepo::list_by_request(cfg(), "R1")[0].body, "first");
}

// A nullopt type stores no resubmission comment at all. REVISED_FILE accepts an empty comment.
// EXPLANATION_ONLY needs text that is not whitespace-only, and the row with spaces, a tab, a
// newline and a multibyte blank counts as blank. An empty type string is rejected, unlike nullopt.
// The history comment is stored unchanged, and a rejected entry leaves no row.
TEST_F(RepoFixture, HistoryValidation) {
    const std::string required = "resubmission_comment is required when resubmission_type is 'explanation_only'";
    struct Case {
        std::optional<std::string> type;
        std::string comment;        // the history comment, with the re-submission prefix
        std::string resub_comment;  // the requester's own words
        std::string error;          // empty: accepted
        std::string stored_resub_comment;
    };
    const Case cases[] = {
        {std::nullopt, "受付", "", "", ""},
        {std::nullopt, "受付", "残らない", "", ""},  // no re-submission, no re-submission comment
        {ResubmissionType::REVISED_FILE, "[再送:修正あり]", "", "", ""},
        {ResubmissionType::REVISED_FILE, "[再送:修正あり] 第2版です", "第2版です", "", "第2版です"},
        {ResubmissionType::EXPLANATION_ONLY, "[再送:修正なし] 相手方が修正を拒否", "相手方が修正を拒否", "",
         "相手方が修正を拒否"},
        {ResubmissionType::EXPLANATION_ONLY, "[再送:修正なし]", " \t\n\xE3\x80\x80 ", required, ""},
        {ResubmissionType::EXPLANATION_ONLY, "[再送:修正なし]", "", required, ""},
        {ResubmissionType::EXPLANATION_ONLY, "", "", required, ""},
        {"revised", "x", "x", "Invalid resubmission_type: revised", ""},
        {"", "受付", "", "Invalid resubmission_type: ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.value_or("<none>") + "/" + c.comment + "/" + c.resub_comment);
        // History is cleared per row, so the row-count check sees only this insert.
        exec("DELETE FROM status_history");
        StatusEntry e;
        e.request_id = "R1";
        e.old_status = Status::REQUESTER_WAITING;
        e.new_status = Status::IN_REVIEW;
        e.changed_by = "sato";
        e.comment = c.comment;
        e.resubmission_type = c.type;
        e.resubmission_comment = c.resub_comment;
        try {
            with_retry(cfg(), [&](Connection& conn) { StatusRepo::insert(conn, e); });
            EXPECT_EQ(c.error, "");
        } catch (const ValidationError& err) {
            EXPECT_EQ(std::string(err.what()), c.error);
        }
        auto rows = StatusRepo::list_by_request(cfg(), "R1");
        ASSERT_EQ(rows.size(), c.error.empty() ? 1u : 0u);
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].resubmission_type, c.type);
            EXPECT_EQ(rows[0].resubmission_comment, c.stored_resub_comment);
            EXPECT_EQ(rows[0].comment, c.comment);
        }
    }
}

// History is listed oldest first. The resubmission map keeps each case's latest typed entry: R1's
// later REVISED_FILE beats its earlier EXPLANATION_ONLY even though an untyped transition follows.
// R3 has no typed entry and is absent, which leaves two keys.
TEST_F(RepoFixture, HistoryOldestFirstAndLatestResubmission) {
    add_history("R1", std::nullopt, Status::RECEIVED);
    add_history("R1", Status::RECEIVED, Status::REQUESTER_WAITING);
    add_history("R1", Status::REQUESTER_WAITING, Status::IN_REVIEW, ResubmissionType::EXPLANATION_ONLY, "説明");
    add_history("R1", Status::IN_REVIEW, Status::REQUESTER_WAITING);
    add_history("R1", Status::REQUESTER_WAITING, Status::IN_REVIEW, ResubmissionType::REVISED_FILE, "");
    add_history("R1", Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW);
    add_history("R2", Status::REQUESTER_WAITING, Status::IN_REVIEW, ResubmissionType::EXPLANATION_ONLY, "理由");
    add_history("R3", std::nullopt, Status::RECEIVED);

    auto h = StatusRepo::list_by_request(cfg(), "R1");
    ASSERT_EQ(h.size(), 6u);
    EXPECT_EQ(h[0].old_status, std::nullopt);
    EXPECT_EQ(h[5].new_status, Status::LEGAL_MANAGER_REVIEW);

    auto map = StatusRepo::latest_resubmission_map(cfg());
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map["R1"], ResubmissionType::REVISED_FILE);
    EXPECT_EQ(map["R2"], ResubmissionType::EXPLANATION_ONLY);
}

// An omitted detail is stored as an empty string, not NULL, since text_of returns "" rather than
// nullopt. A nullopt request id is stored as NULL and is matched with IS NULL.
TEST_F(RepoFixture, AuditEntriesAreAppended) {
    with_retry(cfg(), [](Connection& c) {
        AuditRepo::log(c, "R1", "CREATE", "sato", "登録");
        AuditRepo::log(c, std::nullopt, "INTEGRITY_WARN", "houmu");
    });
    EXPECT_EQ(text_of("SELECT action || '|' || actor || '|' || detail FROM audit_log WHERE request_id = ?", "R1"),
              "CREATE|sato|登録");
    EXPECT_EQ(text_of("SELECT detail FROM audit_log WHERE request_id IS NULL AND action = ?", "INTEGRITY_WARN"), "");
}

}  // namespace
