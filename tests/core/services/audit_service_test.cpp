// Audit analysis over a real case database, with the review engine loaded
// from the build tree and with the loader pointed at nothing.
#include "core/services/audit_service.h"
#include "core/foundation/clock.h"
#include "core/foundation/db.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"
#include "core/foundation/paths.h"
#include "core/cases/repository.h"
#include "support/test_support.h"
#include "core/services/audit_cases.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempSite;

namespace {

const char* kNow = "2026-03-10 12:00:00";

struct AuditFixture : ::testing::Test {
    TempSite site;
    virtual bool with_engine() const { return false; }
    void SetUp() override {
        clock::set_fixed(*DateTime::parse(kNow));
        MirevoClient::instance().unload();
        if (with_engine()) {
            ASSERT_TRUE(MirevoClient::instance().load({fs::path(TALVERN_BIN_DIR)}));
            ASSERT_TRUE(mirevo::init_db(paths::to_utf8(site.dir() / "mirevo.db")));
        } else {
            ASSERT_FALSE(MirevoClient::instance().load({site.dir().path() / "no_engine_here"}));
        }
    }
    void TearDown() override {
        clock::clear_fixed();
        MirevoClient::instance().unload();
    }
    const AppConfig& cfg() const { return site.cfg(); }

    // The case-table helpers, as members so the tests read add_case(...), path(...).
    talvern::testing::AuditCases cases_{site.cfg()};
    template <class... A>
    void add_case(A&&... a) { cases_.add_case(std::forward<A>(a)...); }
    template <class... A>
    void hist(A&&... a) { cases_.hist(std::forward<A>(a)...); }
    void path(const std::string& id, const std::vector<std::string>& statuses, int first_day = 1) {
        cases_.path(id, statuses, first_day);
    }
    template <class... A>
    void file(A&&... a) { cases_.file(std::forward<A>(a)...); }
};

struct AuditWithEngine : AuditFixture {
    bool with_engine() const override { return true; }
    void engine_records(const std::vector<std::pair<std::string, nlohmann::json>>& records) {
        mirevo::MirevoSession s;
        for (const auto& [type, fields] : records) s.add(type, fields);
        s.commit();
    }
};

TEST(AuditRules, ExceptionTestAndEventNames) {
    struct Case {
        std::optional<std::string> from;
        std::string to;
        bool exception;
        std::string event;
    };
    const std::vector<Case> cases = {
        {std::nullopt, Status::RECEIVED, false, "受付"},
        {Status::RECEIVED, Status::IN_REVIEW, false, "レビュー開始"},
        {Status::IN_REVIEW, Status::READY_FOR_APPROVAL, false, "決裁依頼"},  // the manager's right
        {Status::RECEIVED, Status::REQUESTER_WAITING, false, "営業差戻し"},
        {Status::IN_REVIEW, Status::COMPLETED, true, "完了"},
        {Status::LEGAL_MANAGER_REVIEW, Status::COMPLETED, true, "完了"},
        {Status::COMPLETED, Status::REQUESTER_WAITING, true, "営業差戻し"},
        {Status::COMPLETED, Status::IN_REVIEW, true, "レビュー開始"},
        {Status::IN_REVIEW, "ARCHIVED", true, "IN_REVIEW→ARCHIVED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.value_or("-") + " " + c.to);
        EXPECT_EQ(is_exception_transition(c.from, c.to), c.exception);
        EXPECT_EQ(transition_event_name(c.from, c.to), c.event);
    }
    EXPECT_EQ(file_kind_name("legal_revision"), "法務修正");
    EXPECT_EQ(file_kind_name("incoming_draft"), "incoming_draft");
    EXPECT_EQ(decision_label("conditional"), "条件付き承認");
    EXPECT_EQ(decision_label("other"), "other");
}

TEST(AuditRules, FlagsAreUniqueAndSortedBySeverityUnknownLast) {
    EXPECT_EQ(sort_flags({"未知のフラグ", FLAG_LONG_STAY, FLAG_RETURNED, FLAG_LONG_STAY, FLAG_WARNING_PROCEED}),
              (std::vector<std::string>{FLAG_WARNING_PROCEED, FLAG_RETURNED, FLAG_LONG_STAY, "未知のフラグ"}));
    EXPECT_TRUE(is_severe_flag(FLAG_RETURNED));
    EXPECT_FALSE(is_severe_flag(FLAG_CONDITIONAL));
}

TEST_F(AuditFixture, ReviewThenCompleteIsOneException) {
    add_case("KQ-2026-000001", Status::COMPLETED);
    path("KQ-2026-000001", {Status::RECEIVED, Status::IN_REVIEW, Status::COMPLETED});
    auto r = compute_audit_for_case(cfg(), "KQ-2026-000001");
    EXPECT_EQ(r.flags, std::vector<std::string>{FLAG_EXCEPTION_TRANS});
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].description, "許容遷移表にない遷移: レビュー中 → 完了");
    EXPECT_EQ(r.warnings[0].detected_at, "2026-03-03 10:00");
    ASSERT_EQ(r.transition_logs.size(), 3u);
    EXPECT_TRUE(r.transition_logs[2].is_exception);
    EXPECT_EQ(r.transition_logs[2].timestamp, "2026-03-03 10:00:00");
    EXPECT_EQ(r.timeline[2].event_type, "完了【例外遷移】");
    auto list = list_audit_cases(cfg());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].audit_status, "例外あり");
    EXPECT_TRUE(list[0].has_exception);
}

