#include "core/access/password.h"
#include "ui/signin/sign_in_fixture.h"
#include "ui/signin/login_frame.h"
#include "ui/signin/password_change_frame.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

using namespace talvern;
using talvern::testing::Grant;
using talvern::testing::LogCapture;
namespace dialogs = talvern::ui::dialogs;

namespace {

const char* const PASSWORD = "secret12";
const char* const MSG_EMPTY = "ログインIDとパスワードを入力してください。";
const char* const MSG_INVALID = "ログインIDまたはパスワードが正しくありません。";
const char* const MSG_LOCKED = "アカウントがロックされています。しばらく時間を置いてから再度お試しください。";

struct LoginFixture : talvern::testing::SignInFixture {
    std::int64_t dept = 0;
    void SetUp() override {
        SignInFixture::SetUp();
        add_admin();
        dept = site.add_department("D001", "営業部");
    }
    std::int64_t add_requester(const std::string& login_id, bool active = true) {
        auto id = site.add_user(login_id, PASSWORD, {Grant("requester", dept, true)}, active);
        set_force_change(id, false);
        return id;
    }
    ui::LoginFrame* login_frame() const { return qobject_cast<ui::LoginFrame*>(app->screen("login")); }
    std::string error_text() const { return login_frame() ? login_frame()->error_text().toStdString() : "<no login>"; }
};

TEST_F(LoginFixture, StartsWithFocusInTheLoginIdField) {
    make_app();
    ASSERT_EQ(current_key(), "login");
    ASSERT_NE(login_frame(), nullptr);
    EXPECT_EQ(app->focusWidget(), widget("login_id"));
    EXPECT_EQ(widget<QLineEdit>("password")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(widget("error_band")->isHidden());
}

TEST_F(LoginFixture, RefusedLoginsShowOneMessageAndSignNobodyIn) {
    add_requester("taro");
    add_requester("off", false);
    auto locked = add_requester("locked");
    site.exec("UPDATE users SET locked_until = '2026-05-01 10:30:00' WHERE id = ?", locked);
    struct Case {
        const char* name;
        const char* login_id;
        const char* password;
        const char* message;
        int failures_recorded;
    } cases[] = {
        {"empty login ID", "", PASSWORD, MSG_EMPTY, 0},
        {"blank login ID", "   ", PASSWORD, MSG_EMPTY, 0},
        {"empty password", "taro", "", MSG_EMPTY, 0},
        {"wrong password", "taro", "secret13", MSG_INVALID, 1},
        {"trailing blank in the password", "taro", "secret12 ", MSG_INVALID, 1},
        {"unknown login ID", "nobody", PASSWORD, MSG_INVALID, 1},
        {"disabled account, right password", "off", PASSWORD, MSG_INVALID, 1},
        {"locked account, right password", "locked", PASSWORD, MSG_LOCKED, 1},
    };
    make_app();
    LogCapture logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failures_before = audit_count("login_failed");
        type("login_id", QString::fromUtf8(c.login_id));
        type("password", QString::fromUtf8(c.password));
        press_return("password");
        EXPECT_EQ(current_key(), "login");
        EXPECT_EQ(error_text(), c.message);
        EXPECT_FALSE(widget("error_band")->isHidden());
        EXPECT_FALSE(get_current_session().has_value());
        EXPECT_FALSE(app->session().has_value());
        EXPECT_EQ(audit_count("login_failed") - failures_before, c.failures_recorded);
        // What was typed stays for the next try.
        EXPECT_EQ(widget<QLineEdit>("password")->text().toStdString(), c.password);
    }
    EXPECT_EQ(logs.count(PASSWORD), 0);
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(LoginFixture, ReturnInEitherFieldOrTheButtonSignsIn) {
    const char* triggers[] = {"login_id", "password", "login_button"};
    for (const char* trigger : triggers) {
        SCOPED_TRACE(trigger);
        add_requester(std::string("user_") + trigger);
        make_app();
        // A leading and a trailing blank around the login ID are cut.
        type("login_id", QString::fromStdString(std::string("  user_") + trigger + " "));
        type("password", PASSWORD);
        LogCapture logs;
        if (std::string(trigger) == "login_button") click(trigger);
        else press_return(trigger);
        EXPECT_EQ(current_key(), "home_requester");
        ASSERT_TRUE(app->session().has_value());
        EXPECT_EQ(app->session()->login_id, std::string("user_") + trigger);
        EXPECT_EQ(get_current_session()->login_id, std::string("user_") + trigger);
        EXPECT_TRUE(logs.contains(std::string("ログイン成功: user_") + trigger + " (roles=requester)"));
        EXPECT_EQ(logs.count(PASSWORD), 0);
        EXPECT_EQ(last_audit_detail("login_success"),
                  std::string("{\"login_id\": \"user_") + trigger + "\", \"roles\": [\"requester\"]}");
        app.reset();
        clear_current_session();
    }
}

TEST_F(LoginFixture, ShowPasswordToggleUnmasksAndMasksAgain) {
    make_app();
    auto* toggle = widget<QCheckBox>("show_password");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    toggle->setChecked(true);
    EXPECT_EQ(widget<QLineEdit>("password")->echoMode(), QLineEdit::Normal);
    toggle->setChecked(false);
    EXPECT_EQ(widget<QLineEdit>("password")->echoMode(), QLineEdit::Password);
}

TEST_F(LoginFixture, CompanyNameShownOnlyWhenConfigured) {
    make_app();
    EXPECT_EQ(app->current_screen()->findChild<QLabel*>("company_name"), nullptr);
    site.mutable_cfg().company_name = "株式会社サンプル";
    make_app();
    auto* label = app->current_screen()->findChild<QLabel*>("company_name");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "株式会社サンプル");
}

TEST_F(LoginFixture, ForcedChangeComesBeforeAnyOtherScreen) {
    auto id = site.add_user("new", PASSWORD, {Grant("requester", dept, true)});  // flag on, as created
    make_app();
    type("login_id", "new");
    type("password", PASSWORD);
    press_return("password");
    ASSERT_EQ(current_key(), "password_change");
    auto* frame = qobject_cast<ui::PasswordChangeFrame*>(app->current_screen());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->forced());
    EXPECT_EQ(frame->findChild<QLineEdit*>("current_password"), nullptr);
    EXPECT_EQ(frame->findChild<QPushButton*>("cancel_password"), nullptr);
    EXPECT_TRUE(get_current_session().has_value());
    EXPECT_FALSE(app->session().has_value());

