/*
 * Drives the status change part of the detail screen end to end on DetailFixture: a case is added,
 * a user logs in with roles, the screen is opened, answers for the coming dialogs are queued with
 * `answer`, and then a button is clicked or change_status is called. Each test then checks the
 * dialog texts recorded by dialogs::shown(), the database rows, the files in the case's log
 * folder, and which screen is current. The helpers pick a target status in status_combo, read the
 * primary button labels, count history rows, and write status changes through a separate
 * connection so they act as another user.
 */
#include "detail_fixture.h"

#include "core/access/auth_models.h"
#include "core/foundation/strings.h"
#include "core/services/folder_manager.h"
#include "core/services/status_change.h"
#include "ui/detail/status_change_section.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

using namespace talvern;
using namespace talvern::testing;
namespace dialogs = talvern::ui::dialogs;
using dialogs::Answer;

namespace {

struct StatusChangeUiTest : DetailFixture {
    // A missing combo yields the single "<no combo>" entry, so comparisons fail with a readable
    // value instead of dereferencing null.
    std::vector<std::string> combo_labels() {
        std::vector<std::string> out;
        auto* combo = find<QComboBox>("status_combo");
        if (!combo) return {"<no combo>"};
        for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
        return out;
    }
    // Returns an empty list when the row is absent, which compares unequal to any expected button
    // set.
    std::vector<std::string> primary_buttons() {
        std::vector<std::string> out;
        auto* row = find("status_primary_buttons");
        if (!row) return out;
        for (auto* b : row->findChildren<QPushButton*>()) out.push_back(b->text().toStdString());
        return out;
    }
    // The entry is found by its item data, the status code, not by its label; a status not offered
    // gives index -1, which leaves nothing selected.
    void choose(const std::string& status, const QString& comment = {}) {
        auto* combo = find<QComboBox>("status_combo");
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(combo->findData(QString::fromStdString(status)));
        find<QLineEdit>("status_comment")->setText(comment);
    }
    std::int64_t history_count(const std::string& id) {
        // COUNT(*) always returns one row, so the optional result is dereferenced directly.
        return *integer("SELECT COUNT(*) FROM status_history WHERE request_id = ?", id);
    }
    // Another user, on another PC, moves the case to a question and back.
    void question_asked_and_answered_meanwhile(const std::string& id) {
        // Two committed changes, out to the question status and back, leave the status where it
        // began but add two history rows that the open screen has not read.
        for (const auto& [from, to] : {std::pair{Status::IN_REVIEW, Status::LEGAL_QUESTION},
                                       std::pair{Status::LEGAL_QUESTION, Status::IN_REVIEW}})
            with_retry(cfg(), [&](Connection& c) { write_status_change(c, cfg(), {id, from, to, "tanaka", ""}); });
    }
    // Joins the case folder with AREA_LOG through paths, which converts between UTF-8 and
    // filesystem paths in both directions.
    std::string log_dir(const std::string& id) { return paths::to_utf8(paths::from_utf8(folder(id)) / AREA_LOG); }
};

TEST_F(StatusChangeUiTest, ButtonsAndComboFollowRoleStatusAndFlow) {
    add_case({.id = "KQ-1", .status = Status::READY_FOR_APPROVAL});
    add_case({.id = "KQ-2", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL_MANAGER, RoleCode::LEGAL});

    open("KQ-1", "legal_manager");
    // A manager on a case ready for approval gets two primary buttons, while the combo offers only
    // completion and starts with no entry chosen.
    EXPECT_EQ(primary_buttons(), (std::vector<std::string>{S::DETAIL_BTN_APPROVE_FOR_DECISION, S::DETAIL_BTN_RETURN_TO_SALES}));
    EXPECT_EQ(combo_labels(), (std::vector<std::string>{Status::label(Status::COMPLETED)}));
    EXPECT_EQ(find<QComboBox>("status_combo")->currentIndex(), -1);

    open("KQ-2", "legal");
    EXPECT_EQ(primary_buttons(), (std::vector<std::string>{S::DETAIL_BTN_ESCALATE_TO_MANAGER}));
    EXPECT_EQ(combo_labels(), (std::vector<std::string>{Status::label(Status::LEGAL_QUESTION),
                                                        Status::label(Status::LEGAL_MANAGER_REVIEW)}));

    // Each flow change is followed by opening the screen again before its buttons are read;
    // skipping the manager turns escalation into approval for decision.
    set_flow(ApprovalFlowType::SKIP_MANAGER);
    open("KQ-2", "legal");
    EXPECT_EQ(primary_buttons(), (std::vector<std::string>{S::DETAIL_BTN_APPROVE_FOR_DECISION}));

    set_flow(ApprovalFlowType::NO_APPROVAL);
    open("KQ-1", "legal_manager");
    // With no approval step, the manager's first button completes the case directly.
    EXPECT_EQ(primary_buttons(), (std::vector<std::string>{"完了にする", S::DETAIL_BTN_RETURN_TO_SALES}));
}

TEST_F(StatusChangeUiTest, ReceivedToCompletedAsksTheStrongQuestionAndWritesTheFinalRecords) {
    add_case({.id = "KQ-1", .status = Status::RECEIVED});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    // The comment carries surrounding spaces; the stored history comment is the trimmed text.
    choose(Status::COMPLETED, "  重複依頼のため  ");
    // One answer per box: Yes to the confirmation, then Ok to the done box.
    answer({Answer::Yes, Answer::Ok});
    click("btn_change_status");
    ASSERT_EQ(dialogs::shown().size(), 2);
    EXPECT_EQ(dialogs::shown()[0].text.toStdString(), S::STATUS_CHANGE_RECEIVED_TO_COMPLETED);
    EXPECT_EQ(dialogs::shown()[1].text.toStdString(), "ステータスを「" + Status::label(Status::COMPLETED) + "」に変更しました。");
    Request r = *RequestRepo::get_by_request_id(cfg(), "KQ-1");
    EXPECT_EQ(r.status, Status::COMPLETED);
    // Completion leaves the case with eta_mode "fixed" and no eta date.
    EXPECT_EQ(r.eta_mode, "fixed");
    EXPECT_FALSE(r.eta_date);
    EXPECT_EQ(text("SELECT comment FROM status_history WHERE request_id = 'KQ-1'"), "重複依頼のため");
    EXPECT_EQ(text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = ?", AuthEvent::STATUS_CHANGED),
              R"({"request_id": "KQ-1", "from": "RECEIVED", "to": "COMPLETED", "role": "legal"})");
    // All three log files are written into the case's log folder on completion.
    for (const char* name : {META_SNAPSHOT_NAME, FINAL_SNAPSHOT_NAME, CHECKLIST_TXT_NAME})
        EXPECT_TRUE(std::filesystem::exists(paths::from_utf8(log_dir("KQ-1")) / paths::from_utf8(name))) << name;
    EXPECT_EQ(app->current_screen()->objectName(), "home_legal");
}

TEST_F(StatusChangeUiTest, DecliningTheQuestionWritesNothing) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    choose(Status::LEGAL_QUESTION);
    // Answering No to the confirmation stops before any write: no history row and the status
    // unchanged.
    answer({Answer::No});
    click("btn_change_status");
    EXPECT_EQ(status_of("KQ-1"), Status::IN_REVIEW);
    EXPECT_EQ(history_count("KQ-1"), 0);
}

