// The approver's decision texts and records, the memo summary, the export's
// audit event with its one retry, and the risk summary's texts.
#include "core/services/decision_service.h"

#include "core/services/case_cycle_fixture.h"
#include "core/services/risk_summary.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace talvern;
using talvern::testing::CaseCycleSite;
using talvern::testing::LogCapture;
using json = nlohmann::json;

namespace {

// Each row pairs a choice with its expected status, history comment and engine value. Approve
// trims the reason and ignores the condition, so " 問題なし " gives "問題なし". Reject prefixes "非承認: "
// and also ignores the condition. Conditional adds a "\n条件: " line only when the trimmed condition
// is non-empty: " 上限500万円 " adds one, while "   " leaves just "条件付承認: 金額確認".
TEST(Decision, EachChoiceGivesItsStatusCommentAndEngineValue) {
    struct Case {
        DecisionChoice choice;
        std::string reason, condition;
        std::string status, comment, engine;
    };
    const Case cases[] = {
        {DecisionChoice::Approve, " 問題なし ", "無視される", Status::COMPLETED, "問題なし", "approved"},
        {DecisionChoice::Reject, "信用不安", "無視される", Status::REQUESTER_WAITING, "非承認: 信用不安", "rejected"},
        {DecisionChoice::Conditional, "金額確認", " 上限500万円 ", Status::REQUESTER_WAITING,
         "条件付承認: 金額確認\n条件: 上限500万円", "conditional"},
        {DecisionChoice::Conditional, "金額確認", "   ", Status::REQUESTER_WAITING, "条件付承認: 金額確認", "conditional"},
    };
    for (const auto& c : cases) {
        // make_decision is pure, so these rows need no site, session or engine.
        Decision d = make_decision(c.choice, c.reason, c.condition);
        EXPECT_EQ(d.target_status, c.status);
        EXPECT_EQ(d.history_comment, c.comment);
        EXPECT_EQ(d.engine_decision, c.engine);
    }
}

// memo_summary takes the trimmed, non-empty lines of the 【件名】 and 【背景・目的】 parts, in order, and
// keeps at most four of them.
TEST(MemoSummary, SubjectAndBackgroundLinesUpToFour) {
    const std::string head = "【件名】\n 秘密保持契約（KQ-2026-000001） \n【背景・目的】\n";
    // The subject line loses its surrounding spaces, the blank line between 新規取引 and 共同開発 is
    // dropped, and 【契約概要】 stops the collection.
    EXPECT_EQ(memo_summary(head + "新規取引\n\n共同開発\n【契約概要】\n契約類型: NDA\n"),
              "秘密保持契約（KQ-2026-000001）\n新規取引\n共同開発");
    // At 45 characters the line is longer than the 40-character cut, so any truncation shows in
    // the result.
    std::string long_line(45, 'x');
    // Exactly four lines stay whole; a fifth cuts the fourth to 40 characters.
    EXPECT_EQ(memo_summary(head + "a\nb\n" + long_line + "\n────\n【契約概要】\n"),
              "秘密保持契約（KQ-2026-000001）\na\nb\n" + long_line);
    // Here "extra" would be a fifth line, so the fourth becomes 40 'x' followed by "…".
    EXPECT_EQ(memo_summary(head + "a\nb\n" + long_line + "\nextra\n"),
              "秘密保持契約（KQ-2026-000001）\na\nb\n" + std::string(40, 'x') + "…");
    // Lines before any part, and other parts, are not taken; a rule ends the collection.
    EXPECT_EQ(memo_summary("前置き\n【契約概要】\n相手方: A\n【件名】\n件名X\n─────\n後"), "件名X");
    // Empty input gives an empty summary rather than a failure.
    EXPECT_EQ(memo_summary(""), "");
}

// Each test that uses this fixture gets a registered case. TearDown puts back the default export
// writer and the 300 ms retry pause, so one test's replacement hooks do not carry into the next.
struct RecordFixture : ::testing::Test {
    CaseCycleSite site;
    void TearDown() override {
        decision_testing::set_export_event_writer({});
        decision_testing::set_export_retry_pause_ms(300);
    }
};

TEST_F(RecordFixture, DecisionRecordsGoToTheEngineAndTheAuthTrail) {
    // The engine must be loaded for the decision to reach its approval log, which is read back
    // below.
    site.load_engine();
    site.sign_in("approver");
    // "kessai" is the name given to the engine log; the user id passed is the id of the signed-in
    // approver.
    record_decision(site.cfg(), site.request_id, make_decision(DecisionChoice::Conditional, "理由", "条件"), "kessai",
                    get_current_session()->user_id, "approver");
    auto decisions = mirevo::audit_reads::approval_decisions(site.request_id);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].decision, "conditional");
    // The engine stores the decision's history comment as its reason, condition line included.
    EXPECT_EQ(decisions[0].reason, "条件付承認: 理由\n条件: 条件");
    EXPECT_EQ(decisions[0].user, "kessai");
    // The auth detail carries the request id, the engine decision value and the role passed in.
    EXPECT_EQ(site.last_auth_detail(AuthEvent::APPROVAL_EXECUTED),
              R"({"request_id": ")" + site.request_id + R"(", "decision": "conditional", "role": "approver"})");
}

