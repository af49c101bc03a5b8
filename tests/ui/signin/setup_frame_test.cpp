#include "core/access/auth_service.h"
#include "core/access/password.h"
#include "ui/signin/sign_in_fixture.h"
#include "ui/widgets/themed_widgets.h"
#include "ui/widgets/dept_edit_dialog.h"
#include "ui/signin/login_frame.h"
#include "ui/signin/setup_frame.h"

#include <QAction>
#include <QCheckBox>

using namespace talvern;
using talvern::testing::Grant;
using talvern::testing::LogCapture;
namespace dialogs = talvern::ui::dialogs;

namespace {

struct SetupFixture : talvern::testing::SignInFixture {
    ui::SetupFrame* setup() const { return qobject_cast<ui::SetupFrame*>(app->screen("setup")); }
    std::string error_text() const { return setup() ? setup()->error_text().toStdString() : "<no setup>"; }

    void fill(const QString& display, const QString& login, const QString& password, const QString& confirm) {
        type("admin_display_name", display);
        type("admin_login_id", login);
        type("admin_password", password);
        type("admin_password_confirm", confirm);
    }
    void check_dept(const char* code, bool on) {
        if (auto* c = widget<QCheckBox>((std::string("dept_check_") + code).c_str())) c->setChecked(on);
    }
    std::vector<std::string> dept_codes() {
        std::vector<std::string> out;
        for (const auto& d : DepartmentRepo::list_all(site.cfg())) out.push_back(d.department_code);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::int64_t users() { return *site.integer("SELECT COUNT(*) FROM users"); }
    // Submits and answers the completion box.
    void submit() {
        dialogs::set_next_answer(dialogs::Answer::Ok);
        click("submit_setup");
    }
};

TEST_F(SetupFixture, OffersTheFourDefaultDepartmentsChecked) {
    make_app();
    ASSERT_EQ(current_key(), "setup");
    ASSERT_NE(setup(), nullptr);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& d : setup()->departments()) {
        EXPECT_TRUE(d.check->isChecked()) << d.code;
        shown.emplace_back(d.code, d.check->text().toStdString());
    }
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"sales", "営業部"}, {"legal", "法務部"}, {"planning", "経営企画部"}, {"audit", "監査部"}}));
    EXPECT_EQ(widget<QLineEdit>("admin_password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(widget<QLineEdit>("admin_password_confirm")->echoMode(), QLineEdit::Password);
    // The link-style button sits on the white card, not on the grey page.
    auto* add = widget<ui::ThemedButton>("add_department");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->rest_background(), QColor("#FFFFFF"));
}

// Before the first administrator exists nobody can sign in: the menu's
// "ログアウト" and "パスワード変更" lead back to the setup, not to a login that
// nobody can pass until the program is started again.
TEST_F(SetupFixture, TheMenuLeadsNowhereButBackToTheSetup) {
    make_app();
    ASSERT_EQ(current_key(), "setup");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    app->findChild<QAction*>("action_password_change")->trigger();
    EXPECT_EQ(current_key(), "setup");
    app->findChild<QAction*>("action_logout")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(current_key(), "setup");

    // Once another PC has finished the setup, the login is where to go.
    add_admin("first");
    app->findChild<QAction*>("action_logout")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(current_key(), "login");
}

TEST_F(SetupFixture, HeadAndCardKeepTheirGaps) {
    make_app();
    app->resize(1100, 1400);  // tall enough that nothing scrolls
    QApplication::processEvents();
    ASSERT_NE(setup(), nullptr);
    auto* card = setup()->findChild<QFrame*>("SetupCard");
    ASSERT_NE(card, nullptr);
    QWidget* page = card->parentWidget();
    auto top_in_page = [&](const char* name) {
        auto* w = setup()->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w ? w->mapTo(page, QPoint(0, 0)).y() : -1;
    };
    auto bottom_in_page = [&](const char* name) {
        auto* w = setup()->findChild<QWidget*>(name);
        return w ? w->mapTo(page, QPoint(0, w->height())).y() : -1;
    };
    struct Gap {
        const char* above;
        const char* below;
        int pixels;
    } gaps[] = {
        {"setup_brand", "setup_title", 4},
        {"setup_title", "setup_lead", 4},
        {"setup_lead", "SetupCard", 16},
        {"dept_check_sales", "dept_check_legal", 0},  // each keeps its own 1-pixel margin
    };
    EXPECT_EQ(top_in_page("setup_brand"), 32);
    for (const auto& g : gaps) {
        SCOPED_TRACE(g.below);
        EXPECT_EQ(top_in_page(g.below) - bottom_in_page(g.above), g.pixels);
    }
}

