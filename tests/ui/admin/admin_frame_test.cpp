/*
 * Drives the administrator screen offscreen and checks it against both its widgets and the
 * database. SetUp seeds two departments and one administrator. Each test then adds its own users
 * or rows through site and calls sign_in, which builds a session from the stored user and shows
 * the screen. From there the test finds widgets by object name, types, ticks and clicks. The
 * helpers in, set, tick and press record a test failure when a name is missing and then skip the
 * action instead of crashing. Modal message boxes are answered ahead of time through
 * dialogs::set_next_answer.
 */
#include "core/access/admin_service.h"
#include "core/access/auth_repository.h"
#include "core/access/password.h"
#include "ui/admin/admin_frame.h"
#include "ui/admin/approval_route_tab.h"
#include "ui/admin/departments_tab.h"
#include "ui/admin/user_edit_dialog.h"
#include "ui/admin/users_tab.h"
#include "ui/shell/describe.h"
#include "ui/signin/sign_in_fixture.h"
#include "ui/widgets/auth_audit_log_view.h"
#include "ui/widgets/dept_edit_dialog.h"
#include "ui/widgets/keyed_text_table.h"
#include "ui/widgets/text_table.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QPointer>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

using namespace talvern;
using talvern::testing::Grant;
namespace dialogs = talvern::ui::dialogs;

namespace {

struct AdminScreenFixture : talvern::testing::SignInFixture {
    // Department ids and the administrator's user id. They stay zero until SetUp fills them, so
    // tests must not read them from a constructor.
    std::int64_t sales = 0;
    std::int64_t legal = 0;
    std::int64_t admin = 0;

    void SetUp() override {
        // The base SetUp must run first: it creates site, which the next three lines write to.
        SignInFixture::SetUp();
        sales = site.add_department("sales", "営業部");
        legal = site.add_department("legal", "法務部");
        admin = add_admin();
    }
    // Signs the user in; an administrator without business roles lands here.
    void sign_in(std::int64_t user_id) {
        make_app();
        // The stored user is dereferenced unchecked, so user_id must exist. The session is built
        // from the database as it is now, so rows changed before this call are reflected in roles
        // and flags.
        app->after_login(build_session(site.cfg(), *UserRepo::get_by_id(site.cfg(), user_id)));
    }
    // qobject_cast yields null when the current screen is not an AdminFrame. Tests that navigate
    // away must not call the tab accessors afterwards, because user_dialog dereferences this
    // result.
    ui::AdminFrame* frame() const { return qobject_cast<ui::AdminFrame*>(app->current_screen()); }
    ui::UserEditDialog* user_dialog() const { return frame()->users_tab()->user_dialog(); }

