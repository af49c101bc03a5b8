#include "core/access/auth_service.h"
#include "core/access/password.h"
#include "ui/signin/sign_in_fixture.h"
#include "ui/signin/password_change_frame.h"

#include <QCoreApplication>
#include <QLabel>

using namespace talvern;
using talvern::testing::Grant;
using talvern::testing::LogCapture;
namespace dialogs = talvern::ui::dialogs;

namespace {

const char* const OLD_PASSWORD = "oldpass11";

struct PasswordChangeFixture : talvern::testing::SignInFixture {
    std::int64_t user_id = 0;
    void SetUp() override {
        SignInFixture::SetUp();
        add_admin();
        auto dept = site.add_department("D001", "法務部");
        user_id = site.add_user("taro", OLD_PASSWORD, {Grant("legal", dept, true)});
        set_force_change(user_id, false);
        make_app();
        app->after_login(build_session(site.cfg(), *UserRepo::get_by_id(site.cfg(), user_id)));
        ASSERT_EQ(current_key(), "home_legal");
        app->show_password_change(false);
        ASSERT_EQ(current_key(), "password_change");
    }
    ui::PasswordChangeFrame* frame() const { return qobject_cast<ui::PasswordChangeFrame*>(app->screen("password_change")); }
    std::string error_text() const { return frame() ? frame()->error_text().toStdString() : "<no frame>"; }
    bool password_is(const std::string& password) {
        auto u = UserRepo::get_by_id(site.cfg(), user_id);
        return verify_password(password, u->password_hash, u->password_salt);
    }
    void fill(const char* current, const char* next, const char* confirm) {
        type("current_password", QString::fromUtf8(current));
        type("new_password", QString::fromUtf8(next));
        type("new_password_confirm", QString::fromUtf8(confirm));
    }
};

TEST_F(PasswordChangeFixture, NormalModeAsksForTheCurrentPasswordAndCanBeCancelled) {
    ASSERT_NE(frame(), nullptr);
    EXPECT_FALSE(frame()->forced());
    EXPECT_EQ(widget<QLabel>("password_title")->text().toStdString(), "パスワードの変更");
    for (const char* name : {"current_password", "new_password", "new_password_confirm"})
        EXPECT_EQ(widget<QLineEdit>(name)->echoMode(), QLineEdit::Password) << name;
    click("cancel_password");
    EXPECT_EQ(current_key(), "home_legal");
    EXPECT_TRUE(password_is(OLD_PASSWORD));
}

TEST_F(PasswordChangeFixture, RefusalsKeepTheOldPassword) {
    struct Case {
        const char* name;
        const char* current;
        const char* next;
        const char* confirm;
        const char* message;
    } cases[] = {
        {"seven characters", OLD_PASSWORD, "1234567", "1234567", "パスワードは8文字以上で入力してください。"},
        {"seven characters, not bytes", OLD_PASSWORD, "あいうえおかき", "あいうえおかき",
         "パスワードは8文字以上で入力してください。"},
        {"confirmation differs", OLD_PASSWORD, "12345678", "1234567x", "新しいパスワードが一致しません。"},
        {"wrong current password", "oldpass12", "12345678", "12345678", "現在のパスワードが正しくありません。"},
        {"current password with a trailing blank", "oldpass11 ", "12345678", "12345678",
         "現在のパスワードが正しくありません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.current, c.next, c.confirm);
        click("submit_password");
        EXPECT_EQ(error_text(), c.message);
        EXPECT_EQ(current_key(), "password_change");
        EXPECT_TRUE(password_is(OLD_PASSWORD));
    }
    EXPECT_EQ(audit_count("password_changed"), 0);
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

// The current-password field is no way around the login's lock: each wrong
// entry counts as a failed login, and the locked account is refused even
// the right password.
TEST_F(PasswordChangeFixture, WrongCurrentPasswordCountsAsAFailedLogin) {
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        fill("oldpass12", "12345678", "12345678");
        click("submit_password");
        EXPECT_EQ(error_text(), "現在のパスワードが正しくありません。");
        EXPECT_EQ(UserRepo::get_by_id(site.cfg(), user_id)->failed_login_count, i);
    }
    EXPECT_EQ(audit_count("login_failed"), 5);
    EXPECT_EQ(last_audit_detail("login_failed"), R"({"login_id": "taro", "action": "password_change"})");
    fill(OLD_PASSWORD, "12345678", "12345678");
    click("submit_password");
    EXPECT_EQ(error_text(), "アカウントがロックされています。しばらく時間を置いてから再度お試しください。");
    EXPECT_TRUE(password_is(OLD_PASSWORD));
    EXPECT_EQ(authenticate(site.cfg(), "taro", OLD_PASSWORD).result, LoginResult::ACCOUNT_LOCKED);

    // After the lock, the right current password clears the count.
    site.exec("UPDATE users SET locked_until = '2000-01-01 00:00:00' WHERE id = ?", user_id);
    fill(OLD_PASSWORD, "newpass123", "newpass123");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    click("submit_password");
    EXPECT_TRUE(password_is("newpass123"));
    EXPECT_EQ(UserRepo::get_by_id(site.cfg(), user_id)->failed_login_count, 0);
}

TEST_F(PasswordChangeFixture, NormalChangeIsRecordedAndReturnsHome) {
    fill(OLD_PASSWORD, "あいうえおかきく", "あいうえおかきく");
    // Only the button changes the password; Return in a field does nothing.
    for (const char* field : {"current_password", "new_password", "new_password_confirm"}) press_return(field);
    EXPECT_TRUE(password_is(OLD_PASSWORD));
    EXPECT_EQ(current_key(), "password_change");
    EXPECT_TRUE(dialogs::shown().isEmpty());

    LogCapture logs;
    dialogs::set_next_answer(dialogs::Answer::Ok);
    click("submit_password");
    EXPECT_EQ(error_text(), "");
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "完了");
    EXPECT_EQ(last_shown_text(), "パスワードを変更しました。");
    EXPECT_EQ(current_key(), "home_legal");
    EXPECT_TRUE(password_is("あいうえおかきく"));
    EXPECT_FALSE(password_is(OLD_PASSWORD));
    EXPECT_EQ(last_audit_detail("password_changed"), "{\"forced\": false}");
    EXPECT_EQ(audit_count("forced_password_change_completed"), 0);
    EXPECT_TRUE(logs.contains("パスワード変更完了: user_id=" + std::to_string(user_id)));
    EXPECT_EQ(logs.count("あいうえおかきく"), 0);
    EXPECT_EQ(logs.count(OLD_PASSWORD), 0);
}

// The idle sign-out fires while "完了" is open and the screen goes in that
// box's event loop: the change stands, the login stays, nothing else comes up.
// The screen goes inside the box's event loop, or only once control is back
// in the main loop (a nested loop runs no deferred deletion): either way the
// sign-out alone stops what followed the box.
TEST_F(PasswordChangeFixture, ASignOutInTheDoneBoxLeavesTheLoginAlone) {
    fill(OLD_PASSWORD, "あいうえおかきく", "あいうえおかきく");
    auto previous = dialogs::set_unexpected_handler([this](const QString& title, const QString&) {
        if (title != QString::fromUtf8("完了")) return;
        app->logout();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    click("submit_password");
    dialogs::set_unexpected_handler(previous);
    EXPECT_TRUE(password_is("あいうえおかきく"));
    EXPECT_EQ(current_key(), "login");
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "完了");
}

TEST_F(PasswordChangeFixture, ASignOutInTheDoneBoxLeavesTheLoginAloneWhileTheScreenLingers) {
    fill(OLD_PASSWORD, "あいうえおかきく", "あいうえおかきく");
    auto previous = dialogs::set_unexpected_handler([this](const QString& title, const QString&) {
        if (title == QString::fromUtf8("完了")) app->logout();
    });
    click("submit_password");
    dialogs::set_unexpected_handler(previous);
    EXPECT_TRUE(password_is("あいうえおかきく"));
    EXPECT_EQ(current_key(), "login");
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "完了");
}

TEST_F(PasswordChangeFixture, FailedWriteLeavesPasswordAndForcedFlag) {
    set_force_change(user_id, true);
    site.exec(
        "CREATE TRIGGER refuse_change BEFORE INSERT ON auth_audit_logs WHEN NEW.event_type = 'password_changed' "
        "BEGIN SELECT RAISE(ABORT, 'database is read-only'); END");
    fill(OLD_PASSWORD, "newpass99", "newpass99");
    LogCapture logs;
    click("submit_password");
    EXPECT_EQ(error_text(), "エラー: database is read-only");
    EXPECT_TRUE(logs.contains("パスワード変更エラー"));
    EXPECT_TRUE(password_is(OLD_PASSWORD));
    EXPECT_TRUE(UserRepo::get_by_id(site.cfg(), user_id)->force_password_change);
    EXPECT_EQ(current_key(), "password_change");
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(PasswordChangeFixture, NoSessionAsksToSignInAgain) {
    clear_current_session();
    fill(OLD_PASSWORD, "newpass99", "newpass99");
    click("submit_password");
    EXPECT_EQ(error_text(), "セッションが無効です。再ログインしてください。");
    EXPECT_TRUE(password_is(OLD_PASSWORD));
}

TEST_F(PasswordChangeFixture, ForcedModeHasNoCurrentPasswordNorCancel) {
    app->show_password_change(true);
    ASSERT_NE(frame(), nullptr);
    EXPECT_TRUE(frame()->forced());
    EXPECT_EQ(widget<QLabel>("password_title")->text().toStdString(), "パスワードの変更（初回ログイン）");
    EXPECT_EQ(widget<QLabel>("forced_note")->text().toStdString(), "初回ログインのため、パスワードを変更してください。");
    EXPECT_EQ(frame()->findChild<QLineEdit*>("current_password"), nullptr);
    EXPECT_EQ(frame()->findChild<QPushButton*>("cancel_password"), nullptr);
}

}  // namespace