TEST_F(SetupFixture, ChecksInOrderAndWritesNothingOnARefusal) {
    struct Case {
        const char* name;
        const char* display;
        const char* login;
        const char* password;
        const char* confirm;
        bool uncheck_all;
        const char* message;
    } cases[] = {
        {"everything empty", "", "", "", "", true, "表示名を入力してください。"},
        {"blank display name", "  ", "root", "password", "password", false, "表示名を入力してください。"},
        {"login ID empty", "管理者", " ", "short", "short", true, "ログインIDを入力してください。"},
        {"seven characters", "管理者", "root", "1234567", "1234567", true, "パスワードは 8 文字以上で入力してください。"},
        {"seven characters, not bytes", "管理者", "root", "あいうえおかき", "あいうえおかき", false,
         "パスワードは 8 文字以上で入力してください。"},
        {"confirmation differs", "管理者", "root", "12345678", "12345679", true,
         "パスワードが一致しません。もう一度入力してください。"},
        {"trailing blank makes it differ", "管理者", "root", "12345678", "12345678 ", false,
         "パスワードが一致しません。もう一度入力してください。"},
        {"no department", "管理者", "root", "あいうえおかきく", "あいうえおかきく", true, "部署を 1 つ以上選択してください。"},
    };
    make_app();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* code : {"sales", "legal", "planning", "audit"}) check_dept(code, !c.uncheck_all);
        fill(QString::fromUtf8(c.display), QString::fromUtf8(c.login), QString::fromUtf8(c.password),
             QString::fromUtf8(c.confirm));
        click("submit_setup");
        EXPECT_EQ(error_text(), c.message);
        EXPECT_EQ(current_key(), "setup");
        EXPECT_EQ(users(), 0);
        EXPECT_TRUE(dept_codes().empty());
        EXPECT_EQ(widget<QLineEdit>("admin_password")->text().toStdString(), c.password);
    }
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(SetupFixture, CreatesAdministratorDepartmentsAndEntryThenLeadsToLogin) {
    make_app();
    type("company_name", "  株式会社テスト ");
    check_dept("planning", false);
    fill(" 管理者 ", " root ", "pass word", "pass word");
    LogCapture logs;
    submit();
    EXPECT_EQ(error_text(), "");
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "完了");
    EXPECT_EQ(last_shown_text(), "セットアップが完了しました。\nログイン画面に進みます。");
    EXPECT_EQ(current_key(), "login");
    EXPECT_TRUE(logs.contains("初回セットアップ完了: admin=root"));
    EXPECT_EQ(logs.count("pass word"), 0);

    EXPECT_EQ(dept_codes(), (std::vector<std::string>{"audit", "legal", "sales"}));
    auto user = UserRepo::get_by_login_id(site.cfg(), "root");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->display_name, "管理者");
    EXPECT_TRUE(user->is_active);
    EXPECT_FALSE(user->force_password_change);
    EXPECT_TRUE(verify_password("pass word", user->password_hash, user->password_salt));
    auto session = build_session(site.cfg(), *user);
    EXPECT_EQ(session.primary_role, "system_admin");
    EXPECT_EQ(session.role_codes, std::vector<std::string>{"system_admin"});
    EXPECT_TRUE(session.department_ids.empty());
    EXPECT_EQ(*site.integer("SELECT user_id FROM auth_audit_logs WHERE event_type = 'setup_completed'"), user->id);
    EXPECT_EQ(last_audit_detail("setup_completed"),
              "{\"company\": \"株式会社テスト\", \"departments\": [\"営業部\", \"法務部\", \"監査部\"], "
              "\"created_departments\": [\"営業部\", \"法務部\", \"監査部\"]}");
    EXPECT_FALSE(needs_setup(site.cfg()));

    // The new administrator signs in and lands on the administration screen.
    type("login_id", "root");
    type("password", "pass word");
    press_return("password");
    EXPECT_EQ(current_key(), "admin");
}

TEST_F(SetupFixture, ExistingDepartmentsAreRecordedButNotInsertedAgain) {
    site.add_department("sales", "営業部");
    site.add_department("dept_009", "法務部");  // same name under another code
    make_app();
    fill("管理者", "root", "12345678", "12345678");
    LogCapture logs;
    submit();
    ASSERT_EQ(current_key(), "login") << error_text();
    EXPECT_TRUE(logs.contains("部署 sales は既に存在 — スキップ"));
    EXPECT_TRUE(logs.contains("部署 legal は既に存在 — スキップ"));
    EXPECT_EQ(dept_codes(), (std::vector<std::string>{"audit", "dept_009", "planning", "sales"}));
    EXPECT_EQ(last_audit_detail("setup_completed"),
              "{\"company\": \"\", \"departments\": [\"営業部\", \"法務部\", \"経営企画部\", \"監査部\"], "
              "\"created_departments\": [\"経営企画部\", \"監査部\"]}");
}

