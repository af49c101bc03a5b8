// Every password field of the sign-in screens masks what is typed with "*",
// under the application's theme as the program runs it.
#include "ui/shell/theme.h"
#include "ui/signin/sign_in_fixture.h"

#include <QApplication>
#include <QCheckBox>

using namespace talvern;
using talvern::testing::Grant;

namespace {

struct PasswordMask : talvern::testing::SignInFixture {
    void SetUp() override {
        SignInFixture::SetUp();
        ui::theme::apply_app_theme(*qApp);
    }
    // What the field shows after typing six characters.
    std::string shown_after_typing(const char* name) {
        auto* e = widget<QLineEdit>(name);
        if (!e) return "<no field>";
        app->activateWindow();
        QTest::mouseClick(e, Qt::LeftButton);  // as a user enters the field
        QApplication::processEvents();
        type(name, "abc123");
        QApplication::processEvents();
        return e->displayText().toStdString();
    }
};

TEST_F(PasswordMask, SetupLoginAndPasswordChangeMaskWithAsterisks) {
    make_app();
    ASSERT_EQ(current_key(), "setup");
    for (const char* name : {"admin_password", "admin_password_confirm"}) EXPECT_EQ(shown_after_typing(name), "******") << name;

    add_admin();
    app.reset();
    make_app();
    ASSERT_EQ(current_key(), "login");
    EXPECT_EQ(shown_after_typing("password"), "******");
    // Shown in clear and masked again.
    auto* toggle = widget<QCheckBox>("show_password");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_EQ(widget<QLineEdit>("password")->displayText().toStdString(), "abc123");
    toggle->click();
    EXPECT_EQ(widget<QLineEdit>("password")->displayText().toStdString(), "******");

    auto id = site.add_user("taro", "oldpass11", {Grant("legal", std::nullopt, true)});
    set_force_change(id, false);
    app->after_login(build_session(site.cfg(), *UserRepo::get_by_id(site.cfg(), id)));
    app->show_password_change(false);
    ASSERT_EQ(current_key(), "password_change");
    for (const char* name : {"current_password", "new_password", "new_password_confirm"})
        EXPECT_EQ(shown_after_typing(name), "******") << name;
}

}  // namespace