// Files are listed by kind and version with their stored time; their timeline
// events carry the time to the minute, the kind's name, the uploader and the
// version, and sort in among the status changes.
TEST_F(AuditFixture, FileRowsGiveFileLogsAndTimelineEvents) {
    const std::string id = "KQ-2026-000004";
    add_case(id, Status::IN_REVIEW);
    path(id, {Status::RECEIVED, Status::IN_REVIEW});
    file(id, "original", 1, "a.docx", "2026-03-01 09:30:15");
    file(id, "legal_revision", 1, "a_rev.docx", "2026-03-02 11:45:00");
    auto r = compute_audit_for_case(cfg(), id);
    EXPECT_EQ(r.file_logs, (std::vector<AuditFileLog>{
                               {1, "legal_revision", "a_rev.docx", "00_Request", "2026-03-02 11:45:00", "sato"},
                               {1, "original", "a.docx", "00_Request", "2026-03-01 09:30:15", "sato"},
                           }));
    EXPECT_EQ(r.timeline, (std::vector<AuditTimelineEvent>{
                              {"2026-03-01 09:30", "ファイル登録(原本)", "sato", "", "v1"},
                              {"2026-03-01 10:00", "受付", "legal1", "", ""},
                              {"2026-03-02 10:00", "レビュー開始", "legal1", "", ""},
                              {"2026-03-02 11:45", "ファイル登録(法務修正)", "sato", "", "v1"},
                          }));
}

TEST_F(AuditFixture, WithoutTheEngineMemoAndApprovalStayUnknown) {
    add_case("KQ-2026-000002", Status::IN_REVIEW);
    path("KQ-2026-000002", {Status::RECEIVED, Status::IN_REVIEW});
    add_case("KQ-2026-000003", Status::RECEIVED);
    path("KQ-2026-000003", {Status::RECEIVED});
    file("KQ-2026-000003", "original", 1, "a.docx");
    file("KQ-2026-000003", "original", 2, "b.docx");

    auto touched = compute_audit_for_case(cfg(), "KQ-2026-000002");
    EXPECT_EQ(touched.checklist.review_level, "substantive");
    EXPECT_EQ(touched.checklist.has_decision_memo, Tri::Unknown);
    EXPECT_EQ(touched.checklist.has_approval, Tri::Unknown);
    EXPECT_EQ(touched.checklist.has_diff_check, Tri::Unknown);
    EXPECT_EQ(touched.checklist.has_contract_file, Tri::No);
    EXPECT_EQ(touched.decision_result, "—");
    EXPECT_TRUE(touched.flags.empty());

    auto registered = compute_audit_for_case(cfg(), "KQ-2026-000003");
    EXPECT_FALSE(registered.checklist.review_level.has_value());
    EXPECT_EQ(registered.checklist.has_contract_file, Tri::Yes);
    EXPECT_TRUE(registered.flags.empty());  // no diff flag without the engine's answer
    EXPECT_EQ(get_action_status_for_case("KQ-2026-000003"), "none");
}