TEST_F(SetupFixture, LoginIdInUseIsRefused) {
    site.add_user("root", "whatever", {Grant("auditor")});  // no administrator: setup still needed
    make_app();
    ASSERT_EQ(current_key(), "setup");
    fill("管理者", "root", "12345678", "12345678");
    click("submit_setup");
    EXPECT_EQ(error_text(), "ログインID「root」は既に使用されています。別のIDを指定してください。");
    EXPECT_EQ(users(), 1);
    EXPECT_TRUE(dept_codes().empty());
}

TEST_F(SetupFixture, AFailureInsideTheTransactionWritesNothing) {
    site.exec(
        "CREATE TRIGGER refuse_setup BEFORE INSERT ON auth_audit_logs WHEN NEW.event_type = 'setup_completed' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    make_app();
    fill("管理者", "root", "12345678", "12345678");
    LogCapture logs;
    click("submit_setup");
    EXPECT_EQ(error_text(), "エラーが発生しました: disk full");
    EXPECT_TRUE(logs.contains("セットアップエラー"));
    EXPECT_EQ(current_key(), "setup");
    EXPECT_EQ(users(), 0);
    EXPECT_TRUE(dept_codes().empty());
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM user_roles"), 0);
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(SetupFixture, ASecondSetupAfterAnotherPcFinishedCreatesNoAdministrator) {
    make_app();
    add_admin("first");  // finished elsewhere while this screen was open
    fill("管理者", "root", "12345678", "12345678");
    click("submit_setup");
    EXPECT_EQ(error_text(), "エラーが発生しました: セットアップは既に完了しています。ログイン画面からログインしてください。");
    EXPECT_FALSE(UserRepo::get_by_login_id(site.cfg(), "root").has_value());
    EXPECT_TRUE(dept_codes().empty());
}

TEST_F(SetupFixture, MissingAdministratorRoleFailsInsteadOfLeavingAnAdminWithoutRights) {
    site.exec("DELETE FROM roles WHERE role_code = 'system_admin'");
    make_app();
    fill("管理者", "root", "12345678", "12345678");
    click("submit_setup");
    EXPECT_EQ(error_text(), "エラーが発生しました: ロール system_admin が見つかりません。");
    EXPECT_EQ(users(), 0);
    EXPECT_TRUE(dept_codes().empty());
}

TEST_F(SetupFixture, AddedDepartmentIsOfferedCheckedAndStaysWhenUnchecked) {
    make_app();
    // Cancelling adds nothing.
    click("add_department");
    ASSERT_NE(setup()->dept_dialog(), nullptr);
    EXPECT_TRUE(setup()->dept_dialog()->isModal());
    QTest::mouseClick(setup()->dept_dialog()->findChild<QPushButton*>("dept_cancel"), Qt::LeftButton);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(setup()->dept_dialog(), nullptr);
    EXPECT_EQ(setup()->departments().size(), 4u);

    for (const char* name : {"知財部", "総務部"}) {
        click("add_department");
        ui::DeptEditDialog* dlg = setup()->dept_dialog();
        ASSERT_NE(dlg, nullptr);
        dlg->findChild<QLineEdit*>("dept_name")->insert(QString::fromUtf8(name));
        QTest::mouseClick(dlg->findChild<QPushButton*>("dept_save"), Qt::LeftButton);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(setup()->dept_dialog(), nullptr) << name;
    }
    ASSERT_EQ(setup()->departments().size(), 6u);
    const auto& added = setup()->departments()[4];
    EXPECT_EQ(added.code, "dept_001");
    EXPECT_EQ(added.name, "知財部");
    EXPECT_TRUE(added.check->isChecked());
    EXPECT_EQ(setup()->departments()[5].code, "dept_002");
    EXPECT_EQ(dept_codes(), (std::vector<std::string>{"dept_001", "dept_002"}));

    added.check->setChecked(false);
    for (const char* code : {"sales", "legal", "planning", "audit"}) check_dept(code, false);
    fill("管理者", "root", "12345678", "12345678");
    submit();
    ASSERT_EQ(current_key(), "login") << error_text();
    EXPECT_EQ(dept_codes(), (std::vector<std::string>{"dept_001", "dept_002"}));
    EXPECT_EQ(last_audit_detail("setup_completed"),
              "{\"company\": \"\", \"departments\": [\"総務部\"], \"created_departments\": []}");
}

}  // namespace