TEST_F(StatusChangeUiTest, AnExistingFinalSnapshotIsReportedLeftAloneAndTheChangeStands) {
    add_case({.id = "KQ-1", .status = Status::READY_FOR_APPROVAL});
    const auto final_path = paths::from_utf8(log_dir("KQ-1")) / FINAL_SNAPSHOT_NAME;
    write_file(final_path, "earlier");
    login({RoleCode::LEGAL_MANAGER});
    open("KQ-1", "legal_manager");
    choose(Status::COMPLETED);
    // Three boxes: the confirmation, the report that a final snapshot already exists, and the done
    // box.
    answer({Answer::Yes, Answer::Ok, Answer::Ok});
    click("btn_change_status");
    EXPECT_EQ(shown_texts()[1], S::ERR_FINAL_SNAPSHOT_EXISTS);
    // The earlier final snapshot keeps its content, the checklist is still written and the status
    // still moves.
    EXPECT_EQ(read_file(final_path), "earlier");
    EXPECT_TRUE(std::filesystem::exists(paths::from_utf8(log_dir("KQ-1")) / paths::from_utf8(CHECKLIST_TXT_NAME)));
    EXPECT_EQ(status_of("KQ-1"), Status::COMPLETED);
}

// A meta snapshot that cannot be written (its name taken by a folder) must
// not cost the completed case its final snapshot: nothing writes it later.
TEST_F(StatusChangeUiTest, AFailedMetaSnapshotStillLeavesTheFinalRecords) {
    add_case({.id = "KQ-1", .status = Status::READY_FOR_APPROVAL});
    // A directory holding a child stands where the meta snapshot file would go, so writing that
    // file fails.
    std::filesystem::create_directories(paths::from_utf8(log_dir("KQ-1")) / META_SNAPSHOT_NAME / "blocked");
    login({RoleCode::LEGAL_MANAGER});
    open("KQ-1", "legal_manager");
    choose(Status::COMPLETED);
    answer({Answer::Yes, Answer::Ok, Answer::Ok});
    click("btn_change_status");
    EXPECT_EQ(status_of("KQ-1"), Status::COMPLETED);
    ASSERT_GE(shown_texts().size(), 3u);
    // rfind with position 0 tests that the message starts with this text.
    EXPECT_EQ(shown_texts()[1].rfind("ステータスは変更しましたが、案件フォルダへのログ書き出しに失敗しました。\n", 0), 0u)
        << shown_texts()[1];
    for (const char* name : {FINAL_SNAPSHOT_NAME, CHECKLIST_TXT_NAME})
        EXPECT_TRUE(std::filesystem::is_regular_file(paths::from_utf8(log_dir("KQ-1")) / paths::from_utf8(name))) << name;
}