TEST_F(AuditFixture, LongStayStartsAtThreeWholeDays) {
    struct Case {
        const char* start;
        bool flagged;
    };
    const std::vector<Case> cases = {{"2026-03-07 13:00:00", false},  // 2 days 23 hours
                                     {"2026-03-07 12:00:00", true},   // exactly 3 days
                                     {"not a time", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        std::string id = strfmt("KQ-2026-1%05d", ++n);
        add_case(id, Status::REQUESTER_WAITING, "営業一部", "sato");
        with_retry(cfg(), [&](Connection& conn) {
            conn.execute("UPDATE requests SET bottleneck_start = ? WHERE request_id = ?", c.start, id);
        });
        auto r = compute_audit_for_case(cfg(), id);
        bool has = std::find(r.flags.begin(), r.flags.end(), FLAG_LONG_STAY) != r.flags.end();
        EXPECT_EQ(has, c.flagged);
        if (c.flagged) {
            ASSERT_EQ(r.warnings.size(), 1u);
            EXPECT_EQ(r.warnings[0].description, "ボトルネック状態が 3 日間継続中");
            EXPECT_EQ(r.warnings[0].detected_at, "2026-03-07 12:00");
        }
    }
    // The counts compare strictly: exactly three days is not yet "more than three days".
    EXPECT_EQ(compute_audit_summary_counts(cfg())["long_stay"], 0);
}

TEST_F(AuditWithEngine, ReadyForApprovalWithoutMemoProceedsWithWarnings) {
    const std::string id = "KQ-2026-000010";
    add_case(id, Status::READY_FOR_APPROVAL);
    path(id, {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL});
    file(id, "original", 1, "契約書.docx");
    auto r = compute_audit_for_case(cfg(), id);
    EXPECT_EQ(r.flags, (std::vector<std::string>{FLAG_WARNING_PROCEED, FLAG_MEMO_MISSING}));
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0].category, FLAG_MEMO_MISSING);
    EXPECT_EQ(r.warnings[0].detected_at, "2026-03-10 12:00");
    EXPECT_EQ(r.warnings[1].description, "warning残置のまま承認フローへ進行（決裁資料未作成）");
    EXPECT_EQ(r.warnings[1].detected_at, "2026-03-04 10:00");
    EXPECT_TRUE(r.warnings[0].proceeded);
    EXPECT_TRUE(r.warnings[1].proceeded);
    EXPECT_EQ(r.checklist.has_decision_memo, Tri::No);
    EXPECT_EQ(r.checklist.memo_not_stale, Tri::Unknown);
    EXPECT_EQ(r.checklist.has_diff_check, Tri::No);
    EXPECT_EQ(r.checklist.review_level, "substantive");
}

TEST_F(AuditWithEngine, FormalReviewConditionalDecisionAndStaleMemo) {
    const std::string id = "KQ-2026-000011";
    add_case(id, Status::REQUESTER_WAITING);
    path(id, {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL,
              Status::REQUESTER_WAITING});
    file(id, "original", 1, "a.docx");
    mirevo::CaseCopy copy;
    copy.case_id = id;
    ASSERT_TRUE(mirevo::receive_talvern_case_auto(copy));
    ASSERT_TRUE(mirevo::add_contract_file(id, "a.docx", "/x/a.docx", "sales", "initial", "sato"));
    ASSERT_TRUE(mirevo::record_review_for_latest_version(id, "legal1", "確認"));
    ASSERT_TRUE(mirevo::generate_decision_memo(id, "sato", "背景"));
    ASSERT_TRUE(mirevo::mark_decision_memo_stale(id, "法務修正版が返却されました"));
    engine_records({{"ApprovalDecisionLog", {{"case_id", id}, {"decision", "approved"}, {"user", "boss"}}},
                    {"ApprovalDecisionLog", {{"case_id", id}, {"decision", "conditional"}, {"user", "boss"}}}});

    auto r = compute_audit_for_case(cfg(), id);
    EXPECT_EQ(r.checklist.review_level, "formal");
    EXPECT_EQ(r.decision_result, "条件付き承認");
    EXPECT_EQ(r.checklist.has_approval, Tri::Yes);
    EXPECT_EQ(r.checklist.memo_not_stale, Tri::No);
    EXPECT_EQ(r.flags, (std::vector<std::string>{FLAG_RETURNED, FLAG_CONDITIONAL, FLAG_MEMO_STALE}));
    ASSERT_EQ(r.approval_logs.size(), 2u);
    EXPECT_EQ(r.approval_logs[0].timestamp, "2026-03-10 12:00");
    const AuditWarning* cond = nullptr;
    for (const auto& w : r.warnings)
        if (w.category == FLAG_CONDITIONAL) cond = &w;
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(cond->description, "条件付承認: (条件不明)");
    EXPECT_EQ(cond->actor, "boss");
    bool review_event = false;
    for (const auto& e : r.timeline)
        if (e.event_type == "法務レビュー（正式記録）") review_event = e.version_info == "v1" && e.actor == "legal1";
    EXPECT_TRUE(review_event);
    EXPECT_TRUE(std::is_sorted(r.timeline.begin(), r.timeline.end(),
                               [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; }));
    bool returned = false;
    for (const auto& w : r.warnings)
        if (w.description == "差戻し: 決裁依頼中 → 営業対応待ち") returned = true;
    EXPECT_TRUE(returned);

    auto counts = compute_audit_summary_counts(cfg());
    EXPECT_EQ(counts["stale"], 1);
    EXPECT_EQ(counts["warning"], 1);
    EXPECT_EQ(counts["exception"], 1);  // returned from approval
    EXPECT_EQ(counts["conditional"], 1);
}