    template <class T>
    static T* in(QWidget* parent, const QString& name) {
        // A null parent also gives null, so a lookup inside a dialog that never opened reports one
        // failure per name instead of crashing.
        T* w = parent ? parent->findChild<T*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    static void set(QWidget* parent, const char* name, const QString& text) {
        // setText emits textChanged but not textEdited, so only handlers tied to content changes
        // see the new value.
        if (auto* e = in<QLineEdit>(parent, name)) e->setText(text);
    }
    static void tick(QWidget* parent, const QString& name, bool on = true) {
        // QAbstractButton covers both check boxes and radio buttons. setChecked emits toggled, so
        // the form's couplings react as they would to a click, although clicked is not emitted.
        if (auto* b = in<QAbstractButton>(parent, name)) b->setChecked(on);
    }
    static void press(QWidget* parent, const char* name) {
        // A real mouse click at the button's centre, so the clicked handlers run. Any modal box
        // they open must already have an answer queued.
        if (auto* b = in<QPushButton>(parent, name)) QTest::mouseClick(b, Qt::LeftButton);
    }
    // Object name of a department's check box in the user dialog, e.g. id 2 gives "dept_check_2".
    static QString dept_check(std::int64_t id) { return "dept_check_" + QString::number(id); }

    std::vector<std::string> user_rows() const {
        std::vector<std::string> out;
        // Each row's cells are joined with "|" so whole rows compare as plain strings against the
        // expected lists.
        for (const auto& row : frame()->users_tab()->table()->table_model()->rows()) out.push_back(row.join("|").toStdString());
        return out;
    }
    // With a second administrator about, the signed-in administrator edits
    // their own account: the administrator role off, these boxes ticked.
    void give_up_administration(const std::vector<QString>& ticks) {
        // A second administrator must exist first; otherwise the last-administrator guard refuses
        // the demotion.
        site.add_user("second", "pw", {Grant("system_admin", std::nullopt, true)});
        sign_in(admin);
        frame()->users_tab()->open_user_dialog(admin);
        auto* dlg = user_dialog();
        tick(dlg, "role_check_system_admin", false);
        for (const QString& name : ticks) tick(dlg, name);
        press(dlg, "user_save");
        // ASSERT_EQ in a helper returns only from the helper, and the calling test goes on running
        // after a failure here.
        ASSERT_EQ(dlg->result(), QDialog::Accepted) << dlg->error_text().toStdString();
    }
    std::string grants_of(std::int64_t user_id) {
        // Role codes are listed in the order list_by_user returns the grants, comma-joined. A
        // grant tied to a department gets "@" and its id appended, e.g. requester in department 2
        // gives "requester@2"; grants without a department get no suffix.
        std::string out;
        auto roles = RoleRepo::list_all(site.cfg());
        for (const auto& g : UserRoleRepo::list_by_user(site.cfg(), user_id))
            for (const auto& r : roles)
                if (r.id == g.role_id)
                    out += (out.empty() ? "" : ",") + r.role_code + (g.department_id ? "@" + std::to_string(*g.department_id) : "");
        return out;
    }
};

TEST_F(AdminScreenFixture, ShowsTheFourTabsAndTheUserList) {
    auto approver = site.add_user("yamada", "pw", {Grant("approver", std::nullopt, true)});
    // The trailing false makes this user inactive, which the status column of the list then shows.
    site.add_user("sato", "pw", {Grant("requester", sales, true), Grant("legal", legal)}, false);
    // The list shows the last login to the minute, dropping the seconds; users who never signed in
    // show "---".
    site.exec("UPDATE users SET job_title = '部長', last_login_at = '2026-01-05 09:30:12' WHERE id = ?", approver);
    sign_in(admin);
    ASSERT_EQ(current_key(), "admin");
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(in<QLabel>(frame(), "admin_title")->text().toStdString(), "システム管理");
    EXPECT_EQ(in<QPushButton>(frame(), "admin_home")->text().toStdString(), "← ホームに戻る");
    QStringList captions;
    for (int i = 0; i < frame()->tabs()->count(); ++i) captions << frame()->tabs()->tabText(i);
    EXPECT_EQ(captions.join(",").toStdString(), "ユーザー管理,部署管理,承認経路設定,認証監査ログ");

    // The tester checks the model's consistency for as long as it lives. Warning mode reports
    // problems through qWarning instead of failing the test.
    QAbstractItemModelTester tester(frame()->users_tab()->table()->table_model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // Rows come sorted by login id rather than in insertion order: the approver was added before
    // the inactive user yet is listed after. Several roles or departments are joined with ", ",
    // and a user without a department shows a dash.
    EXPECT_EQ(user_rows(), (std::vector<std::string>{
                               "admin|admin さん||システム管理者|―|有効|---",
                               "sato|sato さん||営業担当, 法務担当|営業部, 法務部|無効|---",
                               "yamada|yamada さん|部長|決裁者|―|有効|2026-01-05 09:30",
                           }));
    // All four tabs were loaded with the screen.
    EXPECT_EQ(frame()->departments_tab()->table()->row_count(), 2);
    // A checked mode radio shows the route tab has already read its settings.
    EXPECT_TRUE(in<QRadioButton>(frame(), "mode_standard")->isChecked());
    EXPECT_EQ(frame()->audit_tab()->model()->rowCount(), 0);
}

TEST_F(AdminScreenFixture, CreatesAUserThroughTheDialog) {
    sign_in(admin);
    press(frame(), "users_create");
    auto* dlg = user_dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "ユーザー作成");
    EXPECT_GE(dlg->width(), ui::UserEditDialog::MIN_WIDTH);
    EXPECT_GE(dlg->height(), ui::UserEditDialog::MIN_HEIGHT);
    EXPECT_EQ(in<QLineEdit>(dlg, "user_password")->echoMode(), QLineEdit::Password);
    // Create mode has neither the active box nor the reset button; both exist only when an
    // existing user is edited.
    EXPECT_EQ(dlg->findChild<QCheckBox*>("user_active"), nullptr);
    EXPECT_EQ(dlg->findChild<QPushButton*>("user_password_reset"), nullptr);
    EXPECT_FALSE(in<QRadioButton>(dlg, "primary_requester")->isChecked());

    set(dlg, "user_login_id", "taro");
    set(dlg, "user_display_name", "山田 太郎");
    set(dlg, "user_password", "initial-pass");
    tick(dlg, "role_check_requester");
    press(dlg, "user_save");
    // The requester role needs a department. Without one the save is refused before anything
    // reaches the database.
    EXPECT_EQ(dlg->error_text().toStdString(), AdminText::DEPARTMENT_REQUIRED);
    EXPECT_FALSE(UserRepo::get_by_login_id(site.cfg(), "taro").has_value());

    // Two departments ticked: the first by name is stored.
    tick(dlg, dept_check(legal));
    tick(dlg, dept_check(sales));
    // The requester radio is ticked only now, after both departments, so the stored grant shows
    // which of the two ticked departments is kept.
    tick(dlg, "primary_requester");
    press(dlg, "user_save");
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    auto taro = UserRepo::get_by_login_id(site.cfg(), "taro");
    ASSERT_TRUE(taro.has_value());
    // A user created here must change the initial password at first sign-in.
    EXPECT_TRUE(taro->force_password_change);
    EXPECT_EQ(grants_of(taro->id), "requester@" + std::to_string(sales));
    EXPECT_EQ(user_rows().back(), "taro|山田 太郎||営業担当|営業部|有効|---");
    // The detail is compared as exact JSON text, key order and spacing included.
    EXPECT_EQ(last_audit_detail("user_created"), "{\"target_user_id\": " + std::to_string(taro->id) + ", \"login_id\": \"taro\"}");
    // The audit row's user_id is the acting administrator, not the user who was created.
    EXPECT_EQ(*site.integer("SELECT user_id FROM auth_audit_logs WHERE event_type = 'user_created'"), admin);
}

TEST_F(AdminScreenFixture, ExistingLoginIdShowsTheDatabasesMessage) {
    sign_in(admin);
    frame()->users_tab()->open_user_dialog(std::nullopt);
    auto* dlg = user_dialog();
    set(dlg, "user_login_id", "admin");
    set(dlg, "user_display_name", "二人目");
    set(dlg, "user_password", "initial-pass");
    tick(dlg, "role_check_approver");
    press(dlg, "user_save");
    const std::string error = dlg->error_text().toStdString();
    // The prefix is the dialog's own; the rest is the database's text, shown here by its UNIQUE
    // constraint wording.
    EXPECT_EQ(error.rfind("エラー: ", 0), 0u) << error;
    EXPECT_NE(error.find("UNIQUE"), std::string::npos) << error;
    // Only the seeded administrator exists, so a count of one proves nothing was inserted.
    EXPECT_EQ(UserRepo::count(site.cfg()), 1);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(AdminScreenFixture, TheLastAdministratorCanNeitherBeDisabledNorDemoted) {
    sign_in(admin);
    frame()->users_tab()->open_user_dialog(admin);
    auto* dlg = user_dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "ユーザー編集");
    EXPECT_TRUE(in<QLineEdit>(dlg, "user_login_id")->isReadOnly());
    EXPECT_TRUE(in<QRadioButton>(dlg, "primary_system_admin")->isChecked());
    // Snapshot taken so the refused saves below can be shown to write no audit row.
    auto before = *site.integer("SELECT COUNT(*) FROM auth_audit_logs");

    tick(dlg, "user_active", false);
    press(dlg, "user_save");
    // Disabling the only administrator is refused.
    EXPECT_EQ(dlg->error_text().toStdString(), AdminText::LAST_ADMIN);

    tick(dlg, "user_active", true);
    tick(dlg, "role_check_system_admin", false);
    tick(dlg, "role_check_approver");
    press(dlg, "user_save");
    // Removing the administrator role is refused too, even with another role ticked in its place.
    EXPECT_EQ(dlg->error_text().toStdString(), AdminText::LAST_ADMIN);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(grants_of(admin), "system_admin");
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM auth_audit_logs"), before);
    // The session still holds administrator rights because nothing was saved.
    EXPECT_TRUE(get_current_session()->is_system_admin);
}

TEST_F(AdminScreenFixture, EditingYourselfRebuildsTheSessionAndHomeFollowsIt) {
    give_up_administration({"role_check_legal", "role_check_requester", dept_check(legal)});
    // The rebuilt session lists requester before legal, although legal was ticked first.
    EXPECT_EQ(get_current_session()->role_codes, (std::vector<std::string>{"requester", "legal"}));
    EXPECT_FALSE(get_current_session()->is_system_admin);
    // The app's own session and the current session are both replaced, so the two agree.
    EXPECT_EQ(app->session()->role_codes, get_current_session()->role_codes);

    press(frame(), "admin_home");
    // Home is chosen from the new session's roles, so the former administrator lands on the
    // requester home.
    EXPECT_EQ(current_key(), "home_requester");
    EXPECT_EQ(app->current_role().value_or(""), "requester");
    // No access-denied event is logged, so the navigation was checked against the rebuilt session
    // rather than the old one.
    EXPECT_EQ(audit_count("unauthorized_access_denied"), 0);
}

TEST_F(AdminScreenFixture, HomeWithoutBusinessRoleExplainsAndStaysUntilOneIsAdded) {
    sign_in(admin);
    // The answer is queued before the click because the information box opens modally inside the
    // button handler.
    dialogs::set_next_answer(dialogs::Answer::Ok);
    press(frame(), "admin_home");
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "情報");
    EXPECT_EQ(last_shown_text(),
              "業務ロールが付与されていません。\nユーザー管理で業務ロールを追加した場合は、\n再度「ホームに戻る」を押してください。");
    // Without a business role the user stays on the administrator screen.
    EXPECT_EQ(current_key(), "admin");

