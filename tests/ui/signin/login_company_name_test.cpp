// The company name on the login screen: the configuration's, else the one the
// administrator typed at the first-run setup.
#include "ui/signin/sign_in_fixture.h"

#include <QLabel>

using namespace talvern;
namespace dialogs = talvern::ui::dialogs;

namespace {

struct LoginCompanyFixture : talvern::testing::SignInFixture {
    // The company line of the login screen, or "<none>".
    std::string company_line() const {
        auto* l = app->current_screen() ? app->current_screen()->findChild<QLabel*>("company_name") : nullptr;
        return l ? l->text().toStdString() : "<none>";
    }
    void complete_setup(const QString& company) {
        type("company_name", company);
        type("admin_display_name", "管理者");
        type("admin_login_id", "admin");
        type("admin_password", "adminpass");
        type("admin_password_confirm", "adminpass");
        dialogs::set_next_answer(dialogs::Answer::Ok);
        click("submit_setup");
    }
};

TEST_F(LoginCompanyFixture, NameTypedAtSetupAppearsOnTheLoginScreen) {
    make_app();
    ASSERT_EQ(current_key(), "setup");
    complete_setup("  株式会社ミレボ  ");
    ASSERT_EQ(current_key(), "login");
    EXPECT_EQ(company_line(), "株式会社ミレボ");
    // Every later start shows it too.
    make_app();
    EXPECT_EQ(company_line(), "株式会社ミレボ");
}

TEST_F(LoginCompanyFixture, TheConfiguredNameWins) {
    make_app();
    complete_setup("株式会社ミレボ");
    site.mutable_cfg().company_name = "設定の会社";
    make_app();
    ASSERT_EQ(current_key(), "login");
    EXPECT_EQ(company_line(), "設定の会社");
}

TEST_F(LoginCompanyFixture, NoNameAnywhereShowsNoLine) {
    make_app();
    complete_setup("");
    ASSERT_EQ(current_key(), "login");
    EXPECT_EQ(company_line(), "<none>");
}

}  // namespace
