// The return cycle and the decision on the case screen: the forms' rules,
// the decision's records only after its status change, and a case going
// back and forth between legal and the requester through the window, with
// the review engine present and absent.
#include "core/access/auth_service.h"
#include "core/services/status_change.h"
#include "ui/detail/cycle_ui_fixture.h"
#include "ui/detail/context_panel.h"
#include "ui/detail/decision_section.h"
#include "ui/detail/return_display.h"
#include "ui/detail/return_forms.h"

#include "core/foundation/strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QSpacerItem>

#include <algorithm>
#include <filesystem>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace talvern;
using namespace talvern::ui;
using talvern::testing::CycleUi;

namespace {

// Converts a UTF-8 literal to a QString, so that expected Japanese texts can be compared directly
// with widget texts.
QString u(const char* s) { return QString::fromUtf8(s); }

// Builds the return, re-submission and decision forms on a bare holder widget instead of the full
// case screen, so a test can drive one form and read its widgets without the rest of the window.
// Each form is given `holder` as its parent, and `holder` is destroyed with the fixture.
struct FormFixture : CycleUi {
    QWidget holder;
    // Aggregate-initialises a SectionHost from the window, the site's case id and the given detail
    // role, with the last member left at its default.
    SectionHost host(const std::string& role) { return {app.get(), site.request_id, role, {}}; }
    // Looks up a child of `root` by object name, defaulting to a radio button since most lookups
    // here are choices. It uses EXPECT rather than ASSERT because gtest's ASSERT macros need a
    // void function, so a missing name is reported and null is returned to the caller.
    template <class W = QRadioButton>
    W* in(QWidget* root, const char* name) {
        W* w = root->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

// Checks how the legal return form treats its file and its expectation. With no file, "explanation
// ok" can be chosen. Picking a file disables and unchecks that choice and clears the expectation.
// A cancelled dialog keeps the file. Submitting with no expectation is refused and the status
// stays. Choosing "must revise" then moves the case to REQUESTER_WAITING with exactly one
// LEGAL_REVISION file.
TEST_F(FormFixture, AFileRulesOutExplanationOkAndTheReturnAsksForTheExpectationAgain) {
    site.set_status(Status::IN_REVIEW);
    sign_in("legal");
    ReturnForm form(&holder, host("legal"), Status::IN_REVIEW);
    auto* explanation = in(&form, "ReturnExpectation_explanation_ok");
    EXPECT_TRUE(explanation->isEnabled());
    EXPECT_EQ(in<QLabel>(&form, "ReturnFileLabel")->text(), u(S::DETAIL_LABEL_RETURN_FILE_NONE));
    explanation->setChecked(true);
    EXPECT_EQ(form.expectation(), RevisionExpectation::EXPLANATION_OK);

    const std::string file = site.source_file("NDA_法務修正.docx", "rev");
    // Queues the path that the next file dialog returns; pick_file is the one that reads it.
    dialogs::set_next_file_names({QString::fromStdString(file)});
    form.pick_file();
    EXPECT_EQ(in<QLabel>(&form, "ReturnFileLabel")->text(), u("NDA_法務修正.docx"));
    EXPECT_FALSE(explanation->isEnabled());
    EXPECT_FALSE(explanation->isChecked());
    EXPECT_EQ(form.expectation(), "");
    // Cancelling the dialog keeps the earlier choice.
    dialogs::set_next_file_names({});
    form.pick_file();
    EXPECT_EQ(form.chosen_file(), QString::fromStdString(file));

    // The answer is queued before submit because the refusal box opens inside the submit call.
    dialogs::set_next_answer(dialogs::Answer::Ok);
    form.submit();
    EXPECT_EQ(last_shown(), S::DETAIL_MSG_REVISION_EXP_REQUIRED);
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);

    in(&form, "ReturnExpectation_must_revise")->setChecked(true);
    dialogs::set_next_answer(dialogs::Answer::Ok);
    form.submit();
    EXPECT_EQ(ui::dialogs::shown().last().title, u("完了"));
    EXPECT_EQ(last_shown(), S::DETAIL_MSG_RETURN_OK);
    EXPECT_EQ(site.request().status, Status::REQUESTER_WAITING);
    // Counts by kind, so files stored earlier for the case do not affect the result; only one
    // legal revision may come out of this return.
    auto files = site.files();
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const FileRecord& f) { return f.kind == FileKind::LEGAL_REVISION; }), 1);
    // The case is shown again.
    EXPECT_EQ(app->current_screen()->objectName().toStdString(), "detail_" + site.request_id);
}