TEST_F(StatusChangeUiTest, RequesterWaitingToLegalQuestionRestartsTheWaitAndShowsTheCaseAgain) {
    // Starts waiting on the requester with a relative ETA and no date.
    add_case({.id = "KQ-1", .status = Status::REQUESTER_WAITING, .eta_mode = "relative", .eta_date = std::nullopt});
    login({RoleCode::LEGAL});
    QPointer<ui::DetailFrame> before = open("KQ-1", "legal");
    choose(Status::LEGAL_QUESTION);
    answer({Answer::Yes, Answer::Ok});
    click("btn_change_status");
    Request r = *RequestRepo::get_by_request_id(cfg(), "KQ-1");
    // Leaving the requester wait restarts the bottleneck at the current clock time and resets the
    // relative days to sla_days_after_unblock.
    EXPECT_EQ(r.bottleneck_start, clock::now());
    EXPECT_EQ(r.eta_relative_days, cfg().sla_days_after_unblock);
    // The old frame is destroyed and a new one shows the case in its new status, for the same
    // role.
    EXPECT_TRUE(before.isNull());
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->view().status(), Status::LEGAL_QUESTION);
    EXPECT_EQ(current()->detail_role(), "legal");
}

TEST_F(StatusChangeUiTest, RefusalsBeforeAnyWrite) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    auto requester = login({RoleCode::REQUESTER});
    open("KQ-1", "sales");
    answer({Answer::Ok});
    // Calls change_status directly, since a requester's screen is not expected to offer the
    // control.
    current()->change_status(Status::LEGAL_MANAGER_REVIEW);
    EXPECT_EQ(shown_texts().back(), "権限がありません。ステータス変更は法務担当・決裁者のみ実行できます。");
    EXPECT_EQ(text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = ?",
                   AuthEvent::UNAUTHORIZED_ACCESS_DENIED),
              R"({"attempted_action": "status_change"})");
    // The refusal is audited under the requester's own user id.
    EXPECT_EQ(integer("SELECT user_id FROM auth_audit_logs WHERE event_type = ?", AuthEvent::UNAUTHORIZED_ACCESS_DENIED),
              requester.user_id);

    app->logout();
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    answer({Answer::Ok});
    // Clicking with no target chosen in the combo is refused with a prompt to choose one.
    click("btn_change_status");
    EXPECT_EQ(shown_texts().back(), "変更先ステータスを選択してください。");
    answer({Answer::Ok});
    // A target not allowed from the current status is refused with both labels filled into the
    // message.
    current()->change_status(Status::COMPLETED);
    EXPECT_EQ(shown_texts().back(), fill(S::STATUS_CHANGE_NOT_ALLOWED, {{"old", Status::label(Status::IN_REVIEW)},
                                                                        {"new", Status::label(Status::COMPLETED)}}));
    // None of the three refusals wrote a history row or moved the case.
    EXPECT_EQ(history_count("KQ-1"), 0);
    EXPECT_EQ(status_of("KQ-1"), Status::IN_REVIEW);
}

