// The common dialogs, answered through the dialogs seam.
#include "core/access/auth.h"
#include "core/foundation/config.h"
#include "ui/shell/dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

using namespace talvern;
namespace dialogs = talvern::ui::dialogs;
using dialogs::Answer;
using dialogs::Kind;

namespace {

// Turns a UTF-8 literal into a QString so the Japanese expected texts compare as the same
// characters the dialogs produce.
QString u(const char* s) { return QString::fromUtf8(s); }

// Each test starts from a cleared seam with shell capture on and a shown, placed window that the
// dialogs take as parent; TearDown destroys the window and then clears the seam again so no record
// reaches the next test.
struct DialogsFixture : ::testing::Test {
    std::unique_ptr<QWidget> window;
    void SetUp() override {
        dialogs::reset();
        dialogs::set_shell_capture(true);
        window = std::make_unique<QWidget>();
        window->setObjectName("MainWindow");
        window->move(200, 150);
        window->resize(801, 601);  // odd sizes: the halves are whole pixels
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        dialogs::reset();
    }
    // The latest dialog the seam recorded; tests call it only after a dialog has been shown.
    const dialogs::Shown& last() { return dialogs::shown().last(); }
    // An empty list means the overlay's dialog is no longer a child of the window, not merely
    // hidden.
    QList<QDialog*> overlays() { return window->findChildren<QDialog*>("SavingOverlay"); }
};

TEST_F(DialogsFixture, ErrorWithoutTitleIsTitledError) {
    // With an answer queued the box returns at once, and its kind, title and text are kept in
    // shown().
    dialogs::set_next_answer(Answer::Ok);
    dialogs::show_error(window.get(), u("登録に失敗しました。\ndisk full"));
    ASSERT_EQ(dialogs::shown().size(), 1);
    EXPECT_EQ(last().kind, Kind::Error);
    // An error shown without a title gets "エラー" as its title.
    EXPECT_EQ(last().title, u("エラー"));
    EXPECT_EQ(last().text, u("登録に失敗しました。\ndisk full"));
}

// A box or file dialog that no answer was queued for fails the test with its
// title and text and returns as if closed, instead of waiting for a click.
TEST_F(DialogsFixture, UnexpectedBoxFailsTheTestAtOnce) {
    // EXPECT_NONFATAL_FAILURE passes only if the call reports a non-fatal failure whose message
    // contains this text.
    EXPECT_NONFATAL_FAILURE(dialogs::show_error(window.get(), u("削除に失敗しました。\nlocked")),
                            "unexpected box \"エラー\": 削除に失敗しました。\nlocked");
    bool yes = true;
    // An unanswered question counts as No, so yes, set true beforehand, must come back false.
    EXPECT_NONFATAL_FAILURE(yes = dialogs::ask_yes_no(window.get(), u("確認"), u("削除しますか？")),
                            "\"確認\": 削除しますか？");
    EXPECT_FALSE(yes);
    // picked starts non-empty, so the later check proves the unanswered file dialog returned an
    // empty list.
    QStringList picked{u("x")};
    EXPECT_NONFATAL_FAILURE(picked = dialogs::get_open_file_names(window.get(), u("添付ファイルを選択")),
                            "\"添付ファイルを選択\"");
    EXPECT_TRUE(picked.isEmpty());
    // Three unanswered calls leave two records, and no modal widget is left behind by any of them.
    EXPECT_EQ(dialogs::shown().size(), 2);
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr);
    // A queued answer is used and nothing fails.
    dialogs::set_next_answer(Answer::Yes);
    EXPECT_TRUE(dialogs::ask_yes_no(window.get(), u("確認"), u("削除しますか？")));
}