    // Granting yourself a business role lets the same button lead home.
    frame()->users_tab()->open_user_dialog(admin);
    tick(user_dialog(), "role_check_approver");
    // Saving the user's own account rebuilds the session, and the next press below reads that new
    // session.
    press(user_dialog(), "user_save");
    press(frame(), "admin_home");
    EXPECT_EQ(current_key(), "home_approver");
}

TEST_F(AdminScreenFixture, PasswordResetNeedsEightCharactersAndForcesAChange) {
    auto taro = site.add_user("taro", "oldpassword", {Grant("approver", std::nullopt, true)});
    // The flag is cleared first so the check after the reset shows the reset set it.
    set_force_change(taro, false);
    sign_in(admin);
    frame()->users_tab()->open_user_dialog(taro);
    press(user_dialog(), "user_password_reset");
    auto* reset = user_dialog()->reset_dialog();
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->windowTitle().toStdString(), "パスワードリセット");
    EXPECT_EQ(in<QLineEdit>(reset, "reset_password")->echoMode(), QLineEdit::Password);

    set(reset, "reset_password", "1234567");
    press(reset, "reset_submit");
    EXPECT_EQ(reset->error_text().toStdString(), "8文字以上で入力してください。");
    // A seven-character password is refused and writes no audit row.
    EXPECT_EQ(audit_count("password_reset"), 0);