// An engine that answers with a failure is no data, logged at debug level only.
TEST_F(AuditWithEngine, UnreadableImprovementActionsAreNoneWithADebugLine) {
    const std::string id = "KQ-2026-000060";
    add_case(id, Status::IN_REVIEW);
    ASSERT_TRUE(mirevo::declare_action(id, "large_deal", "ld_liability_cap", "", "sato"));
    ASSERT_EQ(get_action_status_for_case(id), "sales_declared");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths::to_utf8(site.dir() / "mirevo.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE case_zelvix_actions", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    LogCapture logs;
    EXPECT_EQ(get_action_status_for_case(id), "none");
    auto list = list_audit_cases(cfg());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].action_status, "none");
    EXPECT_EQ(compute_audit_summary_counts(cfg())["legal_unconfirmed"], 0);
    EXPECT_TRUE(logs.contains("get_action_summary", LogLevel::Debug));
    EXPECT_EQ(logs.lines(LogLevel::Warning), std::vector<std::string>{});
}

// Decision records without a time (NULL in an older engine file) are listed
// with an empty time; the rest of part B goes on.
TEST_F(AuditWithEngine, DecisionWithoutTimeIsListedWithAnEmptyTime) {
    const std::string id = "KQ-2026-000061";
    add_case(id, Status::READY_FOR_APPROVAL);
    path(id, {Status::RECEIVED, Status::IN_REVIEW, Status::READY_FOR_APPROVAL});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths::to_utf8(site.dir() / "mirevo.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO approval_decision_logs (case_id, decision, reason, user, timestamp) "
                                 "VALUES (?, 'conditional', '期限の明記', 'boss', NULL)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);

    auto r = compute_audit_for_case(cfg(), id);
    ASSERT_EQ(r.approval_logs.size(), 1u);
    EXPECT_EQ(r.approval_logs[0].timestamp, "");
    EXPECT_EQ(r.decision_result, "条件付き承認");
    EXPECT_EQ(r.checklist.has_diff_check, Tri::No);  // part B went on after the decisions
    EXPECT_EQ(r.flags, (std::vector<std::string>{FLAG_WARNING_PROCEED, FLAG_CONDITIONAL, FLAG_MEMO_MISSING}));
    EXPECT_EQ(r.timeline.front().event_type, "決裁判断(条件付き承認)");  // no time sorts first
    auto list = list_audit_cases(cfg());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].flags, r.flags);
}

// A case table that cannot be read ends part A there; the engine's part still runs.
TEST_F(AuditWithEngine, UnreadableCaseTablesLeaveTheirPartsUnknown) {
    const std::string id = "KQ-2026-000050";
    add_case(id, Status::READY_FOR_APPROVAL);
    path(id, {Status::RECEIVED, Status::IN_REVIEW, Status::READY_FOR_APPROVAL});
    with_retry(cfg(), [&](Connection& c) { c.exec("DROP TABLE status_history"); });
    auto r = compute_audit_for_case(cfg(), id);
    EXPECT_TRUE(r.transition_logs.empty());
    EXPECT_EQ(r.checklist.has_contract_file, Tri::Unknown);  // part A ended before the files
    EXPECT_EQ(r.checklist.review_level, "none");             // no trace of legal work was readable
    EXPECT_EQ(r.checklist.has_decision_memo, Tri::No);
    // Without the case row the status is unknown, so nothing "proceeded".
    EXPECT_EQ(r.flags, std::vector<std::string>{FLAG_MEMO_MISSING});
    auto list = list_audit_cases(cfg());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].flags, r.flags);

    // Without the case list there is nothing to list or count, and nothing is raised.
    with_retry(cfg(), [&](Connection& c) { c.exec("ALTER TABLE requests RENAME TO requests_gone"); });
    EXPECT_TRUE(list_audit_cases(cfg()).empty());
    EXPECT_EQ(compute_audit_summary_counts(cfg())["total"], 0);
}