// The records name the approver given, not whoever is signed in when they
// are written (nobody, after an idle sign-out); without a user id there is
// no auth event, and without the engine no decision log, and neither fails.
TEST_F(RecordFixture, DecisionRecordsNameTheApproverGivenAndNeverFail) {
    site.sign_in("approver");
    const std::int64_t approver = get_current_session()->user_id;
    EXPECT_NO_THROW(record_decision(site.cfg(), site.request_id, make_decision(DecisionChoice::Approve, "ok", ""), "",
                                    approver, "approver"));
    EXPECT_EQ(site.auth_events(AuthEvent::APPROVAL_EXECUTED), 1);
    // After sign-out the event is still written, because it uses the approver id passed in, not
    // the session.
    site.sign_in(std::nullopt);
    record_decision(site.cfg(), site.request_id, make_decision(DecisionChoice::Approve, "ok", ""), "", approver,
                    "approver");
    EXPECT_EQ(site.auth_events(AuthEvent::APPROVAL_EXECUTED), 2);
    // A null user id writes no auth event, so the count stays at 2.
    record_decision(site.cfg(), site.request_id, make_decision(DecisionChoice::Approve, "ok", ""), "", std::nullopt,
                    "approver");
    EXPECT_EQ(site.auth_events(AuthEvent::APPROVAL_EXECUTED), 2);
}

TEST_F(RecordFixture, ExportEventIsWrittenOnceOrRetriedOnceWithTheFlag) {
    site.sign_in("requester");
    // The export type in the detail is fixed as "ringi_docx"; the role and status come from the
    // arguments.
    record_memo_export(site.cfg(), site.request_id, "sales", Status::IN_REVIEW);
    EXPECT_EQ(site.last_auth_detail(AuthEvent::EXPORT_EXECUTED),
              R"({"export_type": "ringi_docx", "request_id": ")" + site.request_id +
                  R"(", "role": "sales", "status": "IN_REVIEW"})");

    // A 1 ms pause keeps the retry from slowing the test.
    decision_testing::set_export_retry_pause_ms(1);
    std::vector<AuthDetail> tries;
    // The writer fails only its first call, so exactly one retry happens, and only the retried
    // detail carries "retry": true.
    decision_testing::set_export_event_writer([&](const AppConfig&, std::int64_t, const AuthDetail& d) {
        tries.push_back(d);
        if (tries.size() == 1) throw std::runtime_error("database is locked");
    });
    record_memo_export(site.cfg(), site.request_id, "sales", Status::IN_REVIEW);
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_FALSE(tries[0].contains("retry"));
    EXPECT_EQ(tries[1]["retry"], true);

    LogCapture log;
    tries.clear();
    // When the writer always fails, there are two tries in all, no exception escapes, and a
    // warning is logged instead.
    decision_testing::set_export_event_writer([&](const AppConfig&, std::int64_t, const AuthDetail& d) {
        tries.push_back(d);
        throw std::runtime_error("database is locked");
    });
    EXPECT_NO_THROW(record_memo_export(site.cfg(), site.request_id, "sales", Status::IN_REVIEW));
    EXPECT_EQ(tries.size(), 2u);
    EXPECT_TRUE(log.contains("稟議書出力監査ログ記録失敗(リトライ後)", LogLevel::Warning));
}

// ---- risk summary ----

TEST(RiskTagLine, FirstThreeLabelsAndTheCountOfTheRest) {
    // Tags may be objects with a label or plain strings; either kind shows as its label.
    json three = json::array({{{"key", "a"}, {"label", "A"}}, "B", {{"key", "c"}, {"label", "C"}}});
    EXPECT_EQ(risk_tag_line(three), "A / B / C");
    json five = three;
    five.push_back("D");
    // Only the first three tags are shown. "D" and the label-less {"key": "e"} are counted in the
    // "他2件" suffix.
    five.push_back({{"key", "e"}});
    EXPECT_EQ(risk_tag_line(five), "A / B / C 他2件");
    // An empty tag list gives an empty line.
    EXPECT_EQ(risk_tag_line(json::array()), "");
}

TEST(ImprovementLabel, ScoresOfDeclaredAndAdoptedChecks) {
    // A local site gives a registered case whose id the engine can receive.
    CaseCycleSite site;
    const json result = {{"score", 30},
                         {"level", "yellow"},
                         {"active_tags", {{{"key", "their_template"}, {"label", "相手方ひな形"}, {"points", 15}},
                                          {{"key", "large_deal"}, {"label", "取引金額が大きい"}, {"points", 15}}}}};
    const std::vector<std::string> keys = {"their_template", "large_deal"};
    EXPECT_EQ(improvement_label(site.request_id, 30, keys), "");  // engine absent
    site.load_engine(result);
    EXPECT_EQ(improvement_label(site.request_id, 30, keys), "");  // nothing declared
    // Once a check is declared for the case, the label shows the sales-side projected score from
    // simulate_score.
    ASSERT_TRUE(mirevo::declare_action(site.request_id, "their_template", "tt_redline_key_clauses", "", "sato"));
    auto projected = mirevo::simulate_score(30, keys, {"tt_redline_key_clauses"});
    ASSERT_TRUE(projected);
    EXPECT_EQ(improvement_label(site.request_id, 30, keys), "→ 営業" + std::to_string(*projected) + "点");
    // After legal accepts the check, the label adds legal's confirmed score next to the projected
    // one.
    ASSERT_TRUE(mirevo::review_action(site.request_id, "tt_redline_key_clauses", "accepted", "", "houmu"));
    auto confirmed = mirevo::calculate_confirmed_score(30, keys, {"tt_redline_key_clauses"});
    EXPECT_EQ(improvement_label(site.request_id, 30, keys),
              "→ 営業" + std::to_string(*projected) + " / 法務" + std::to_string(*confirmed) + "点");
}

}  // namespace