    set(reset, "reset_password", "12345678");
    // Answers the confirmation box that opens once the reset succeeds.
    dialogs::set_next_answer(dialogs::Answer::Ok);
    press(reset, "reset_submit");
    EXPECT_EQ(last_shown_text(), "パスワードをリセットしました。\n次回ログイン時に変更が求められます。");
    EXPECT_EQ(reset->result(), QDialog::Accepted);
    auto u = UserRepo::get_by_id(site.cfg(), taro);
    // The new hash and salt stored for the user accept the password that was typed.
    EXPECT_TRUE(verify_password("12345678", u->password_hash, u->password_salt));
    EXPECT_TRUE(u->force_password_change);
    // What the screen shows never holds the password.
    EXPECT_EQ(ui::describe_widget_tree(*app).indexOf("12345678"), -1);
}

// A department closed since still holds its users: their dialog shows it
// (marked) and ticked, so the user can be saved, deactivated included,
// without being moved to another department.
TEST_F(AdminScreenFixture, AUserOfAClosedDepartmentIsSavedInIt) {
    auto sato = site.add_user("sato", "pw", {Grant("requester", sales, true)});
    // The department is closed after the grant was made, so the grant still points at it.
    site.exec("UPDATE departments SET is_active = 0 WHERE id = ?", sales);
    sign_in(admin);
    frame()->users_tab()->open_user_dialog(sato);
    auto* dlg = user_dialog();
    auto* closed = in<QCheckBox>(dlg, dept_check(sales));
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->text().toStdString(), "営業部（無効）");
    EXPECT_TRUE(closed->isChecked());
    tick(dlg, "user_active", false);
    press(dlg, "user_save");
    // Saving succeeds with the closed department still ticked, even while the user is being
    // deactivated.
    ASSERT_EQ(dlg->result(), QDialog::Accepted) << dlg->error_text().toStdString();
    EXPECT_EQ(grants_of(sato), "requester@" + std::to_string(sales));
    // Nobody else is offered the closed department.
    frame()->users_tab()->open_user_dialog(admin);
    // The closed department's box exists only for users who already belong to it.
    EXPECT_EQ(user_dialog()->findChild<QCheckBox*>(dept_check(sales)), nullptr);
}