TEST_F(AuditWithEngine, DifferenceCheckWantedFromTwoFileVersions) {
    add_case("KQ-2026-000020", Status::IN_REVIEW);
    file("KQ-2026-000020", "original", 1, "a.docx");
    file("KQ-2026-000020", "legal_revision", 1, "a_rev.docx");
    add_case("KQ-2026-000021", Status::IN_REVIEW);
    file("KQ-2026-000021", "original", 1, "a.docx");
    add_case("KQ-2026-000022", Status::IN_REVIEW);
    file("KQ-2026-000022", "original", 1, "a.docx");
    file("KQ-2026-000022", "original", 2, "b.docx");
    engine_records({{"AuditPackDiffRecord", {{"case_id", "KQ-2026-000022"}, {"checked_by", "legal1"}}}});
    auto has_diff_flag = [&](const std::string& id) {
        auto f = compute_audit_for_case(cfg(), id).flags;
        return std::find(f.begin(), f.end(), FLAG_DIFF_UNCHECKED) != f.end();
    };
    EXPECT_TRUE(has_diff_flag("KQ-2026-000020"));
    EXPECT_FALSE(has_diff_flag("KQ-2026-000021"));
    EXPECT_FALSE(has_diff_flag("KQ-2026-000022"));
    EXPECT_EQ(compute_audit_for_case(cfg(), "KQ-2026-000022").checklist.has_diff_check, Tri::Yes);
    // A legal revision file makes a case legal-touched without any history.
    EXPECT_EQ(compute_audit_for_case(cfg(), "KQ-2026-000020").checklist.review_level, "substantive");
}

// The list reads everything in bulk; its rows must say what the per-case audit says.
TEST_F(AuditWithEngine, ListMatchesThePerCaseAuditAndReadsActionsInBulk) {
    add_case("KQ-2026-000030", Status::COMPLETED, "", "tanaka", std::nullopt, "nda", "2026-03-05 08:00:00");
    path("KQ-2026-000030", {Status::RECEIVED, Status::IN_REVIEW, Status::COMPLETED});
    add_case("KQ-2026-000031", Status::READY_FOR_APPROVAL, "営業一部", "sato", std::nullopt, "dpa", "2026-03-06 08:00:00");
    path("KQ-2026-000031", {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL});
    file("KQ-2026-000031", "original", 1, "a.docx");
    file("KQ-2026-000031", "original", 2, "b.docx", "2026-03-02 09:30:00");
    add_case("KQ-2026-000032", Status::REQUESTER_WAITING, "営業一部", "sato", "2026-03-01 08:00:00", "unknown_type",
             "2026-03-07 08:00:00");
    path("KQ-2026-000032", {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW,
                            Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING});
    add_case("KQ-2026-000033", Status::RECEIVED, "営業二部", "suzuki", std::nullopt, "nda", "2026-03-04 08:00:00");

    mirevo::CaseCopy copy;
    copy.case_id = "KQ-2026-000032";
    copy.zelvix_result_json = R"({"score": 30, "level": "yellow", "active_tags": [{"key": "their_template"}]})";
    ASSERT_TRUE(mirevo::receive_talvern_case_auto(copy));
    ASSERT_TRUE(mirevo::generate_decision_memo("KQ-2026-000032", "sato", ""));
    ASSERT_TRUE(mirevo::declare_action("KQ-2026-000032", "their_template", "tt_redline_key_clauses", "", "sato"));
    ASSERT_TRUE(mirevo::declare_action("KQ-2026-000033", "large_deal", "ld_liability_cap", "", "suzuki"));
    ASSERT_TRUE(mirevo::review_action("KQ-2026-000033", "ld_liability_cap", "accepted", "", "legal1"));
    engine_records({{"ApprovalDecisionLog", {{"case_id", "KQ-2026-000032"}, {"decision", "conditional"}, {"reason", "期限"}}}});

    auto list = list_audit_cases(cfg());
    ASSERT_EQ(list.size(), 4u);
    std::vector<std::string> order;
    for (const auto& info : list) order.push_back(info.request.request_id);
    EXPECT_EQ(order, (std::vector<std::string>{"KQ-2026-000032", "KQ-2026-000031", "KQ-2026-000030", "KQ-2026-000033"}));
    for (const auto& info : list) {
        SCOPED_TRACE(info.request.request_id);
        AuditResult one = compute_audit_for_case(cfg(), info.request.request_id);
        EXPECT_EQ(info.flags, one.flags);
        EXPECT_EQ(info.decision_result, one.decision_result);
        EXPECT_EQ(info.warning_count, static_cast<int>(one.warnings.size()));
        EXPECT_EQ(info.action_status, get_action_status_for_case(info.request.request_id));
    }
    EXPECT_EQ(list[0].action_status, "sales_declared");
    EXPECT_EQ(list[3].action_status, "legal_confirmed");
    EXPECT_EQ(list[0].contract_type_label, "unknown_type");
    EXPECT_EQ(list[0].last_updated, "2026-03-07");
    EXPECT_EQ(list[3].audit_status, "warningあり");  // memo missing, nothing severe

    auto counts = compute_audit_summary_counts(cfg());
    EXPECT_EQ(counts["total"], 4);
    EXPECT_EQ(counts["completed"], 1);
    EXPECT_EQ(counts["active"], 3);
    EXPECT_EQ(counts["long_stay"], 1);
    EXPECT_EQ(counts["conditional"], 1);
    EXPECT_EQ(counts["stale"], 0);
    EXPECT_EQ(counts["warning"], 2);    // 030 completed and 031 ready, both without a memo
    EXPECT_EQ(counts["exception"], 3);  // those two, and 032 returned from approval
    EXPECT_EQ(counts["legal_unconfirmed"], 1);

    auto tabs = compute_cross_tabs(list);
    ASSERT_EQ(tabs["dept"].size(), 3u);
    EXPECT_EQ(tabs["dept"][0].label, "営業一部");
    EXPECT_EQ(tabs["dept"][0].total, 2);
    EXPECT_EQ(tabs["dept"][0].conditional, 1);
    EXPECT_EQ(tabs["dept"][0].long_stay, 1);
    EXPECT_EQ(tabs["dept"][1].label, "(未設定)");  // equal totals keep their first appearance
    EXPECT_EQ(tabs["dept"][1].completed, 1);
    EXPECT_EQ(tabs["dept"][2].label, "営業二部");
    EXPECT_EQ(tabs["contract_type"][0].label, "秘密保持契約") << "label from the configuration";
}