// Exercises the re-submission form's type switch. The defaults are a revised file of the original
// kind, an optional comment and a hidden hint. Switching to explanation drops the chosen file,
// disables picking, shows the hint and makes the comment required, while the file-kind radio stays
// as chosen. Each missing input is refused in turn before an explanation with a comment and the
// urgent flag is accepted.
TEST_F(FormFixture, ATypeSwitchToExplanationForgetsTheFileAndAsksForAComment) {
    site.set_status(Status::REQUESTER_WAITING);
    sign_in("requester");
    // The user is signed in as "requester", but the form is hosted in the detail role "sales", the
    // role name the case screen uses for that side.
    ResubmitForm form(&holder, host("sales"));
    EXPECT_TRUE(in(&form, "ResubmitTypeRevised")->isChecked());
    EXPECT_TRUE(in(&form, "ResubmitKindOriginal")->isChecked());
    EXPECT_EQ(in<QLabel>(&form, "ResubmitCommentLabel")->text(), u("営業コメント （任意・推奨）:"));
    EXPECT_TRUE(in<QLabel>(&form, "ResubmitHint")->isHidden());

    in(&form, "ResubmitKindCounterparty")->setChecked(true);
    dialogs::set_next_file_names({QString::fromStdString(site.source_file("counter.docx", "c"))});
    form.pick_file();
    EXPECT_EQ(in<QLabel>(&form, "ResubmitFileLabel")->text(), u("counter.docx"));

    in(&form, "ResubmitTypeExplanation")->setChecked(true);
    EXPECT_TRUE(form.chosen_file().isEmpty());
    EXPECT_EQ(in<QLabel>(&form, "ResubmitFileLabel")->text(), u(S::SALES_RESUBMIT_LABEL_FILE_NONE));
    EXPECT_FALSE(in<QPushButton>(&form, "ResubmitPick")->isEnabled());
    EXPECT_FALSE(in<QLabel>(&form, "ResubmitHint")->isHidden());
    EXPECT_EQ(in<QLabel>(&form, "ResubmitCommentLabel")->text(), u("営業コメント （必須）:"));
    EXPECT_TRUE(in(&form, "ResubmitKindCounterparty")->isChecked());  // left as chosen

    dialogs::set_next_answer(dialogs::Answer::Ok);
    form.submit();
    EXPECT_EQ(last_shown(), S::SALES_MSG_RESUBMIT_EXPLANATION_NEEDS_COMMENT);

    in(&form, "ResubmitTypeRevised")->setChecked(true);
    EXPECT_TRUE(in<QPushButton>(&form, "ResubmitPick")->isEnabled());
    EXPECT_TRUE(in<QLabel>(&form, "ResubmitHint")->isHidden());
    dialogs::set_next_answer(dialogs::Answer::Ok);
    form.submit();
    // Switching back to revised does not restore the file dropped earlier, so the revised type now
    // fails for lack of a file.
    EXPECT_EQ(last_shown(), S::SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE);

    in(&form, "ResubmitTypeExplanation")->setChecked(true);
    in<QPlainTextEdit>(&form, "ResubmitComment")->setPlainText(u("先方は現行条項で合意済みです"));
    in<QCheckBox>(&form, "ResubmitUrgent")->setChecked(true);
    dialogs::set_next_answer(dialogs::Answer::Ok);
    form.submit();
    EXPECT_EQ(last_shown(), S::SALES_MSG_RESUBMIT_OK);
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
    // The audit text carries the type, the absence of a file, the comment and the urgent flag,
    // each part separated by " | ".
    EXPECT_EQ(site.audit("SALES_RESUBMIT").back(),
              "sales resubmit (explanation_only) | no file (explanation_only) | comment: 先方は現行条項で合意済みです | urgent: true");
}

// A return whose note cannot be stored must report the failure and leave the case in review. The
// storage error text appears after the action's own failure line.
TEST_F(FormFixture, AFailedReturnNamesTheActionAndKeepsTheCase) {
    site.set_status(Status::IN_REVIEW);
    sign_in("legal");
    ReturnForm form(&holder, host("legal"), Status::IN_REVIEW);
    in<QLineEdit>(&form, "ReturnMemo")->setText(u("理由"));
    in(&form, "ReturnExpectation_either_ok")->setChecked(true);
    // A SQLite trigger aborts every insert into return_notes with the given message, so the
    // failure comes from the database itself and not from a test hook.
    site.site.exec("CREATE TRIGGER refuse_note BEFORE INSERT ON return_notes BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    form.submit();
    EXPECT_EQ(last_shown(), "返却処理に失敗しました。\ndisk full");
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
}

// Its commit reported an error and nobody can tell whether the return is
// stored: a warning says so, not that the return failed.
TEST_F(FormFixture, AReturnOfUnknownOutcomeIsAWarningNotAFailure) {
    // The commit-failure hooks set here are reset in TearDown, so they do not carry over into
    // later tests.
    site.set_status(Status::IN_REVIEW);
    sign_in("legal");
    SectionHost seen = host("legal");
    // The form gets the newest history id that the screen had seen when it opened.
    seen.seen_history_id = newest_history_id(site.history());  // as the case screen passes it
    ReturnForm form(&holder, seen, Status::IN_REVIEW);
    in<QLineEdit>(&form, "ReturnMemo")->setText(u("理由"));
    in(&form, "ReturnExpectation_either_ok")->setChecked(true);
    db_testing::report_next_commit_failed();
    db_testing::fail_connections_after_reported_commit(1);
    dialogs::set_next_answer(dialogs::Answer::Ok);
    form.submit();
    // Asserted before last() is called, since last() on an empty list is not allowed.
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Warning);
    EXPECT_TRUE(last_shown().starts_with("保存の最後にエラーが報告され、保存されたかどうかを確かめられませんでした。"))
        << last_shown();
}