TEST_F(AdminScreenFixture, DepartmentAddedFromTheUserDialogIsTickedBesideEarlierTicks) {
    sign_in(admin);
    frame()->users_tab()->open_user_dialog(std::nullopt);
    auto* dlg = user_dialog();
    tick(dlg, dept_check(legal));
    // Opens the nested department dialog from inside the user dialog.
    press(dlg, "user_add_department");
    auto* dept = dlg->dept_dialog();
    ASSERT_NE(dept, nullptr);
    set(dept, "dept_name", "知財部");
    press(dept, "dept_save");
    // The new department's id is read by its name, since the dialog does not expose it.
    auto created = *site.integer("SELECT id FROM departments WHERE department_name = '知財部'");
    EXPECT_TRUE(in<QCheckBox>(dlg, dept_check(created))->isChecked());
    EXPECT_TRUE(in<QCheckBox>(dlg, dept_check(legal))->isChecked());
    // Departments that were not ticked before stay unticked; only the new one is added to the
    // earlier tick.
    EXPECT_FALSE(in<QCheckBox>(dlg, dept_check(sales))->isChecked());
    // The screen's department list shows it as well.
    EXPECT_EQ(frame()->departments_tab()->table()->row_count(), 3);
}

TEST_F(AdminScreenFixture, DepartmentTabCreatesAndEdits) {
    // An existing department with the code dept_001, so the generated code for the new one
    // continues as dept_002.
    site.add_department("dept_001", "総務部");
    sign_in(admin);
    auto* tab = frame()->departments_tab();
    press(tab, "depts_create");
    auto* dlg = tab->dept_dialog();
    ASSERT_NE(dlg, nullptr);
    set(dlg, "dept_name", "人事部");
    press(dlg, "dept_save");
    std::vector<std::string> rows;
    for (const auto& r : tab->table()->table_model()->rows()) rows.push_back(r.join("|").toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"dept_002|人事部|有効", "sales|営業部|有効", "legal|法務部|有効",
                                              "dept_001|総務部|有効"}));

    tab->open_dept_dialog(sales);
    dlg = tab->dept_dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "部署編集");
    tick(dlg, "dept_active", false);
    press(dlg, "dept_save");
    // Row 1 is the sales department; after the save its status reads inactive.
    EXPECT_EQ(tab->table()->table_model()->rows()[1].join("|").toStdString(), "sales|営業部|無効");
    // Department saves write no user or role audit events.
    EXPECT_EQ(audit_count("user_updated") + audit_count("role_granted"), 0);
}