// Without the review engine the escalation still moves (the skipped review
// record is logged) and the approval check turns into a question.
TEST_F(StatusChangeUiTest, EngineAbsentEscalationMovesAndValidationAsks) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_case({.id = "KQ-2", .status = Status::LEGAL_MANAGER_REVIEW});
    login({RoleCode::LEGAL, RoleCode::LEGAL_MANAGER});
    // Captures log output so the skipped review record can be checked.
    LogCapture logs;

    open("KQ-1", "legal");
    answer({Answer::Yes, Answer::Ok});
    click("btn_escalate_to_manager");
    EXPECT_EQ(status_of("KQ-1"), Status::LEGAL_MANAGER_REVIEW);
    EXPECT_TRUE(logs.contains("レビュー自動記録スキップ（監査証跡欠損リスク）"));
    EXPECT_EQ(app->current_screen()->objectName(), "home_legal");

    open("KQ-2", "legal_manager");
    answer({Answer::Yes, Answer::No});
    click("btn_approve_for_decision");
    // dialogs::shown() holds every box of the test, so the two from the escalation come first and
    // index 3 is the second box of this click: the validation question, answered No.
    ASSERT_EQ(dialogs::shown().size(), 4);
    EXPECT_EQ(dialogs::shown()[3].title.toStdString(), "検証エラー");
    EXPECT_TRUE(dialogs::shown()[3].text.startsWith("承認回付の前提条件を検証できませんでした。\n"));
    EXPECT_TRUE(dialogs::shown()[3].text.endsWith("\n\nこのまま続行しますか？"));
    EXPECT_EQ(status_of("KQ-2"), Status::LEGAL_MANAGER_REVIEW);
    EXPECT_TRUE(logs.contains("validate_ready_for_approval 呼び出し失敗"));

    // Confirm, continue past the failed check, then the done box; this time the case moves.
    answer({Answer::Yes, Answer::Yes, Answer::Ok});
    click("btn_approve_for_decision");
    EXPECT_EQ(status_of("KQ-2"), Status::READY_FOR_APPROVAL);
}

// Two people have the case open; the second change must not overwrite the
// first one's.
TEST_F(StatusChangeUiTest, AChangeMadeMeanwhileIsRefusedAndTheCaseShownAgain) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL});
    QPointer<ui::DetailFrame> mine = open("KQ-1", "legal");
    LogCapture logs;
    // Another user, on another PC, through another connection.
    with_retry(cfg(), [&](Connection& c) {
        // The other user's change is committed after the screen read the case, so the screen's
        // view is out of date.
        write_status_change(c, cfg(), {"KQ-1", Status::IN_REVIEW, Status::LEGAL_QUESTION, "tanaka", "質問"});
    });
    answer({Answer::Yes, Answer::Ok});
    click("btn_escalate_to_manager");
    EXPECT_EQ(shown_texts().back(), "他のユーザーがこの案件を更新しました。画面を開き直してください。");
    EXPECT_EQ(status_of("KQ-1"), Status::LEGAL_QUESTION);
    // The one history row and the one audit_log row both belong to the other user's change; the
    // refused escalation added neither.
    EXPECT_EQ(history_count("KQ-1"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM audit_log WHERE request_id = 'KQ-1'"), 1);
    // No review record was attempted for the escalation that did not happen.
    EXPECT_FALSE(logs.contains("レビュー自動記録スキップ（監査証跡欠損リスク）"));
    // The refused screen is replaced by a new one that shows the other user's status.
    EXPECT_TRUE(mine.isNull());
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->view().status(), Status::LEGAL_QUESTION);
}