// ---- decision ----

struct DecisionFixture : FormFixture {
    // Counts every call of the status-change callback, declined calls included. A test can then
    // tell whether a refusal came before the callback.
    int changes = 0;
    // When false, the callback declines without writing anything, standing for an approver who
    // does not confirm.
    bool perform = true;
    // Before the change, another approver commits the very same decision
    // (same move, same words), and this one's is then refused.
    bool beaten = false;
    // The screen's status change, as far as the decision sees it: it may be
    // declined (nothing written), refused, or written.
    DecisionSection* section() {
        // Each call allocates a fresh section owned by `holder`. The callback counts the call,
        // declines when neither `perform` nor `beaten` is set, and otherwise writes the change
        // from READY_FOR_APPROVAL to the requested target. When beaten, that write is made as
        // "suzuki" and false is returned, so on_stored never runs. Otherwise on_stored receives
        // "kessai" and the signed-in user's id.
        return new DecisionSection(&holder, site.cfg(), site.request_id, "approver",
                                   [this](const std::string& target, const std::string& comment,
                                          const StatusChangeStored& on_stored) {
                                       ++changes;
                                       const std::string actor = beaten ? "suzuki" : "kessai";
                                       if (!perform && !beaten) return false;
                                       with_retry(site.cfg(), [&](Connection& c) {
                                           write_status_change(c, site.cfg(),
                                                               {site.request_id, Status::READY_FOR_APPROVAL, target, actor, comment});
                                       });
                                       // The status has already moved at this point, so a decision
                                       // that was beaten sees a changed case without having stored
                                       // anything of its own.
                                       if (beaten) return false;
                                       if (on_stored) on_stored(actor, get_current_session()->user_id);
                                       return true;
                                   });
    }
    // Runs after the base SetUp has built the window, so the approver's sign-in can send that
    // window to its home screen.
    void SetUp() override {
        FormFixture::SetUp();
        site.set_status(Status::READY_FOR_APPROVAL);
        sign_in("approver");
    }
};

// The condition field shows only for a conditional approval. Hiding it keeps its text, and a
// rejection then writes its history comment as "非承認: " followed by the reason alone.
TEST_F(DecisionFixture, TheConditionShowsOnlyForAConditionalApprovalAndKeepsItsText) {
    DecisionSection* d = section();
    auto* condition = in<QLineEdit>(d, "DecisionCondition");
    EXPECT_TRUE(in(d, "DecisionApprove")->isChecked());
    EXPECT_TRUE(condition->isHidden());
    in(d, "DecisionConditional")->setChecked(true);
    EXPECT_FALSE(condition->isHidden());
    condition->setText(u("上限500万円"));
    in(d, "DecisionReject")->setChecked(true);
    EXPECT_TRUE(condition->isHidden());
    EXPECT_EQ(condition->text(), u("上限500万円"));
    in<QLineEdit>(d, "DecisionReason")->setText(u("信用不安"));
    d->decide();
    EXPECT_EQ(site.history().back().comment, "非承認: 信用不安");  // the hidden condition is not used
}

// A reason made only of an ASCII space, an ideographic space (U+3000) and another space counts as
// empty, so the trim covers full-width spaces too. The refusal comes before the callback, so
// changes stays 0.
TEST_F(DecisionFixture, AReasonOfSpacesOnlyIsRefusedAndOnlyApproversDecide) {
    DecisionSection* d = section();
    in<QLineEdit>(d, "DecisionReason")->setText(u(" \u3000 "));
    dialogs::set_next_answer(dialogs::Answer::Ok);
    d->decide();
    EXPECT_EQ(last_shown(), S::DETAIL_ERR_DECISION_REASON_EMPTY);
    EXPECT_EQ(changes, 0);

    // The session changes without after_login, so the already built section must check the role
    // again at decide time, not only when it was built.
    site.sign_in("legal");
    in<QLineEdit>(d, "DecisionReason")->setText(u("理由"));
    dialogs::set_next_answer(dialogs::Answer::Ok);
    d->decide();
    EXPECT_NE(last_shown().find("権限"), std::string::npos) << last_shown();
    EXPECT_EQ(changes, 0);
}