TEST_F(AdminScreenFixture, RouteFormCouplesModeFlowAndAssignment) {
    site.add_user("yamada", "pw", {Grant("approver", std::nullopt, true)});
    sign_in(admin);
    auto* tab = frame()->route_tab();
    auto radio = [&](const char* name) { return in<QRadioButton>(tab, name); };
    auto* combo = in<QComboBox>(tab, "route_approver");
    auto* manager = in<QCheckBox>(tab, "route_require_manager");
    EXPECT_TRUE(radio("flow_full")->isChecked());
    // The manager-only flow cannot be chosen in standard mode.
    EXPECT_FALSE(radio("flow_manager_only")->isEnabled());
    EXPECT_EQ(combo->currentText().toStdString(), "yamada さん (yamada)");
    EXPECT_EQ(in<QLabel>(tab, "route_updated")->text().toStdString(), "");

    radio("mode_single_legal")->setChecked(true);
    // Switching to single-legal mode moves the flow off full to manager-only and disables full and
    // skip-manager.
    EXPECT_TRUE(radio("flow_manager_only")->isChecked());
    EXPECT_FALSE(radio("flow_full")->isEnabled());
    EXPECT_FALSE(radio("flow_skip_manager")->isEnabled());
    EXPECT_TRUE(radio("flow_no_approval")->isEnabled());

    radio("assign_fixed")->setChecked(true);
    radio("flow_no_approval")->setChecked(true);
    // A no-approval flow forces manual assignment and disables both the fixed option and the
    // approver box.
    EXPECT_TRUE(radio("assign_manual")->isChecked());
    EXPECT_FALSE(radio("assign_fixed")->isEnabled());
    EXPECT_FALSE(combo->isEnabled());
    dialogs::set_next_answer(dialogs::Answer::Ok);
    press(tab, "route_save");
    EXPECT_EQ(last_shown_text(), "承認経路設定を保存しました。");
    auto stored = ApprovalSettingsRepo::get(site.cfg());
    EXPECT_EQ(stored.operation_mode, "single_legal");
    EXPECT_EQ(stored.approval_flow_type, "no_approval");
    EXPECT_EQ(stored.approver_assign_mode, "manual");
    // With manual assignment no default approver is stored, although the combo showed one.
    EXPECT_EQ(stored.default_approver_id, std::nullopt);
    // The stored updater is the signed-in administrator.
    EXPECT_EQ(stored.updated_by, admin);
    // Reloaded: the update line names the administrator.
    const std::string updated = in<QLabel>(tab, "route_updated")->text().toStdString();
    EXPECT_EQ(updated.rfind("最終更新: ", 0), 0u) << updated;
    // The update line ends with the updater's display name.
    EXPECT_EQ(updated.substr(updated.size() - std::string(" (admin さん)").size()), " (admin さん)");
    EXPECT_TRUE(radio("flow_no_approval")->isChecked());

    radio("mode_standard")->setChecked(true);
    // Standard mode moves the flow back to full and re-enables the approver box.
    EXPECT_TRUE(radio("flow_full")->isChecked());
    EXPECT_TRUE(combo->isEnabled());
    radio("flow_skip_manager")->setChecked(true);
    EXPECT_FALSE(manager->isEnabled());
    // Skipping the manager disables the require-manager box and clears its tick.
    EXPECT_FALSE(manager->isChecked());
    radio("flow_full")->setChecked(true);
    EXPECT_TRUE(manager->isEnabled());
}

TEST_F(AdminScreenFixture, FixedAssignmentNeedsAnApprover) {
    // With no approver to choose, fixed assignment has nothing to point at.
    sign_in(admin);  // nobody holds the approver role
    auto* tab = frame()->route_tab();
    in<QRadioButton>(tab, "assign_fixed")->setChecked(true);
    press(tab, "route_save");
    EXPECT_EQ(tab->error_text().toStdString(), AdminText::ROUTE_FIXED_WITHOUT_APPROVER);
    // The refused save writes no route audit event.
    EXPECT_EQ(audit_count("approval_route_changed"), 0);
    // Reset brings back what is stored.
    press(tab, "route_reset");
    // Reset reads the stored manual assignment back and clears the error line.
    EXPECT_TRUE(in<QRadioButton>(tab, "assign_manual")->isChecked());
    EXPECT_EQ(tab->error_text().toStdString(), "");
}

