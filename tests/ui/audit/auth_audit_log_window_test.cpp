// The authentication audit-log window of the auditor home, offscreen.
#include "audit_ui_fixture.h"

#include "core/access/auth_models.h"
#include "ui/audit/auth_audit_log_window.h"
#include "ui/audit/home_auditor_frame.h"
#include "ui/widgets/auth_audit_log_view.h"
#include "ui/widgets/text_table.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace talvern;
namespace dialogs = talvern::ui::dialogs;

namespace {

struct LogWindowFixture : talvern::testing::AuditUiFixture {
    std::int64_t admin = 0, sato = 0;

    void SetUp() override {
        AuditUiFixture::SetUp();
        admin = site.add_user("sysadmin", "pw");
        sato = site.add_user("sato", "pw");
        site.exec("UPDATE users SET display_name = '佐藤 花子' WHERE id = ?", sato);
        entry(admin, AuthEvent::LOGIN_SUCCESS, "2026-03-31 23:59:59");
        entry(sato, AuthEvent::LOGIN_SUCCESS, "2026-04-01 08:00:00");
        entry(sato, AuthEvent::FILE_OPENED, "2026-04-15 12:00:00", R"({"request_id": "KQ-2026-000001"})");
        entry(admin, AuthEvent::LOGOUT, "2026-04-30 18:00:00");
        entry(std::nullopt, AuthEvent::LOGIN_FAILED, "2026-05-01 09:00:00", R"({"login_id": "ghost"})");
    }
    void entry(std::optional<std::int64_t> user, const std::string& event, const std::string& at,
               const std::string& detail = "{}") {
        site.exec("INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json, created_at) VALUES (?, ?, ?, ?)",
                  user, event, detail, at);
    }
    ui::AuthAuditLogWindow* open_window() {
        open_app();
        app->set_role_and_navigate("auditor");
        QTest::mouseClick(find<QPushButton>("audit_log_button"), Qt::LeftButton);
        return app->current_screen()->findChild<ui::AuthAuditLogWindow*>();
    }
    template <class T>
    T* in(ui::AuthAuditLogWindow* w, const char* name) {
        T* c = w->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    std::vector<std::string> times(ui::AuthAuditLogWindow* w) {
        std::vector<std::string> out;
        auto* m = w->view()->model();
        for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, 0).data().toString().toStdString());
        return out;
    }
    void type(ui::AuthAuditLogWindow* w, const char* field, const QString& text) {
        auto* e = in<QLineEdit>(w, field);
        e->clear();
        e->insert(text);
    }
};