TEST_F(AuditFixture, CountsWithoutTheEngineKeepTheCaseDatabaseParts) {
    add_case("KQ-2026-000040", Status::REQUESTER_WAITING, "営業一部", "sato", "2026-03-01 08:00:00");
    path("KQ-2026-000040", {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW,
                            Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING});
    add_case("KQ-2026-000041", Status::READY_FOR_APPROVAL);
    auto counts = compute_audit_summary_counts(cfg());
    EXPECT_EQ(counts["total"], 2);
    EXPECT_EQ(counts["long_stay"], 1);
    EXPECT_EQ(counts["exception"], 1);  // the return is known from the case database alone
    EXPECT_EQ(counts["warning"], 0);
    EXPECT_EQ(counts["conditional"], 0);
    EXPECT_EQ(counts["legal_unconfirmed"], 0);
    auto list = list_audit_cases(cfg());
    for (const auto& info : list) EXPECT_EQ(info.action_status, "none");
}

// One engine table that cannot be read spoils only what it feeds: the list
// and the counts keep every other part, agree with the per-case audit, and a
// case with nothing found is never "正常" while a part of its audit is unread.
TEST_F(AuditWithEngine, AnUnreadableEngineTableAffectsOnlyWhatItFeeds) {
    const std::string a = "KQ-2026-000070", b = "KQ-2026-000071", c = "KQ-2026-000072";
    // a: ready for approval, no memo, a conditional decision.
    add_case(a, Status::READY_FOR_APPROVAL, "営業一部", "sato", std::nullopt, "nda", "2026-03-03 08:00:00");
    path(a, {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL});
    file(a, "original", 1, "a.docx");
    engine_records({{"ApprovalDecisionLog", {{"case_id", a}, {"decision", "conditional"}, {"reason", "期限の明記"}}}});
    // b: in review with a current memo and one file: nothing to find.
    add_case(b, Status::IN_REVIEW, "営業一部", "sato", std::nullopt, "nda", "2026-03-02 08:00:00");
    path(b, {Status::RECEIVED, Status::IN_REVIEW});
    file(b, "original", 1, "b.docx");
    mirevo::CaseCopy copy;
    copy.case_id = b;
    ASSERT_TRUE(mirevo::receive_talvern_case_auto(copy));
    ASSERT_TRUE(mirevo::generate_decision_memo(b, "sato", "背景"));
    ASSERT_TRUE(mirevo::record_review_for_latest_version(b, "legal1", "確認"));
    // c: returned from approval, which the counts know from the case database.
    add_case(c, Status::REQUESTER_WAITING, "営業二部", "suzuki", std::nullopt, "nda", "2026-03-01 08:00:00");
    path(c, {Status::RECEIVED, Status::IN_REVIEW, Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING});

    auto status_of = [](const std::vector<AuditCaseInfo>& list, const std::string& id) -> const AuditCaseInfo& {
        for (const auto& info : list)
            if (info.request.request_id == id) return info;
        throw std::runtime_error("not listed: " + id);
    };
    {
        auto list = list_audit_cases(cfg());
        EXPECT_EQ(status_of(list, a).flags,
                  (std::vector<std::string>{FLAG_WARNING_PROCEED, FLAG_CONDITIONAL, FLAG_MEMO_MISSING}));
        EXPECT_EQ(status_of(list, b).audit_status, "正常");
        auto counts = compute_audit_summary_counts(cfg());
        EXPECT_EQ(counts, (std::map<std::string, int>{{"total", 3},
                                                      {"completed", 0},
                                                      {"active", 3},
                                                      {"long_stay", 0},
                                                      {"conditional", 1},
                                                      {"stale", 0},
                                                      {"warning", 1},
                                                      {"exception", 2},
                                                      {"legal_unconfirmed", 0}}));
    }

    struct Case {
        const char* table;
        std::string part;
        std::vector<std::string> flags_of_a;
        std::string status_of_b;
        std::vector<std::string> unknown_counts;
    };
    const std::vector<Case> cases = {
        {"contract_review_logs", AUDIT_PART_REVIEWS,
         {FLAG_WARNING_PROCEED, FLAG_CONDITIONAL, FLAG_MEMO_MISSING}, "正常", {}},
        {"decision_memos", AUDIT_PART_MEMOS, {FLAG_CONDITIONAL}, "算出不可", {"exception", "stale", "warning"}},
        {"approval_decision_logs", AUDIT_PART_DECISIONS, {FLAG_WARNING_PROCEED, FLAG_MEMO_MISSING}, "算出不可",
         {"conditional"}},
        {"audit_pack_diff_records", AUDIT_PART_DIFFS,
         {FLAG_WARNING_PROCEED, FLAG_CONDITIONAL, FLAG_MEMO_MISSING}, "算出不可", {}},
    };
    const fs::path engine_db = site.dir() / "mirevo.db";
    const fs::path saved = site.dir() / "mirevo_saved.db";
    fs::copy_file(engine_db, saved);
    for (const auto& t : cases) {
        SCOPED_TRACE(t.table);
        fs::copy_file(saved, engine_db, fs::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(paths::to_utf8(engine_db).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, (std::string("DROP TABLE ") + t.table).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        AuditResult one_a = compute_audit_for_case(cfg(), a);
        AuditResult one_b = compute_audit_for_case(cfg(), b);
        EXPECT_EQ(one_a.flags, t.flags_of_a);
        EXPECT_EQ(one_a.unread_parts, std::vector<std::string>{t.part});
        EXPECT_EQ(one_b.unread_parts, std::vector<std::string>{t.part});
        auto list = list_audit_cases(cfg());
        EXPECT_EQ(status_of(list, a).flags, one_a.flags);
        EXPECT_EQ(status_of(list, a).warning_count, static_cast<int>(one_a.warnings.size()));
        EXPECT_EQ(status_of(list, b).audit_status, t.status_of_b);
        EXPECT_EQ(audit_status_of(one_b.flags, one_b.warnings.size(), one_b.unread_parts), t.status_of_b);

        auto counts = compute_audit_summary_counts(cfg());
        for (const char* key : {"total", "completed", "active", "long_stay", "conditional", "stale", "warning",
                                "exception", "legal_unconfirmed"}) {
            bool unknown = std::find(t.unknown_counts.begin(), t.unknown_counts.end(), key) != t.unknown_counts.end();
            EXPECT_EQ(counts.count(key) == 0, unknown) << key;
        }
        if (counts.count("conditional")) {
            EXPECT_EQ(counts["conditional"], 1);
        }
        if (counts.count("exception")) {
            EXPECT_EQ(counts["exception"], 2);
        }
    }
}

// The same rule for the case tables: a case whose files cannot be read is not
// "正常", and a count fed by an unreadable table is left out, not 0.
TEST_F(AuditFixture, UnreadableCaseTablesAreNeverShownAsNormal) {
    const std::string id = "KQ-2026-000080";
    add_case(id, Status::REQUESTER_WAITING, "営業一部", "sato", "2026-03-01 08:00:00");
    path(id, {Status::RECEIVED, Status::IN_REVIEW, Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING});
    add_case("KQ-2026-000081", Status::IN_REVIEW, "営業一部", "sato", std::nullopt, "nda", "2026-02-01 09:00:00");
    path("KQ-2026-000081", {Status::RECEIVED, Status::IN_REVIEW});
    ASSERT_EQ(list_audit_cases(cfg())[1].audit_status, "正常");

    with_retry(cfg(), [&](Connection& c) { c.exec("DROP TABLE files"); });
    AuditResult one = compute_audit_for_case(cfg(), "KQ-2026-000081");
    EXPECT_EQ(one.unread_parts, std::vector<std::string>{AUDIT_PART_FILES});
    EXPECT_EQ(one.checklist.has_contract_file, Tri::Unknown);
    auto list = list_audit_cases(cfg());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].audit_status, "算出不可");
    EXPECT_EQ(list[1].unread_parts, one.unread_parts);
    EXPECT_EQ(list[0].audit_status, "例外あり");  // what was found stays shown

    with_retry(cfg(), [&](Connection& c) { c.exec("DROP TABLE status_history"); });
    auto counts = compute_audit_summary_counts(cfg());
    EXPECT_EQ(counts.count("exception"), 0u) << "returns cannot be read";
    EXPECT_EQ(counts.at("total"), 2);
    EXPECT_EQ(counts.at("long_stay"), 1);
    EXPECT_EQ(compute_audit_for_case(cfg(), id).unread_parts,
              (std::vector<std::string>{AUDIT_PART_HISTORY, AUDIT_PART_CASE, AUDIT_PART_FILES}));

    with_retry(cfg(), [&](Connection& c) { c.exec("ALTER TABLE requests RENAME TO requests_gone"); });
    EXPECT_TRUE(compute_audit_summary_counts(cfg()).empty());
}