// Moved away and back by another user, the case shows the same status: its
// history tells that the screen is out of date all the same.
TEST_F(StatusChangeUiTest, ACaseMovedAwayAndBackMeanwhileIsRefusedToo) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    question_asked_and_answered_meanwhile("KQ-1");
    answer({Answer::Yes, Answer::Ok});
    click("btn_escalate_to_manager");
    EXPECT_EQ(shown_texts().back(), "他のユーザーがこの案件を更新しました。画面を開き直してください。");
    // The status matches what the screen read, yet the two new history rows show it is out of
    // date, and the change is refused.
    EXPECT_EQ(status_of("KQ-1"), Status::IN_REVIEW);
    EXPECT_EQ(history_count("KQ-1"), 2);
    // The screen shown again knows the newest history: the change goes through.
    answer({Answer::Yes, Answer::Ok});
    // The reopened screen has read the newest history, so the same click succeeds.
    click("btn_escalate_to_manager");
    EXPECT_EQ(status_of("KQ-1"), Status::LEGAL_MANAGER_REVIEW);
}

// A commit that reports an error after reaching the disk: the move stands,
// the user is warned instead of told it failed, and what follows the move
// (the audit event, the snapshot) is written.
TEST_F(StatusChangeUiTest, AChangeStoredDespiteAnErrorAtItsCommitGoesOnAsDone) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    // The next commit reaches the database but reports an error.
    db_testing::report_next_commit_failed();
    answer({Answer::Yes, Answer::Ok});
    click("btn_escalate_to_manager");
    EXPECT_EQ(status_of("KQ-1"), Status::LEGAL_MANAGER_REVIEW);
    ASSERT_EQ(dialogs::shown().size(), 2);
    // The second box is a warning that the change was made, followed by SAVED_DESPITE_ERROR, not a
    // failure report.
    EXPECT_EQ(dialogs::shown()[1].title.toStdString(), "警告");
    EXPECT_EQ(shown_texts()[1].rfind("ステータスを「" + Status::label(Status::LEGAL_MANAGER_REVIEW) + "」に変更しました。\n\n" +
                                         SAVED_DESPITE_ERROR + "\n",
                                     0),
              0u)
        << shown_texts()[1];
    // Exactly one STATUS_CHANGED audit event and the meta snapshot follow the stored move.
    EXPECT_EQ(*integer("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = ?", AuthEvent::STATUS_CHANGED), 1);
    EXPECT_TRUE(std::filesystem::exists(paths::from_utf8(log_dir("KQ-1")) / paths::from_utf8(META_SNAPSHOT_NAME)));

    // A change that truly failed is still reported as failed.
    open("KQ-1", "legal_manager");
    // A trigger aborts every insert into status_history with the given message, so this change
    // truly fails.
    site.exec("CREATE TRIGGER refuse_history BEFORE INSERT ON status_history BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    answer({Answer::Yes, Answer::Ok});
    click("btn_return_to_staff");
    // The failure message ends with the database's own error text.
    EXPECT_EQ(shown_texts().back(), "ステータス変更に失敗しました。\ndisk full");
    EXPECT_EQ(status_of("KQ-1"), Status::LEGAL_MANAGER_REVIEW);
}