// Decision records and the APPROVAL_EXECUTED auth event appear only when the status change reports
// itself stored. A declined change and a change beaten by another approver both leave none.
TEST_F(DecisionFixture, DecisionRecordsFollowOnlyAStoredStatusChange) {
    site.load_engine();
    DecisionSection* d = section();
    in(d, "DecisionConditional")->setChecked(true);
    in<QLineEdit>(d, "DecisionReason")->setText(u("金額の確認"));
    in<QLineEdit>(d, "DecisionCondition")->setText(u("上限を500万円とすること"));

    perform = false;  // the approver declines the confirmation
    d->decide();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(mirevo::audit_reads::approval_decisions(site.request_id).empty());
    EXPECT_EQ(site.auth_events(AuthEvent::APPROVAL_EXECUTED), 0);

    // Another approver's identical decision is not this approver's.
    beaten = true;
    d->decide();
    EXPECT_EQ(changes, 2);
    // The beaten change did move the case: a conditional approval's target is REQUESTER_WAITING,
    // which the write made as "suzuki".
    EXPECT_EQ(site.request().status, Status::REQUESTER_WAITING);
    EXPECT_TRUE(mirevo::audit_reads::approval_decisions(site.request_id).empty());
    EXPECT_EQ(site.auth_events(AuthEvent::APPROVAL_EXECUTED), 0);
    beaten = false;
    // The status is put back so the next decide starts from READY_FOR_APPROVAL, the old status the
    // callback writes.
    site.set_status(Status::READY_FOR_APPROVAL);

    perform = true;
    d->decide();
    auto decisions = mirevo::audit_reads::approval_decisions(site.request_id);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].decision, "conditional");
    // The stored reason joins the kind label with the reason, then a newline and the condition
    // line, e.g. "条件付承認: 金額の確認" followed by "\n条件: 上限を500万円とすること".
    EXPECT_EQ(decisions[0].reason, "条件付承認: 金額の確認\n条件: 上限を500万円とすること");
    EXPECT_EQ(site.auth_events(AuthEvent::APPROVAL_EXECUTED), 1);
    EXPECT_EQ(site.request().status, Status::REQUESTER_WAITING);

    // The requester reads the condition apart from the reason.
    QWidget* shown = make_send_back_section(&holder, host("sales"), site.history(), site.notes(), site.files());
    EXPECT_EQ(in<QLabel>(shown, "SendBackKind")->text(), u("区分: 条件付承認"));
    EXPECT_EQ(in<QLabel>(shown, "SendBackReason")->text(), u("金額の確認"));
    EXPECT_EQ(in<QLabel>(shown, "SendBackCondition")->text(), u("上限を500万円とすること"));
    EXPECT_TRUE(in<QLabel>(shown, "SendBackSource")->text().startsWith(u("差戻し元: 決裁者（kessai）")));
}

// Every section shown has one rule before it; a section that hides itself
// (here the risk summary of a result the engine cannot read) leaves none.
TEST_F(FormFixture, ASectionThatHidesItselfLeavesNoRule) {
    // A non-numeric score gives a result the engine cannot read, which makes the risk summary
    // section hide itself.
    site.load_engine({{"score", "many"}});
    sign_in("legal");
    ui::DetailFrame* frame = open("legal");
    ASSERT_NE(frame, nullptr);
    auto* risk = find("section_risk_summary");
    ASSERT_NE(risk, nullptr);
    EXPECT_TRUE(risk->isHidden());
    auto* content = find("detail_content");
    int sections = 0, rules = 0;
    // Counts visible widgets whose names start with "section_", and every spacer with a fixed
    // vertical policy as a rule. The two counts must match, and more than three sections must be
    // shown.
    for (int i = 0; i < content->layout()->count(); ++i) {
        QLayoutItem* item = content->layout()->itemAt(i);
        if (item->widget() && item->widget()->objectName().startsWith("section_") && !item->widget()->isHidden())
            ++sections;
        if (item->spacerItem() && item->spacerItem()->sizePolicy().verticalPolicy() == QSizePolicy::Fixed) ++rules;
    }
    EXPECT_GT(sections, 3);
    EXPECT_EQ(rules, sections);
}