// The sign-out (the idle one shows its box right after) closes the window at
// once: an unattended PC must not go on showing who signed in when, until
// someone clicks that box (in whose event loop nothing deferred is deleted).
TEST_F(LogWindowFixture, SigningOutClosesTheWindowAtOnce) {
    QPointer<ui::AuthAuditLogWindow> w = open_window();
    ASSERT_FALSE(w.isNull());
    ASSERT_TRUE(w->isVisible());
    app->logout();
    EXPECT_TRUE(w.isNull() || !w->isVisible());
    EXPECT_EQ(current_key(), "login");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST_F(LogWindowFixture, OpensBesideTheHomeAndListsTheLatestEntries) {
    ui::AuthAuditLogWindow* w = open_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), "認証監査ログ");
    EXPECT_EQ(w->size(), QSize(900, 500));
    auto* m = w->view()->model();
    ASSERT_EQ(m->rowCount(), 5);
    EXPECT_EQ(m->index(0, 1).data().toString(), "ログイン失敗");
    EXPECT_EQ(m->index(0, 2).data().toString(), "---");
    EXPECT_EQ(m->index(2, 3).data().toString(), "佐藤 花子");
    EXPECT_EQ(m->index(2, 4).data().toString(), R"({"request_id": "KQ-2026-000001"})");
    auto* type_box = in<QComboBox>(w, "auth_log_type");
    EXPECT_EQ(type_box->count(), 21);
    EXPECT_EQ(type_box->itemText(0), "(すべて)");
    EXPECT_EQ(type_box->itemText(1), "決裁実行");

    // The button again raises the same window.
    QTest::mouseClick(find<QPushButton>("audit_log_button"), Qt::LeftButton);
    EXPECT_EQ(app->current_screen()->findChildren<ui::AuthAuditLogWindow*>().size(), 1);
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(LogWindowFixture, DateRangeTypeAndUserFiltersThenReset) {
    ui::AuthAuditLogWindow* w = open_window();
    ASSERT_NE(w, nullptr);
    type(w, "auth_log_from", "2026-04-01");
    type(w, "auth_log_to", "2026/4/30");
    QTest::mouseClick(in<QPushButton>(w, "auth_log_search"), Qt::LeftButton);
    EXPECT_EQ(times(w), (std::vector<std::string>{"2026-04-30 18:00:00", "2026-04-15 12:00:00", "2026-04-01 08:00:00"}));
    EXPECT_EQ(in<QLineEdit>(w, "auth_log_to")->text(), "2026-04-30");  // as the search read it

    in<QComboBox>(w, "auth_log_type")->setCurrentText("ファイル開封");
    w->view()->search();
    EXPECT_EQ(times(w), std::vector<std::string>{"2026-04-15 12:00:00"});

    in<QComboBox>(w, "auth_log_type")->setCurrentIndex(0);
    type(w, "auth_log_from", "");
    type(w, "auth_log_to", "");
    type(w, "auth_log_user", "ADMIN");
    QTest::keyClick(in<QLineEdit>(w, "auth_log_user"), Qt::Key_Return);
    EXPECT_EQ(times(w), (std::vector<std::string>{"2026-04-30 18:00:00", "2026-03-31 23:59:59"}));

    QTest::mouseClick(in<QPushButton>(w, "auth_log_reset"), Qt::LeftButton);
    EXPECT_EQ(in<QLineEdit>(w, "auth_log_user")->text(), "");
    EXPECT_EQ(in<QComboBox>(w, "auth_log_type")->currentText(), "(すべて)");
    EXPECT_EQ(times(w).size(), 5u);
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(LogWindowFixture, AnImpossibleDateIsRefusedWithAMessageAndTheRowsStay) {
    ui::AuthAuditLogWindow* w = open_window();
    ASSERT_NE(w, nullptr);
    for (const char* typed : {"2026-02-30", "2026-13-01", "昨日"}) {
        SCOPED_TRACE(typed);
        dialogs::reset();
        dialogs::set_next_answer(dialogs::Answer::Ok);
        type(w, "auth_log_from", QString::fromUtf8(typed));
        EXPECT_FALSE(w->view()->search());
        ASSERT_EQ(dialogs::shown().size(), 1);
        EXPECT_EQ(dialogs::shown()[0].kind, dialogs::Kind::Warning);
        EXPECT_EQ(dialogs::shown()[0].title, "入力エラー");
        EXPECT_TRUE(dialogs::shown()[0].text.contains(QString::fromUtf8(typed))) << dialogs::shown()[0].text.toStdString();
        EXPECT_EQ(times(w).size(), 5u);
        EXPECT_EQ(in<QLineEdit>(w, "auth_log_from")->text(), QString::fromUtf8(typed));  // left to correct
    }
}

TEST_F(LogWindowFixture, AFailedReadIsAnErrorBoxAndAnEmptyTable) {
    ui::AuthAuditLogWindow* w = open_window();
    ASSERT_NE(w, nullptr);
    site.exec("ALTER TABLE auth_audit_logs RENAME TO auth_audit_logs_gone");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    EXPECT_FALSE(w->view()->search());
    ASSERT_EQ(dialogs::shown().size(), 1);
    EXPECT_EQ(dialogs::shown()[0].kind, dialogs::Kind::Error);
    EXPECT_TRUE(dialogs::shown()[0].text.startsWith("認証監査ログの検索に失敗しました。\n"));
    EXPECT_EQ(w->view()->model()->rowCount(), 0);
}

}  // namespace