// The commit reported an error and the database cannot be read to tell
// whether the move reached it: the user is told nobody can tell and to look
// before moving the case again, not that it failed.
TEST_F(StatusChangeUiTest, AChangeWhoseOutcomeCannotBeReadIsReportedAsUnknown) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    db_testing::report_next_commit_failed();
    // The connection opened after the reported commit also fails, so whether the move was stored
    // cannot be read back.
    db_testing::fail_connections_after_reported_commit(1);
    answer({Answer::Yes, Answer::Ok});
    click("btn_escalate_to_manager");
    ASSERT_EQ(dialogs::shown().size(), 2);
    EXPECT_EQ(dialogs::shown()[1].kind, dialogs::Kind::Warning);
    EXPECT_EQ(shown_texts()[1].rfind("保存の最後にエラーが報告され、保存されたかどうかを確かめられませんでした。", 0), 0u)
        << shown_texts()[1];
    // The message carries the underlying database error text.
    EXPECT_NE(shown_texts()[1].find("disk I/O error"), std::string::npos) << shown_texts()[1];
}

// The idle sign-out fires while "完了" is open, and the screen goes inside
// that box's event loop: what followed the box (showing the case again,
// going home) must not run on the gone screen nor show a refusal over the login.
TEST_F(StatusChangeUiTest, ASignOutInTheDoneBoxLeavesTheLoginAlone) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL});
    QPointer<ui::DetailFrame> screen = open("KQ-1", "legal");
    // The done box has no queued answer, so it reaches the unexpected handler; there the user is
    // logged out and deferred deletes are flushed, so the screen is destroyed inside the box's
    // event loop.
    auto previous = dialogs::set_unexpected_handler([this](const QString& title, const QString&) {
        if (title != QString::fromUtf8("完了")) return;
        app->logout();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    choose(Status::LEGAL_QUESTION);
    answer({Answer::Yes});
    click("btn_change_status");
    // Restores the previous handler so later tests keep it.
    dialogs::set_unexpected_handler(previous);
    EXPECT_EQ(status_of("KQ-1"), Status::LEGAL_QUESTION);
    EXPECT_TRUE(screen.isNull());
    EXPECT_EQ(app->current_screen()->objectName(), "login");
    // The done box is the last one shown: nothing after it raised a refusal over the login screen.
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "完了");
}

// The return form of a screen read before such a move is refused the same way.
TEST_F(StatusChangeUiTest, AReturnFromAScreenReadBeforeAnotherUsersMovesIsRefused) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    question_asked_and_answered_meanwhile("KQ-1");
    // Fills the return form as a user would: a memo and one expectation choice.
    find<QLineEdit>("ReturnMemo")->setText(QString::fromUtf8("第5条を修正してください"));
    find<QAbstractButton>("ReturnExpectation_must_revise")->setChecked(true);
    answer({Answer::Ok});
    click("ReturnSubmit");
    EXPECT_EQ(shown_texts().back(), "返却処理に失敗しました。\n他のユーザーがこの案件を更新しました。画面を開き直してください。");
    EXPECT_EQ(status_of("KQ-1"), Status::IN_REVIEW);
    // The refused return stores no return note and leaves the status as it was.
    EXPECT_EQ(*integer("SELECT COUNT(*) FROM return_notes WHERE request_id = 'KQ-1'"), 0);
}

TEST_F(StatusChangeUiTest, ManagerSendsToTheRequesterThroughTheReturnForm) {
    add_case({.id = "KQ-1", .status = Status::READY_FOR_APPROVAL});
    login({RoleCode::LEGAL_MANAGER});
    open("KQ-1", "legal_manager");
    // Until a return form registers its return, the button has nothing to send.
    answer({Answer::Ok});
    click("btn_return_to_sales");
    // With no return handler registered, the button only reports that there is nothing to return.
    EXPECT_EQ(shown_texts().back(), S::DETAIL_MSG_RETURN_EMPTY);
    int returns = 0;
    current()->set_legal_return_handler([&] { ++returns; });
    click("btn_return_to_sales");
    EXPECT_EQ(returns, 1);
    // The registered handler is called once and writes nothing itself, so the status stays.
    EXPECT_EQ(status_of("KQ-1"), Status::READY_FOR_APPROVAL);
}

}  // namespace