// The stale-memo warning is built only when the engine is present and the memo is marked stale.
// With no engine, or with a memo that is current, it yields null; once stale, it shows the marked
// reason followed by the request to the sales person.
TEST_F(DecisionFixture, TheStaleWarningNamesTheMemosReason) {
    EXPECT_EQ(make_stale_memo_warning(&holder, site.request_id), nullptr);  // no engine
    site.load_engine();
    ASSERT_TRUE(mirevo::generate_decision_memo(site.request_id, "sato", "").value->ok);
    EXPECT_EQ(make_stale_memo_warning(&holder, site.request_id), nullptr);  // up to date
    ASSERT_TRUE(mirevo::mark_decision_memo_stale(site.request_id, "契約書ファイルが再提出されました"));
    QWidget* w = make_stale_memo_warning(&holder, site.request_id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(in<QLabel>(w, "StaleMemoWarningText")->text(),
              u("⚠ 決裁資料が最新ではありません: 契約書ファイルが再提出されました\n営業担当者に決裁資料の再作成・再確定を依頼してください。"));
}

// ---- through the window ----

struct WindowCycle : CycleUi, ::testing::WithParamInterface<bool> {
    // The true parameter loads an engine result with score 45, level orange and one active tag,
    // which the risk summary later shows as " ORANGE  45点 ". The false parameter leaves the engine
    // absent.
    void SetUp() override {
        CycleUi::SetUp();
        if (GetParam()) site.load_engine({{"score", 45},
                                          {"level", "orange"},
                                          {"active_tags", {{{"key", "their_template"}, {"label", "相手方ひな形"}}}}});
    }
    // Legal must already be signed in. The helper opens the case as legal, optionally picks a
    // return file, and fills the memo. It then checks the radio named "ReturnExpectation_" plus
    // the expectation, e.g. "must_revise" gives "ReturnExpectation_must_revise". When a picture
    // name is given it takes a screenshot scrolled to the return form, then submits with the done
    // box answered Ok.
    void legal_returns(const char* memo, const char* expectation, const std::string& file = {},
                       const char* picture_name = nullptr) {
        ASSERT_NE(open("legal"), nullptr);
        if (!file.empty()) {
            dialogs::set_next_file_names({QString::fromStdString(file)});
            click("ReturnPick");
        }
        find<QLineEdit>("ReturnMemo")->setText(u(memo));
        find<QRadioButton>(("ReturnExpectation_" + std::string(expectation)).c_str())->setChecked(true);
        if (picture_name) picture(picture_name, "section_return_form");
        dialogs::set_next_answer(dialogs::Answer::Ok);
        click("ReturnSubmit");
        EXPECT_EQ(last_shown(), S::DETAIL_MSG_RETURN_OK);
    }
};

// Runs two full return cycles through the window. A file return with "must revise" is answered by
// a revised file, then a memo-only return accepting an explanation is answered by one. Each side's
// screen is checked after every move.
TEST_P(WindowCycle, TwoReturnCyclesBetweenLegalAndTheRequester) {
    site.set_status(Status::IN_REVIEW);
    sign_in("legal");
    ASSERT_NE(open("legal"), nullptr);
    // Before any re-submission, the legal screen has no re-submission band.
    EXPECT_EQ(find<QWidget>("section_resubmission_band"), nullptr);
    legal_returns("第5条の損害賠償上限を明記してください", "must_revise", site.source_file("NDA_法務修正版.docx", "rev1"),
                  "detail_return_form");

    // The requester sees what to do, which file to use and why.
    sign_in("requester");
    ASSERT_NE(open("sales"), nullptr);
    EXPECT_EQ(text("NextStepText"), u(S::SALES_MSG_NEXT_WAITING_YOU));
    // The file to use is the legal revision, shown with its version suffix " v1".
    EXPECT_EQ(text("FileToUseName"), u("NDA_法務修正版.docx v1"));
    EXPECT_EQ(text("SendBackKind"), u("区分: 法務差戻し"));
    EXPECT_EQ(text("SendBackReason"), u("法務返却 [要修正] / 第5条の損害賠償上限を明記してください"));
    EXPECT_EQ(text("SendBackLegalComment"), u("第5条の損害賠償上限を明記してください"));
    EXPECT_EQ(text("SendBackFile"), u("NDA_法務修正版.docx v1"));
    picture("detail_requester_returned");
    dialogs::set_next_file_names({QString::fromStdString(site.source_file("NDA_修正後.docx", "v2"))});
    click("ResubmitPick");
    find<QPlainTextEdit>("ResubmitComment")->setPlainText(u("上限を契約金額とする案で先方合意"));
    dialogs::set_next_answer(dialogs::Answer::Ok);
    click("ResubmitSubmit");
    EXPECT_EQ(last_shown(), S::SALES_MSG_RESUBMIT_OK);
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
    // A re-submission from the requester sets the case's unread-upload flag, which legal's opening
    // of the case clears.
    EXPECT_TRUE(site.request().has_unread_upload);

    // Legal sees the re-submission beside the return it answers; opening clears the unread flag.
    sign_in("legal");
    ASSERT_NE(open("legal"), nullptr);
    EXPECT_FALSE(site.request().has_unread_upload);
    ASSERT_NE(find<QWidget>("ResubmissionBand"), nullptr);
    EXPECT_EQ(text("ResubmissionType"), u(S::SALES_RESUBMIT_TYPE_REVISED));
    EXPECT_EQ(text("ResubmissionComment"), u("上限を契約金額とする案で先方合意"));
    // The band repeats the expectation and the reason of the return that the re-submission
    // answers.
    EXPECT_EQ(text("ResubmissionPrevExpectation"), u("契約書修正が必要"));
    EXPECT_EQ(text("ResubmissionPrevReason"), u("第5条の損害賠償上限を明記してください"));
    EXPECT_TRUE(text("ReturnedNoteHeader").endsWith(u(":  ← NDA_法務修正版.docx"))) << text("ReturnedNoteHeader").toStdString();

    // Second cycle: a memo-only return that accepts an explanation, answered by one.
    legal_returns("先方との交渉経緯を教えてください", "explanation_ok");
    sign_in("requester");
    ASSERT_NE(open("sales"), nullptr);
    find<QRadioButton>("ResubmitTypeExplanation")->setChecked(true);
    find<QPlainTextEdit>("ResubmitComment")->setPlainText(u("先方の標準条項のため修正不可でした"));
    dialogs::set_next_answer(dialogs::Answer::Ok);
    click("ResubmitSubmit");
    sign_in("legal");
    ASSERT_NE(open("legal"), nullptr);
    EXPECT_EQ(text("ResubmissionType"), u(S::SALES_RESUBMIT_TYPE_EXPLANATION));
    EXPECT_EQ(text("ResubmissionPrevExpectation"), u("交渉結果の説明で可"));
    EXPECT_EQ(text("ResubmissionPrevReason"), u("先方との交渉経緯を教えてください"));

    // The memo section and the risk summary follow the engine.
    if (GetParam()) {
        // The level is shown in upper case beside the score with its unit, both taken from the
        // loaded result.
        EXPECT_EQ(text("RiskSummaryScore"), u(" ORANGE  45点 "));
        click("RiskSummaryOpenCard");
        EXPECT_EQ(find<ContextPanel>("ContextPanel")->kind(), ContextPanel::Kind::Diagnostic);
        picture("detail_resubmission_band");
    } else {
        EXPECT_NE(find<QLabel>("RiskSummaryNone"), nullptr);
        EXPECT_EQ(text("MemoStatusBadge"), u("未作成"));
    }
}

// The requester builds the decision memo on a newly registered case. With the engine, it ends as a
// finalized draft shown in the Ringi panel; without it, a generation failure leaves no panel. The
// legal manager then sends the case back from approval, first refused with an empty form and then
// accepted. With the engine, that return marks the memo stale.
TEST_P(WindowCycle, TheRequesterMakesTheMemoAndTheManagerReturnsFromApproval) {
    sign_in("requester");
    ASSERT_NE(open("sales"), nullptr);
    EXPECT_EQ(text("NextStepText"), u(S::SALES_MSG_NEXT_RECEIVED));
    EXPECT_EQ(text("SendBackNone"), u(S::SALES_LABEL_RETURN_NONE));
    find<QPlainTextEdit>("MemoBackground")->setPlainText(u("新製品の共同開発に向けた情報交換のため"));
    click("MemoCreate");
    auto* panel = find<ContextPanel>("ContextPanel");
    ASSERT_NE(panel, nullptr);
    if (GetParam()) {
        EXPECT_EQ(text("MemoMessage"), u("稟議書を生成しました（下書き）"));
        EXPECT_EQ(panel->kind(), ContextPanel::Kind::Ringi);
        picture("detail_requester_memo");
        click("MemoFinalize");
        EXPECT_EQ(text("MemoMessage"), u("確定版にしました"));
    } else {
        EXPECT_TRUE(text("MemoMessage").startsWith(u("生成失敗: ")));
        EXPECT_EQ(panel->kind(), ContextPanel::Kind::None);
    }

    // The manager sends the case back from approval with the return form's inputs.
    site.set_status(Status::READY_FOR_APPROVAL);
    sign_in("legal_manager");
    DetailFrame* frame = open("legal_manager");
    ASSERT_NE(frame, nullptr);
    dialogs::set_next_answer(dialogs::Answer::Ok);
    frame->return_to_sales();
    EXPECT_EQ(last_shown(), S::DETAIL_MSG_RETURN_EMPTY);
    find<QLineEdit>("ReturnMemo")->setText(u("決裁前に再確認が必要"));
    find<QRadioButton>("ReturnExpectation_either_ok")->setChecked(true);
    dialogs::set_next_answer(dialogs::Answer::Ok);
    frame->return_to_sales();
    EXPECT_EQ(last_shown(), S::DETAIL_MSG_RETURN_OK);
    EXPECT_EQ(site.request().status, Status::REQUESTER_WAITING);
    // The newest history row records the move out of READY_FOR_APPROVAL, showing that the
    // manager's return started from approval and not from review.
    EXPECT_EQ(site.history().back().old_status, Status::READY_FOR_APPROVAL);
    if (GetParam()) {
        auto memo = mirevo::get_latest_decision_memo(site.request_id);
        ASSERT_TRUE(memo);
        EXPECT_TRUE(memo->is_stale);
    }
}

// On the approver's screen there is a decision section but no return or re-submission form. With
// the engine, a memo generated and then marked stale before opening brings both the warning and
// the stale band; the conditional inputs are filled only for the screenshot, and nothing is
// decided.
TEST_P(WindowCycle, TheApproverSeesTheDecisionAndAStaleMemoWarning) {
    if (GetParam()) {
        ASSERT_TRUE(mirevo::generate_decision_memo(site.request_id, "sato", "共同開発のため").value->ok);
        ASSERT_TRUE(mirevo::mark_decision_memo_stale(site.request_id, "契約書ファイルが再提出されました"));
    }
    site.set_status(Status::READY_FOR_APPROVAL);
    sign_in("approver");
    ASSERT_NE(open("approver"), nullptr);
    ASSERT_NE(find<QWidget>("DecisionSection"), nullptr);
    EXPECT_EQ(find<QWidget>("ReturnForm"), nullptr);
    EXPECT_EQ(find<QWidget>("ResubmitForm"), nullptr);
    EXPECT_EQ(text("MemoSectionTitle"), u("稟議書（承認判断資料）"));
    if (GetParam()) {
        EXPECT_TRUE(text("StaleMemoWarningText").contains(u("契約書ファイルが再提出されました")));
        EXPECT_NE(find<QWidget>("MemoApproverStaleBand"), nullptr);
        click("MemoOpenPreview");
        find<QRadioButton>("DecisionConditional")->setChecked(true);
        find<QLineEdit>("DecisionReason")->setText(u("責任上限の妥当性を確認済み"));
        find<QLineEdit>("DecisionCondition")->setText(u("締結前に最新版で稟議書を再確定すること"));
        picture("detail_approver_decision", "section_decision_memo");
    } else {
        EXPECT_EQ(find<QWidget>("StaleMemoWarning"), nullptr);
        EXPECT_EQ(text("MemoStatusBadge"), u("未作成"));
    }
}

// The idle sign-out comes while "完了" is open after a decision: the decision
// was the approver's, and its records say so (they were written after that
// box, when nobody was signed in any more, and the auth trail kept no approval).
TEST_P(WindowCycle, TheDecisionIsRecordedAsTheApproversThoughTheSessionEndsInTheDoneBox) {
    // The approver's name is read while the session still exists, since the handler ends the
    // session before the records are checked.
    site.set_status(Status::READY_FOR_APPROVAL);
    sign_in("approver");
    ASSERT_NE(open("approver"), nullptr);
    const std::string approver = get_current_user();
    // The handler receives a dialog's title and text, and signs out when the done box opens. The
    // previous handler is kept so that it can be restored.
    auto previous = dialogs::set_unexpected_handler([this](const QString& title, const QString&) {
        if (title == QString::fromUtf8("完了")) app->logout();
    });
    find<QLineEdit>("DecisionReason")->setText(u("条項はすべて妥当"));
    dialogs::set_next_answer(dialogs::Answer::Yes);  // the confirmation
    click("DecisionSubmit");
    // Restored before any ASSERT, so an early return cannot leave this handler, which captures the
    // fixture, installed for later tests.
    dialogs::set_unexpected_handler(previous);
    ASSERT_EQ(site.request().status, Status::COMPLETED) << last_shown();
    EXPECT_EQ(get_current_session(), std::nullopt);
    EXPECT_EQ(site.auth_events(AuthEvent::APPROVAL_EXECUTED), 1);
    if (GetParam()) {
        auto decisions = mirevo::audit_reads::approval_decisions(site.request_id);
        ASSERT_EQ(decisions.size(), 1u);
        EXPECT_EQ(decisions[0].user, approver);
    }
}

// Every move of the case from the window: review, return, re-submission,
// escalation, approval route, a conditional approval answered by an
// explanation, and the approval that completes the case.
TEST_P(WindowCycle, FromRegistrationToCompletion) {
    // Walks the case through every move from the window: review, return, re-submission,
    // escalation, the approval route, a conditional approval answered by an explanation, and the
    // final approval. Memo steps run only when the engine is present.
    const bool engine = GetParam();
    // Answers are queued in the order the dialogs open: Yes for the confirmation first, then Ok
    // for the done box.
    auto move = [&](const char* button) {
        dialogs::set_next_answer(dialogs::Answer::Yes);  // the confirmation
        dialogs::set_next_answer(dialogs::Answer::Ok);   // "完了"
        click(button);
    };
    auto approve_route = [&] {
        sign_in("legal_manager");
        ASSERT_NE(open("legal_manager"), nullptr);
        // Without the engine the validation cannot answer: the manager goes on.
        if (!engine) dialogs::set_next_answer(dialogs::Answer::Yes);
        move("btn_approve_for_decision");
        ASSERT_EQ(site.request().status, Status::READY_FOR_APPROVAL) << last_shown();
    };
    // With the engine, the requester recreates and finalizes the memo, which the re-submission has
    // made stale; without it, nothing is done.
    auto requester_memo = [&] {
        if (!engine) return;
        click("MemoRecreate");
        click("MemoFinalize");
        EXPECT_EQ(text("MemoMessage"), u("確定版にしました"));
    };

    sign_in("legal");
    ASSERT_NE(open("legal"), nullptr);
    auto* combo = find<QComboBox>("status_combo");
    ASSERT_NE(combo, nullptr);
    // Status items carry the status string as item data, so findData locates the IN_REVIEW entry
    // whatever its position or label.
    combo->setCurrentIndex(combo->findData(QString::fromStdString(Status::IN_REVIEW)));
    move("btn_change_status");
    ASSERT_EQ(site.request().status, Status::IN_REVIEW);
    legal_returns("第5条の損害賠償上限を明記してください", "must_revise", site.source_file("NDA_法務修正版.docx", "rev1"));

    sign_in("requester");
    ASSERT_NE(open("sales"), nullptr);
    // The memo is created before the re-submission, so that the re-submission has a memo to make
    // stale.
    if (engine) click("MemoCreate");
    dialogs::set_next_file_names({QString::fromStdString(site.source_file("NDA_修正後.docx", "v2"))});
    click("ResubmitPick");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    click("ResubmitSubmit");
    ASSERT_EQ(site.request().status, Status::IN_REVIEW);
    // Opens the case again after the re-submission, so the memo buttons are looked up on the
    // screen as it now is.
    ASSERT_NE(open("sales"), nullptr);
    requester_memo();  // the re-submission made the memo stale

    sign_in("legal");
    ASSERT_NE(open("legal"), nullptr);
    move("btn_escalate_to_manager");
    ASSERT_EQ(site.request().status, Status::LEGAL_MANAGER_REVIEW);
    approve_route();

    // A conditional approval goes back to the requester, who explains.
    sign_in("approver");
    ASSERT_NE(open("approver"), nullptr);
    find<QRadioButton>("DecisionConditional")->setChecked(true);
    find<QLineEdit>("DecisionReason")->setText(u("責任上限は妥当"));
    find<QLineEdit>("DecisionCondition")->setText(u("締結前に相手方の押印版を共有すること"));
    // A conditional approval moves the case to REQUESTER_WAITING rather than completing it.
    move("DecisionSubmit");
    ASSERT_EQ(site.request().status, Status::REQUESTER_WAITING);
    sign_in("requester");
    ASSERT_NE(open("sales"), nullptr);
    EXPECT_EQ(text("SendBackKind"), u("区分: 条件付承認"));
    EXPECT_EQ(text("SendBackCondition"), u("締結前に相手方の押印版を共有すること"));
    find<QRadioButton>("ResubmitTypeExplanation")->setChecked(true);
    find<QPlainTextEdit>("ResubmitComment")->setPlainText(u("押印版は締結時に共有します"));
    dialogs::set_next_answer(dialogs::Answer::Ok);
    click("ResubmitSubmit");
    ASSERT_EQ(site.request().status, Status::IN_REVIEW);

    sign_in("legal");
    ASSERT_NE(open("legal"), nullptr);
    move("btn_escalate_to_manager");
    approve_route();
    sign_in("approver");
    ASSERT_NE(open("approver"), nullptr);
    find<QLineEdit>("DecisionReason")->setText(u("条件充足を確認"));
    move("DecisionSubmit");
    ASSERT_EQ(site.request().status, Status::COMPLETED);
    // An unconditional approval's history comment is the bare reason, with no kind prefix such as
    // a rejection's "非承認: ".
    EXPECT_EQ(site.history().back().comment, "条件充足を確認");
    // Completion leaves final_snapshot.json under the case folder's 90_Log directory.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(site.folder) / "90_Log" / "final_snapshot.json"));
    // One approval event for each decision: the conditional one and the final one.
    EXPECT_EQ(site.auth_events(AuthEvent::APPROVAL_EXECUTED), 2);
    if (engine) {
        auto decisions = mirevo::audit_reads::approval_decisions(site.request_id);
        ASSERT_EQ(decisions.size(), 2u);
        EXPECT_EQ(decisions[0].decision, "conditional");
        EXPECT_EQ(decisions[1].decision, "approved");
    }
    // The completed case offers the requester no re-submission.
    sign_in("requester");
    ASSERT_NE(open("sales"), nullptr);
    EXPECT_EQ(text("NextStepText"), u(S::SALES_MSG_NEXT_COMPLETED));
    EXPECT_EQ(find<QWidget>("ResubmitForm"), nullptr);
}

// Each window test runs once with the engine and once without, with the parameter named "present"
// or "absent" in the test names.
INSTANTIATE_TEST_SUITE_P(Engine, WindowCycle, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "present" : "absent"; });

}  // namespace