// A box runs an event loop of its own, in which the idle logout can sign the
// user out: a Yes given after that is a No, so nothing goes on for nobody.
TEST_F(DialogsFixture, AYesGivenAfterTheUserWasSignedOutIsANo) {
    // With no unexpected handler and no queued answer, ask_yes_no shows a real box, which the
    // timer below finds and clicks; the old handler is kept to be restored.
    auto previous = dialogs::set_unexpected_handler({});
    UserSession session;
    session.user_id = 7;
    session.login_id = "u7";
    for (bool sign_out : {false, true}) {
        SCOPED_TRACE(sign_out);
        set_current_session(session);
        bool clicked = false;
        // A zero-time timer fires inside the box's own event loop; in the second pass it clears
        // the session before clicking Yes.
        QTimer::singleShot(0, [&] {
            if (sign_out) clear_current_session();
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) {
                clicked = true;
                box->button(QMessageBox::Yes)->click();
                return;
            }
            // Never leave a box waiting for a click that will not come.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        });
        const bool yes = dialogs::ask_yes_no(window.get(), u("確認"), u("完了にしますか？"));
        EXPECT_TRUE(clicked);
        // The same Yes click gives true while a session is current and false once it was cleared.
        EXPECT_EQ(yes, !sign_out);
    }
    // Leaves no session current and restores the handler, so later tests get the failure on
    // unexpected boxes again.
    clear_current_session();
    dialogs::set_unexpected_handler(previous);
}

TEST_F(DialogsFixture, StatusChangeConfirmation) {
    struct Case {
        const char* old_status;
        const char* new_status;
        Answer answer;
        const char* text;
    };
    // This text is used only for RECEIVED straight to COMPLETED; IN_REVIEW to COMPLETED gets the
    // plain sentence.
    const char* special =
        "受付状態から直接「完了」に変更しようとしています。\nレビューを経ずに完了とする理由をコメント欄に記載してください。\n\n"
        "本当に完了にしますか？";
    const Case cases[] = {
        {"RECEIVED", "COMPLETED", Answer::Yes, special},
        {"RECEIVED", "COMPLETED", Answer::No, special},
        {"IN_REVIEW", "COMPLETED", Answer::Yes, "ステータスを「完了」に変更します。よろしいですか？"},
        {"RECEIVED", "IN_REVIEW", Answer::No, "ステータスを「レビュー中」に変更します。よろしいですか？"},
        // An unknown code is shown as it is.
        {"IN_REVIEW", "ARCHIVED", Answer::Yes, "ステータスを「ARCHIVED」に変更します。よろしいですか？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.old_status) + " -> " + c.new_status);
        dialogs::set_next_answer(c.answer);
        // The result is true exactly when the queued answer was Yes, and the recorded text does
        // not depend on the answer.
        EXPECT_EQ(dialogs::confirm_status_change(window.get(), c.old_status, c.new_status), c.answer == Answer::Yes);
        EXPECT_EQ(last().kind, Kind::Question);
        EXPECT_EQ(last().title, u("確認"));
        EXPECT_EQ(last().text, u(c.text));
    }
}

TEST_F(DialogsFixture, SensitivitySuggestionShowsTheReasonOnlyWhenThereIsOne) {
    const QString message = u(
        "入力内容に機微案件の可能性があるキーワードまたは類型が検出されました。\n\n機微案件として登録すると、法務専用フォルダに保管され\n"
        "法務ユーザー以外からは案件が見えなくなります。\n\n機微案件として登録しますか？");
    struct Case {
        QString reason;
        Answer answer;
        QString text;
    };
    // A reason of only blanks is not trimmed away: it still gets the "検出理由:" prefix, and only the
    // empty reason shows the message alone.
    const Case cases[] = {
        {QString(), Answer::Yes, message},
        {u("  "), Answer::No, u("検出理由:   \n\n") + message},
        {u("キーワード「訴訟」"), Answer::Yes, u("検出理由: キーワード「訴訟」\n\n") + message},
    };
    for (const auto& c : cases) {
        dialogs::set_next_answer(c.answer);
        EXPECT_EQ(dialogs::SensitivitySuggestDialog::ask(window.get(), c.reason), c.answer == Answer::Yes);
        EXPECT_EQ(last().title, u("機微案件の可能性"));
        EXPECT_EQ(last().text, c.text);
    }
}

TEST_F(DialogsFixture, IntegrityWarningCarriesTheSummary) {
    dialogs::set_next_answer(Answer::Ok);
    // The summary sits between the fixed lines, each block separated by a blank line.
    dialogs::IntegrityWarningDialog::show(window.get(), u("変更: 契約書.docx"));
    EXPECT_EQ(last().kind, Kind::Warning);
    EXPECT_EQ(last().title, u("⚠ ファイル変更を検知"));
    EXPECT_EQ(last().text, u("00_Request フォルダ内のファイルに変更が検出されました。\n\n変更: 契約書.docx\n\n"
                             "この情報は監査ログに記録されます。"));
}

TEST_F(DialogsFixture, OverlayShowAndHideAreIdempotent) {
    dialogs::SavingOverlay overlay(window.get());
    // A hide before any show creates no dialog.
    overlay.hide();  // never shown: nothing happens
    EXPECT_TRUE(overlays().isEmpty());

    overlay.show();
    // A second show reuses the one dialog rather than adding another.
    overlay.show();
    ASSERT_EQ(overlays().size(), 1);
    QDialog* w = overlay.window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), u("処理中…"));
    EXPECT_EQ(w->size(), QSize(320, 100));
    EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), w);
    // The overlay is centred on the window: 240 = (801 − 320) / 2 and 250 = (601 − 100) / 2 in
    // whole pixels.
    EXPECT_EQ(w->pos(), window->mapToGlobal(QPoint(0, 0)) + QPoint(240, 250));
    EXPECT_EQ(w->findChild<QLabel*>("SavingMessage")->text(), u("保存しています。しばらくお待ちください。"));

    // After hide and processEvents the dialog is gone from the window's children, and a later show
    // creates a new one.
    overlay.hide();
    QApplication::processEvents();
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A hide after the overlay is already gone does nothing.
    overlay.hide();

    overlay.show();
    EXPECT_EQ(overlays().size(), 1);
    overlay.hide();
}