// A route that could not be read must not be saved over by the defaults the
// form shows in its place; read again, it saves as usual.
// A user changed at another PC while the dialog was open (disabled, the
// administrator role taken away) is not put back by the dialog's save, which
// would also record grants its administrator never meant to make; the save is
// refused and the dialog stays. Opened afresh, it saves.
TEST_F(AdminScreenFixture, AUserChangedElsewhereSinceTheDialogOpenedIsNotSavedOver) {
    // The user holds both the administrator role and a requester grant, so removing the
    // administrator role elsewhere leaves the requester grant behind.
    const std::int64_t taro =
        site.add_user("taro", "pw", {Grant("system_admin", std::nullopt, true), Grant("requester", sales)});
    sign_in(admin);
    frame()->users_tab()->open_user_dialog(taro);
    auto* dlg = user_dialog();
    ASSERT_NE(dlg, nullptr);
    // These two statements change the user behind the open dialog's back.
    site.exec("UPDATE users SET is_active = 0 WHERE id = ?", taro);
    site.exec("DELETE FROM user_roles WHERE user_id = ? AND role_id = (SELECT id FROM roles WHERE role_code = 'system_admin')",
              taro);
    const auto before = *site.integer("SELECT COUNT(*) FROM auth_audit_logs");

    set(dlg, "user_email", "taro@example.jp");
    press(dlg, "user_save");
    EXPECT_EQ(dlg->error_text().toStdString(), AdminText::USER_CHANGED_ELSEWHERE);
    EXPECT_TRUE(dlg->isVisible());
    // The refused save left is_active at 0, the administrator role absent and the email unset, and
    // wrote no audit row.
    EXPECT_EQ(*site.integer("SELECT is_active FROM users WHERE id = ?", taro), 0);
    EXPECT_EQ(grants_of(taro), "requester@" + std::to_string(sales));
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM auth_audit_logs"), before);
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM users WHERE email = 'taro@example.jp'"), 0);

    dlg->reject();
    // A dialog opened afresh reads the current state, so its save keeps the user inactive and only
    // adds the email.
    frame()->users_tab()->open_user_dialog(taro);
    dlg = user_dialog();
    ASSERT_NE(dlg, nullptr);
    set(dlg, "user_email", "taro@example.jp");
    press(dlg, "user_save");
    EXPECT_EQ(dlg->result(), QDialog::Accepted) << dlg->error_text().toStdString();
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM users WHERE email = 'taro@example.jp' AND is_active = 0"), 1);
}

// A route another administrator saved after the tab read it is not saved
// over unseen: the save is refused until "リセット" reads it again.
TEST_F(AdminScreenFixture, ARouteSavedElsewhereSinceItWasReadIsNotSavedOver) {
    sign_in(admin);
    auto* tab = frame()->route_tab();
    // Another administrator who rewrites the stored route directly after the tab has read it.
    const std::int64_t other = site.add_user("second", "pw", {Grant("system_admin", std::nullopt, true)});
    site.exec("UPDATE approval_settings SET operation_mode = 'single_legal', approval_flow_type = 'manager_only', "
              "updated_by = ?",
              other);
    // Any edit will do; the save is refused because the stored route changed after the tab read
    // it.
    tick(tab, "route_require_manager", false);
    press(tab, "route_save");
    EXPECT_EQ(tab->error_text().toStdString(), AdminText::ROUTE_CHANGED_ELSEWHERE);
    EXPECT_EQ(audit_count("approval_route_changed"), 0);
    // The other administrator's route is still stored exactly as written.
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM approval_settings WHERE operation_mode = 'single_legal' AND "
                            "approval_flow_type = 'manager_only' AND updated_by = ?",
                            other),
              1);

    // Reset rereads the route, and then the save goes through and writes one audit event.
    press(tab, "route_reset");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    press(tab, "route_save");
    EXPECT_EQ(tab->error_text().toStdString(), "");
    EXPECT_EQ(last_shown_text(), "承認経路設定を保存しました。");
    EXPECT_EQ(audit_count("approval_route_changed"), 1);
}

TEST_F(AdminScreenFixture, ARouteThatCouldNotBeReadIsNotSavedOver) {
    sign_in(admin);
    auto* tab = frame()->route_tab();
    // Renaming the table makes every read of the route fail until it is renamed back.
    site.exec("ALTER TABLE approval_settings RENAME TO approval_settings_away");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    // Reset shows the read failure in a box, answered in advance above.
    press(tab, "route_reset");
    EXPECT_EQ(last_shown_text().rfind("承認経路設定の読み込みに失敗しました。\n", 0), 0u) << last_shown_text();
    // The form still shows defaults, but saving them is refused.
    press(tab, "route_save");
    EXPECT_EQ(tab->error_text().toStdString(),
              "承認経路設定を読み込めなかったため保存できません。「リセット」で読み込み直してください。");
    EXPECT_EQ(audit_count("approval_route_changed"), 0);

    site.exec("ALTER TABLE approval_settings_away RENAME TO approval_settings");
    // Once the table is back, reset clears the error and saving works again.
    press(tab, "route_reset");
    EXPECT_EQ(tab->error_text().toStdString(), "");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    press(tab, "route_save");
    EXPECT_EQ(last_shown_text(), "承認経路設定を保存しました。");
}