    // The menu leads nowhere before the change is done.
    for (const char* action : {"action_refresh", "action_new_request", "action_settings"}) {
        dialogs::set_next_answer(dialogs::Answer::Ok);
        app->findChild<QAction*>(action)->trigger();
        EXPECT_EQ(current_key(), "password_change") << action;
    }
    dialogs::reset();
    // Nor does the menu's own password change: it stays the forced one (no
    // current password, no cancel), whose completion leads into the system.
    app->findChild<QAction*>("action_password_change")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frame = qobject_cast<ui::PasswordChangeFrame*>(app->current_screen());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->forced());
    EXPECT_EQ(frame->findChild<QPushButton*>("cancel_password"), nullptr);
    EXPECT_TRUE(dialogs::shown().isEmpty());

    type("new_password", "newpass99");
    type("new_password_confirm", "newpass99");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    click("submit_password");
    EXPECT_EQ(last_shown_text(), "パスワードを変更しました。");
    EXPECT_EQ(current_key(), "home_requester");
    ASSERT_TRUE(app->session().has_value());
    EXPECT_EQ(app->session()->user_id, id);
    EXPECT_EQ(last_audit_detail("forced_password_change_completed"), "{\"forced\": true}");
    auto user = UserRepo::get_by_id(site.cfg(), id);
    EXPECT_FALSE(user->force_password_change);
    EXPECT_TRUE(verify_password("newpass99", user->password_hash, user->password_salt));
}

}  // namespace