TEST(AuditRules, StatusAndListFilters) {
    EXPECT_EQ(audit_status_of({FLAG_RETURNED}, 1, {AUDIT_PART_MEMOS}), "例外あり");
    EXPECT_EQ(audit_status_of({FLAG_CONDITIONAL}, 1, {AUDIT_PART_MEMOS}), "warningあり");
    EXPECT_EQ(audit_status_of({}, 0, {AUDIT_PART_DECISIONS}), "算出不可");
    EXPECT_EQ(audit_status_of({}, 0, {AUDIT_PART_REVIEWS}), "正常");  // feeds no flag
    EXPECT_EQ(audit_status_of({}, 0, {}), "正常");

    AuditCaseInfo done;
    done.request.status = Status::COMPLETED;
    done.flags = {FLAG_CONDITIONAL, FLAG_MEMO_STALE};
    done.warning_count = 2;
    AuditCaseInfo open;
    open.request.status = Status::REQUESTER_WAITING;
    open.flags = {FLAG_RETURNED, FLAG_LONG_STAY};
    open.has_exception = true;
    open.warning_count = 2;
    open.action_status = "sales_declared";
    AuditCaseInfo clean;
    clean.request.status = Status::IN_REVIEW;
    struct Case {
        std::string code;
        bool done, open, clean;
    };
    const std::vector<Case> cases = {
        {AuditFilter::ALL, true, true, true},          {AuditFilter::WARNING, true, true, false},
        {AuditFilter::EXCEPTION, false, true, false},  {AuditFilter::CONDITIONAL, true, false, false},
        {AuditFilter::STALE, true, false, false},      {AuditFilter::LONG_STAY, false, true, false},
        {AuditFilter::LEGAL_UNCONFIRMED, false, true, false}, {AuditFilter::RETURNED, false, true, false},
        {AuditFilter::COMPLETED, true, false, false},  {AuditFilter::ACTIVE, false, true, true},
        {"__SOMETHING_ELSE__", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(audit_case_matches(done, c.code), c.done);
        EXPECT_EQ(audit_case_matches(open, c.code), c.open);
        EXPECT_EQ(audit_case_matches(clean, c.code), c.clean);
    }
}

}  // namespace