// Having taken away their own administrator role, the user stays on the
// screen (until "← ホームに戻る") but can save nothing more there.
TEST_F(AdminScreenFixture, AfterGivingUpTheAdministratorRoleNothingMoreIsSaved) {
    // The user gives up the administrator role but stays on the screen.
    give_up_administration({"role_check_approver"});
    auto* tab = frame()->route_tab();
    press(tab, "route_save");
    // Route saves are refused for a user who no longer holds the administrator role.
    EXPECT_EQ(tab->error_text().toStdString(), AdminText::NOT_ADMIN);
    EXPECT_EQ(audit_count("approval_route_changed"), 0);
    frame()->users_tab()->open_user_dialog(admin);
    auto* dlg = user_dialog();
    tick(dlg, "role_check_system_admin");
    press(dlg, "user_save");
    // Granting themselves the administrator role again is refused as well, so the only grant left
    // is approver.
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->error_text().toStdString(), AdminText::NOT_ADMIN);
    EXPECT_EQ(grants_of(admin), "approver");
}

// The idle sign-out fires while "完了" is open and the screen goes in that
// box's event loop: the tab does not read the route into a gone form.
TEST_F(AdminScreenFixture, ASignOutInTheDoneBoxLeavesTheLoginAlone) {
    sign_in(admin);
    // QPointer becomes null once the tab is deleted, which lets the test check for destruction
    // without touching a dangling pointer.
    QPointer<ui::ApprovalRouteTab> tab = frame()->route_tab();
    // Runs whenever a box opens without a queued answer. For the completion box it signs out and
    // flushes deferred deletes, so the screen is really destroyed while the box is still open.
    auto previous = dialogs::set_unexpected_handler([this](const QString& title, const QString&) {
        if (title != QString::fromUtf8("完了")) return;
        app->logout();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    press(tab, "route_save");
    // Restores the earlier handler so later tests are unaffected.
    dialogs::set_unexpected_handler(previous);
    EXPECT_TRUE(tab.isNull());
    // The route was saved before the completion box opened, so its audit event is there.
    EXPECT_EQ(audit_count("approval_route_changed"), 1);
    // After the save returns, the login screen is still current, with no admin screen shown over
    // it.
    EXPECT_EQ(app->current_screen()->objectName(), "login");
}

TEST_F(AdminScreenFixture, AuditTabFiltersTheLatestEntries) {
    auto taro = site.add_user("taro", "pw", {Grant("approver", std::nullopt, true)});
    // Four audit rows at fixed times for two users, inserted straight into the table.
    for (auto [user, event, time] : {std::tuple{admin, "login_success", "2026-01-04 18:00:00"},
                                     {taro, "login_success", "2026-01-05 08:00:00"},
                                     {taro, "logout", "2026-01-05 17:00:00"},
                                     {admin, "role_switch", "2026-01-06 09:00:00"}})
        site.exec("INSERT INTO auth_audit_logs (user_id, event_type, created_at) VALUES (?, ?, ?)", user, event, time);
    sign_in(admin);
    auto* view = frame()->audit_tab();
    EXPECT_EQ(view->model()->rowCount(), 4);
    set(view, "auth_log_from", "2026-01-05");
    set(view, "auth_log_to", "2026-01-05");
    // With the same day as both limits, the whole day is included. Rows come newest first.
    press(view, "auth_log_search");
    std::vector<std::string> rows;
    for (const auto& r : view->model()->rows()) rows.push_back(r.cells.join("|").toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"2026-01-05 17:00:00|ログアウト|taro|taro さん|{}",
                                              "2026-01-05 08:00:00|ログイン成功|taro|taro さん|{}"}));

    auto* event = in<QComboBox>(view, "auth_log_type");
    // Item 0 is the catch-all choice and real event types follow it.
    EXPECT_EQ(event->itemText(0).toStdString(), "(すべて)");
    EXPECT_EQ(event->itemText(1).toStdString(), "決裁実行");
    event->setCurrentIndex(event->findText("ログイン成功"));
    press(view, "auth_log_search");
    // Combined with the date limits, only the morning login remains.
    EXPECT_EQ(view->model()->rowCount(), 1);

    press(view, "auth_log_reset");
    EXPECT_EQ(view->model()->rowCount(), 4);
    // Reset clears both dates and the type choice, so all four rows return.
    EXPECT_EQ(event->currentIndex(), 0);
    EXPECT_EQ(in<QLineEdit>(view, "auth_log_from")->text().toStdString(), "");
}

}  // namespace