TEST_F(DialogsFixture, OverlayCannotBeClosedByTheUser) {
    // The second argument replaces the default message.
    dialogs::SavingOverlay overlay(window.get(), u("ファイルをコピーしています。"));
    overlay.show();
    QDialog* w = overlay.window();
    // Neither close() nor Escape, which a QDialog normally answers by rejecting, takes the overlay
    // away.
    w->close();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &escape);
    QApplication::processEvents();
    EXPECT_TRUE(overlay.is_shown());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->findChild<QLabel*>("SavingMessage")->text(), u("ファイルをコピーしています。"));
}

// Counts paint events of the overlay's message.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->objectName() == "SavingMessage") ++paints;
        return false;
    }
};

TEST_F(DialogsFixture, OverlayIsDrawnBeforeShowReturns) {
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    dialogs::SavingOverlay overlay(window.get());
    // show must get the message painted before it returns: the caller's blocking work keeps the
    // event loop from running, so a paint left for later would only come after the work.
    overlay.show();
    const int paints_at_return = counter.paints;  // the caller's blocking work would start here
    qApp->removeEventFilter(&counter);
    EXPECT_GT(paints_at_return, 0);
}

TEST_F(DialogsFixture, OverlayLeavingScopeReleasesTheGrab) {
    // The exception leaves the scope with the overlay shown; its destructor alone must take the
    // dialog away and end its modality.
    try {
        dialogs::SavingOverlay overlay(window.get());
        overlay.show();
        throw std::runtime_error("write failed");
    } catch (const std::runtime_error&) {
    }
    QApplication::processEvents();
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(DialogsFixture, DisclaimerOpensTheConfiguredSiteAndCloses) {
    AppConfig cfg;
    cfg.website_url = "https://legal.example.com/mirevo";
    // The dialog deletes itself on close; the QPointer turns null when that happens, which the
    // last checks rely on.
    QPointer<dialogs::DisclaimerDialog> dlg = dialogs::DisclaimerDialog::show(window.get(), cfg);
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->isVisible()) << "show returns with the window up";
    EXPECT_EQ(dlg->windowTitle(), u("免責事項"));
    EXPECT_EQ(dlg->size(), QSize(700, 600));
    EXPECT_EQ(dlg->windowModality(), Qt::ApplicationModal);
    // Centred the same way: 50 = (801 − 700) / 2 and 0 = (601 − 600) / 2.
    EXPECT_EQ(dlg->pos(), window->mapToGlobal(QPoint(0, 0)) + QPoint(50, 0));
    EXPECT_TRUE(dlg->findChild<QLabel*>("DisclaimerNotice")->text().startsWith(u("あり、個別具体的な案件")));
    auto* text = dlg->findChild<QPlainTextEdit*>("DisclaimerText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith(u("【ご利用にあたって】\n")));
    // Heading, notice and text, then the buttons: no rights-holder or website
    // line between the text and the buttons.
    QStringList labels;
    for (QLabel* l : dlg->findChildren<QLabel*>()) labels << l->objectName();
    EXPECT_EQ(labels, (QStringList{"DisclaimerHeading", "DisclaimerNotice"}));
    auto* column = qobject_cast<QVBoxLayout*>(dlg->layout());
    ASSERT_NE(column, nullptr);
    // Heading, notice, the text at index 2, and at index 3 a row layout that holds the open-site
    // button.
    ASSERT_EQ(column->count(), 4);
    EXPECT_EQ(column->itemAt(2)->widget(), text);
    ASSERT_NE(column->itemAt(3)->layout(), nullptr);
    EXPECT_NE(column->itemAt(3)->layout()->indexOf(dlg->findChild<QPushButton*>("DisclaimerOpenSite")), -1);

    // With shell capture on, the address is recorded in opened() and stays the only entry.
    dlg->findChild<QPushButton*>("DisclaimerOpenSite")->click();
    EXPECT_EQ(dialogs::opened(), QStringList{"https://legal.example.com/mirevo"});
    EXPECT_TRUE(dlg->isVisible()) << "the window stays open";

    dlg->findChild<QPushButton*>("DisclaimerClose")->click();
    // Closing schedules deletion; sending the posted DeferredDelete events runs it now so the
    // QPointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(DialogsFixture, DisclaimerOpensOnlyWebAddresses) {
    // Each address is empty or lacks a web scheme; none is opened, and each gives exactly one
    // error box, answered by the queued Ok.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "", "mirevo.example.jp"}) {
        SCOPED_TRACE(address);
        // Resetting each pass makes opened() and shown() count only this address; capture has to
        // be switched on again after the reset.
        dialogs::reset();
        dialogs::set_shell_capture(true);
        AppConfig cfg;
        cfg.website_url = address;
        QPointer<dialogs::DisclaimerDialog> dlg = dialogs::DisclaimerDialog::show(window.get(), cfg);
        dialogs::set_next_answer(Answer::Ok);
        dlg->findChild<QPushButton*>("DisclaimerOpenSite")->click();
        EXPECT_TRUE(dialogs::opened().isEmpty());
        ASSERT_EQ(dialogs::shown().size(), 1);
        EXPECT_EQ(dialogs::shown().first().kind, Kind::Error);
        dlg->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
