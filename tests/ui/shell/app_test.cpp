/*
 * Tests the main window: which screen it shows on first run and after sign-in, how roles are
 * chosen, switched, refused and audited, its menus and boxes, how case detail screens are
 * replaced, and the idle logout. Each test fills an AuthSite with departments and users, builds
 * ui::App through AppFixture::make_app, and signs a user in through AppFixture::login. It then
 * checks the current screen's object name, the boxes the dialogs module recorded, and rows in
 * auth_audit_logs. An answer is queued with set_next_answer before any step that pops a box. The
 * dialog record and the global session are cleared around every test so nothing carries into the
 * next one.
 */
#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_test_fixture.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/theme.h"
#include "support/test_support.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace talvern;
using talvern::testing::AuthSite;
using talvern::testing::Grant;
namespace dialogs = talvern::ui::dialogs;

namespace {

// Shared state for the window tests: the test site that holds the config and the database, and the
// window built from that config.
struct AppFixture : ::testing::Test {
    AuthSite site;
    // Held by pointer so make_app can rebuild the window mid-test and TearDown can destroy it
    // before the session is cleared.
    std::unique_ptr<ui::App> app;

    void SetUp() override { dialogs::reset(); }
    // The session lives outside the window (get_current_session is a free function), so it would
    // leak into the next test unless cleared here after the window is gone.
    void TearDown() override {
        app.reset();
        clear_current_session();
        dialogs::reset();
    }
    // The idle timeout is written into the site config first and the config is then copied into a
    // shared const AppConfig, so later config edits do not reach a window already built. A second
    // call replaces the previous window.
    void make_app(int idle_minutes = 15) {
        site.mutable_cfg().idle_timeout_minutes = idle_minutes;
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), false);
    }
    // Loads the user, builds the session from its grants and hands it to after_login, which picks
    // the role and the home screen. The user is dereferenced unchecked, so the id must exist.
    UserSession login(std::int64_t user_id) {
        auto user = UserRepo::get_by_id(site.cfg(), user_id);
        UserSession s = build_session(site.cfg(), *user);
        app->after_login(s);
        return s;
    }
    // The object name of the shown screen, or "" when no screen is shown.
    std::string current_key() const { return app->current_screen() ? app->current_screen()->objectName().toStdString() : ""; }
    // The count query always yields one row, so the result is dereferenced unchecked.
    std::int64_t audit_count(const std::string& event) {
        return *site.integer("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = ?", event);
    }
};

// The window decides between setup and login when it is built, so after adding the first
// administrator a new window must be made to see login.
TEST_F(AppFixture, FirstRunShowsSetupThenLoginOnceAnAdminExists) {
    make_app();
    EXPECT_EQ(current_key(), "setup");
    EXPECT_EQ(app->status_text().toStdString(), "ユーザー: ---  |  ロール: 未選択");
    EXPECT_EQ(app->windowTitle(), QString::fromUtf8("法務依頼受付 – Mirevo"));
    // Every named menu action must exist even before anyone signs in.
    for (const char* name : {"action_role_switch", "action_new_request", "action_refresh", "action_password_change",
                             "action_settings", "action_logout", "action_exit", "action_disclaimer", "action_version"})
        EXPECT_NE(app->findChild<QAction*>(name), nullptr) << name;

    site.add_user("admin", "pw", {Grant("system_admin", std::nullopt, true)});
    make_app();
    EXPECT_EQ(current_key(), "login");
}

// The home screen and role follow the grant marked primary, except when the primary role is
// system_admin and the user also holds other roles: the first case lands on the requester home.
// The code legal shows as the UI role legal_staff.
TEST_F(AppFixture, HomeAfterLoginFollowsThePrimaryRole) {
    auto dept = site.add_department("D001", "営業部");
    struct Case {
        const char* name;
        std::vector<Grant> grants;
        const char* home;
        const char* role;
    } cases[] = {
        {"admin later granted requester and legal",
         {Grant("system_admin", std::nullopt, true), Grant("requester", dept), Grant("legal", dept)},
         "home_requester", "requester"},
        {"admin only", {Grant("system_admin", std::nullopt, true)}, "admin", "system_admin"},
        {"legal primary", {Grant("requester", dept), Grant("legal", dept, true), Grant("auditor", dept)}, "home_legal", "legal_staff"},
    };
    // Gives each case its own login name (user0, user1, …), since every case adds a fresh user to
    // the same site.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = site.add_user("user" + std::to_string(n++), "pw", c.grants);
        make_app();
        login(id);
        EXPECT_EQ(current_key(), c.home);
        EXPECT_EQ(app->current_role().value_or(""), c.role);
        EXPECT_EQ(get_current_session()->user_id, id);
    }
}

// Sign-in writes no role_switch row. Only an explicit switch writes one, recording UI role names
// rather than grant codes, and the switch also discards every open screen.
TEST_F(AppFixture, RoleSwitchIsAuditedOnceAndDestroysScreens) {
    auto dept = site.add_department("D001", "法務部");
    auto id = site.add_user("taro", "pw", {Grant("legal", dept, true), Grant("requester", dept)});
    make_app();
    login(id);
    EXPECT_EQ(audit_count("role_switch"), 0);
    EXPECT_TRUE(app->is_legal());
    // Opens a detail screen, registered as detail_<id>, so the switch's teardown can be seen.
    app->show_detail("KQ-2026-000001");
    EXPECT_NE(app->screen("detail_KQ-2026-000001"), nullptr);

    app->set_role_and_navigate("requester");
    EXPECT_EQ(audit_count("role_switch"), 1);
    EXPECT_EQ(*site.text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = 'role_switch'"),
              "{\"from\": \"legal_staff\", \"to\": \"requester\"}");
    EXPECT_FALSE(app->is_legal());
    EXPECT_EQ(app->screen("detail_KQ-2026-000001"), nullptr);
    EXPECT_EQ(app->status_text().toStdString(), "ユーザー: taro さん  |  ロール: 担当者");
}

// An administrator acting as legal staff takes his own legal role away: the
// window no longer acts in it, so the lists lose the legal view (sensitive
// cases) with it; a change that keeps the role keeps it.
TEST_F(AppFixture, ARoleTakenAwayFromTheSignedInUserIsNoLongerActedIn) {
    auto dept = site.add_department("D001", "法務部");
    auto id = site.add_user("taro", "pw",
                            {Grant("system_admin", std::nullopt, true), Grant("legal", dept), Grant("requester", dept)});
    make_app();
    UserSession s = login(id);
    app->set_role_and_navigate("legal_staff");
    ASSERT_TRUE(app->is_legal());
    // Same roles with only a new display name, so the role in use must survive.
    UserSession kept = s;
    kept.display_name = "taro (改名)";
    app->replace_session(kept);
    EXPECT_TRUE(app->is_legal());
    EXPECT_EQ(app->current_role(), std::optional<std::string>("legal_staff"));

    // Without the legal grant the window drops to no role at all rather than picking requester for
    // the user.
    UserSession requester_only = s;
    requester_only.role_codes = {RoleCode::REQUESTER};
    app->replace_session(requester_only);
    EXPECT_FALSE(app->is_legal());
    EXPECT_EQ(app->current_role(), std::nullopt);
}

// Before sign-in, every protected screen refuses with the same error box and writes nothing to the
// audit log; the window stays on setup. After sign-in, a refusal is audited as
// unauthorized_access_denied with the screen's name.
TEST_F(AppFixture, ScreenCheckRefusesAndRecordsForSignedInUserOnly) {
    auto id = site.add_user("req", "pw", {Grant("requester", std::nullopt, true)});
    make_app();
    // Before sign-in: refused with the permission error, nothing recorded.
    struct Refusal {
        const char* name;
        std::function<void()> open;
        const char* text;
    } refusals[] = {
        {"home", [&] { app->show_home_auditor(); }, "この画面にアクセスする権限がありません。\n(home_auditor)"},
        {"new request", [&] { app->show_new_request(); }, "この画面にアクセスする権限がありません。\n(new_request)"},
        {"audit detail", [&] { app->show_audit_detail("KQ-1"); }, "この画面にアクセスする権限がありません。\n(audit_detail)"},
        {"case list", [&] { app->show_top(); }, "この画面にアクセスする権限がありません。\n(top)"},
        {"filtered case list", [&] { app->show_top_with_filter("__ALL__"); }, "この画面にアクセスする権限がありません。\n(top)"},
        {"case detail", [&] { app->show_detail("KQ-1"); }, "この画面にアクセスする権限がありません。\n(detail)"},
        {"home of no role", [&] { app->navigate_home(); }, "この画面にアクセスする権限がありません。\n(top)"},
        {"administration", [&] { app->show_admin(); }, "システム管理者権限がありません。"},
    };
    // Each attempt starts from an empty dialog record so that exactly one box is counted per
    // attempt.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        dialogs::reset();
        dialogs::set_next_answer(dialogs::Answer::Ok);
        r.open();
        EXPECT_EQ(current_key(), "setup");  // no administrator yet
        ASSERT_EQ(dialogs::shown().size(), 1);
        EXPECT_EQ(dialogs::shown()[0].kind, dialogs::Kind::Error);
        EXPECT_EQ(dialogs::shown()[0].title.toStdString(), "権限エラー");
        EXPECT_EQ(dialogs::shown()[0].text.toStdString(), r.text);
    }
    // Refusals without a session leave the audit table empty, not merely free of one event type.
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM auth_audit_logs"), 0);
    dialogs::reset();

    // From here on the same refusal is tied to a user and so is recorded.
    login(id);
    EXPECT_EQ(current_key(), "home_requester");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    app->show_home_auditor();
    EXPECT_EQ(current_key(), "home_requester");
    ASSERT_EQ(dialogs::shown().size(), 1);
    EXPECT_EQ(dialogs::shown()[0].title.toStdString(), "権限エラー");
    EXPECT_EQ(dialogs::shown()[0].text.toStdString(), "この画面にアクセスする権限がありません。\n(home_auditor)");
    EXPECT_EQ(*site.text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = 'unauthorized_access_denied'"),
              "{\"screen_name\": \"home_auditor\", \"attempted_action\": \"screen_access\"}");

    // A requester gets an access-restriction box for settings, and with a single role the switcher
    // has nothing to offer.
    dialogs::set_next_answer(dialogs::Answer::Ok);
    app->show_settings();
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "アクセス制限");
    dialogs::set_next_answer(dialogs::Answer::Ok);
    app->show_role_select();
    EXPECT_EQ(dialogs::shown().last().text.toStdString(), "切替可能なロールがありません。");
}

// A role granted for two departments is one role to switch to: the switcher
// offers it once (two "（現在）" buttons would offer nothing).
TEST_F(AppFixture, ARoleGrantedForTwoDepartmentsIsOfferedOnce) {
    // Two requester grants for different departments give one distinct role, so the switcher shows
    // the "nothing to switch to" box and no dialog is built.
    auto east = site.add_department("D001", "営業一部");
    auto west = site.add_department("D002", "営業二部");
    auto id = site.add_user("twice", "pw", {Grant("requester", east, true), Grant("requester", west)});
    make_app();
    login(id);
    dialogs::set_next_answer(dialogs::Answer::Ok);
    app->show_role_select();
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().text.toStdString(), "切替可能なロールがありません。");
    EXPECT_EQ(app->findChild<QDialog*>("RoleSwitchDialog"), nullptr);
}

// legal is the only code renamed in the UI (to legal_staff). Codes outside the six-entry map, such
// as guest, come back unchanged and label as themselves. Only legal_staff and legal_manager count
// as legal.
TEST(RoleMap, UiRolesLabelsAndLegalFlag) {
    struct Case {
        const char* code;
        const char* ui_role;
        const char* label;
        bool legal;
    } cases[] = {
        {"requester", "requester", "担当者", false},
        {"legal", "legal_staff", "法務担当者", true},
        {"legal_manager", "legal_manager", "法務責任者", true},
        {"approver", "approver", "決裁者", false},
        {"auditor", "auditor", "監査", false},
        {"system_admin", "system_admin", "システム管理者", false},
        {"guest", "guest", "guest", false},  // unknown codes pass through unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ui::role_code_to_ui(c.code), c.ui_role);
        EXPECT_EQ(ui::ui_role_label(std::string(c.ui_role)), c.label);
        EXPECT_EQ(ui::is_legal_ui_role(c.ui_role), c.legal);
    }
    EXPECT_EQ(ui::ui_role_label(std::nullopt), "未選択");
    EXPECT_EQ(ui::ROLE_CODE_TO_UI.size(), 6u);
    EXPECT_EQ(ui::LEGAL_ROLES, (std::vector<std::string>{"legal_staff", "legal_manager"}));
}

// No user signs in here, so every entry must already be enabled without a session.
TEST_F(AppFixture, MenusHoldTheirEntriesInOrder) {
    make_app();
    struct Menu {
        const char* name;
        const char* title;
        std::vector<std::string> entries;  // "-" for a separator
    } menus[] = {
        {"menu_file", "ファイル",
         {"ロール切替", "-", "新規依頼", "一覧を更新", "-", "パスワード変更", "設定", "-", "ログアウト", "終了"}},
        {"menu_help", "ヘルプ", {"免責事項", "-", "バージョン情報"}},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.name);
        auto* menu = app->findChild<QMenu*>(m.name);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title().toStdString(), m.title);
        EXPECT_FALSE(menu->isTearOffEnabled());
        std::vector<std::string> entries;
        for (QAction* a : menu->actions()) {
            // Separators are written as "-" so one list can hold both entries and dividers.
            entries.push_back(a->isSeparator() ? "-" : a->text().toStdString());
            EXPECT_TRUE(a->isEnabled());
        }
        EXPECT_EQ(entries, m.entries);
    }
}

// The box is reached through the menu action rather than a direct call, so the action's wiring is
// checked too.
TEST_F(AppFixture, VersionBoxShowsTheVersionLabel) {
    make_app();
    dialogs::set_next_answer(dialogs::Answer::Ok);
    app->findChild<QAction*>("action_version")->trigger();
    ASSERT_EQ(dialogs::shown().size(), 1);
    EXPECT_EQ(dialogs::shown()[0].kind, dialogs::Kind::Info);
    EXPECT_EQ(dialogs::shown()[0].title.toStdString(), "バージョン情報");
    // The text is the version label, a blank line, then the system name.
    EXPECT_EQ(dialogs::shown()[0].text.toStdString(),
              std::string(ui::theme::APP_VERSION_LABEL) + "\n\n法務受付管理システム");
}

// The SQLite trigger makes only the role_switch insert fail. The switch must still finish on the
// requester home, and the failure must be logged once under the fixed words.
TEST_F(AppFixture, FailedRoleSwitchEntryIsLoggedUnderItsOwnWords) {
    auto dept = site.add_department("D001", "法務部");
    auto id = site.add_user("taro", "pw", {Grant("legal", dept, true), Grant("requester", dept)});
    make_app();
    login(id);
    site.exec("CREATE TRIGGER refuse_switch BEFORE INSERT ON auth_audit_logs WHEN NEW.event_type = 'role_switch' "
              "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // Collects log messages written while it is in scope.
    talvern::testing::LogCapture logs;
    app->set_role_and_navigate("requester");
    EXPECT_EQ(current_key(), "home_requester");
    // The fixed words stand alone on the line; the failure follows as its trace.
    const auto messages = logs.messages();
    // rfind(prefix, 0) == 0 is a prefix test, so the trace after "Traceback: " may hold anything.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("ロール切替監査ログ記録スキップ\nTraceback: ", 0) == 0; }),
              1);
}

// me belongs to sales. KQ-1 is someone else's case in another department and stays closed. KQ-2
// opens through the department, KQ-4 because it is my own request, and KQ-3 opens with neither
// owner nor department. Every sensitive case (KQ-5 to KQ-7) stays closed, even my own.
TEST_F(AppFixture, RequesterMayOpenOwnAndDepartmentCasesOnly) {
    auto sales = site.add_department("D001", "営業一部");
    auto other = site.add_department("D002", "営業二部");
    auto me = site.add_user("me", "pw", {Grant("requester", sales, true)});
    auto them = site.add_user("them", "pw", {Grant("requester", other, true)});
    site.exec("INSERT INTO requests(request_id, requester_user_id, owner_department_id) VALUES "
              "('KQ-1', ?, ?), ('KQ-2', ?, ?), ('KQ-3', NULL, NULL), ('KQ-4', ?, ?)",
              them, other, them, sales, me, other);
    // Sensitive cases stay closed to a requester, as the lists hide them.
    site.exec("INSERT INTO requests(request_id, requester_user_id, owner_department_id, is_sensitive) VALUES "
              "('KQ-5', ?, ?, 1), ('KQ-6', ?, ?, 1), ('KQ-7', NULL, NULL, 1)",
              me, sales, them, sales);
    make_app();
    login(me);
    struct Case {
        const char* id;
        bool opens;
    } cases[] = {{"KQ-1", false}, {"KQ-2", true},  {"KQ-3", true},  {"KQ-4", true},
                 {"KQ-5", false}, {"KQ-6", false}, {"KQ-7", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Going home each time keeps one attempt's screen from standing in for the next.
        app->navigate_home();
        dialogs::reset();
        dialogs::set_next_answer(dialogs::Answer::Ok);
        app->show_detail(c.id);
        // Being on this case's detail screen must match the expected outcome either way.
        EXPECT_EQ(current_key() == std::string("detail_") + c.id, c.opens);
        if (!c.opens) {
            EXPECT_EQ(dialogs::shown().last().text.toStdString(), "この案件を閲覧する権限がありません。");
        }
    }
}

// A second case hides the first case's screen but keeps it. Reopening the first case builds a new
// screen and schedules the old one for deferred deletion, while the other case's screen stays
// registered.
TEST_F(AppFixture, SameCaseReplacesItsDetailOtherCasesStayHidden) {
    auto id = site.add_user("legal", "pw", {Grant("legal", std::nullopt, true)});
    make_app();
    login(id);
    app->show_detail("KQ-A");
    // QPointer turns null once the screen is deleted, which is how the deletion is observed.
    QPointer<ui::Screen> first = app->screen("detail_KQ-A");
    app->show_detail("KQ-B");
    EXPECT_TRUE(first && first->isHidden());
    app->show_detail("KQ-A");
    // Runs the pending deleteLater calls, which would otherwise wait for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(app->screen("detail_KQ-B"), nullptr);
}

// Counts the times a widget is shown.
struct ShowCounter : QObject {
    // Show events seen on the watched widget.
    int shows = 0;
    // Counts and passes the event on; the base filter returns false, so the widget still gets it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return QObject::eventFilter(watched, event);
    }
};

// Reopening the shown case must not briefly show the home screen between the old and the new
// detail screen.
TEST_F(AppFixture, ReopeningTheShownCaseGoesStraightFromTheOldScreenToTheNew) {
    auto id = site.add_user("legal", "pw", {Grant("legal", std::nullopt, true)});
    make_app();
    // The window must be shown for child visibility and show events to be real.
    app->show();
    login(id);
    ui::Screen* home = app->current_screen();
    ASSERT_NE(home, nullptr);
    app->show_detail("KQ-A");
    QPointer<ui::Screen> first = app->current_screen();
    ASSERT_NE(first.data(), home);
    // Installed only after the first detail opens, so only shows during the reopen count.
    ShowCounter counter;
    home->installEventFilter(&counter);

    app->show_detail("KQ-A");  // as after a change made on the screen

    // The home stays down: the stack went from the old case screen to the new one.
    EXPECT_EQ(counter.shows, 0);
    EXPECT_TRUE(home->isHidden());
    ASSERT_NE(app->current_screen(), nullptr);
    EXPECT_NE(app->current_screen(), first.data());
    EXPECT_EQ(app->current_screen(), app->screen("detail_KQ-A"));
    EXPECT_TRUE(app->current_screen()->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    home->removeEventFilter(&counter);
}

TEST_F(AppFixture, RoleSwitcherListsGrantsAndMarksCurrent) {
    // Three grants, legal primary, give one button per UI role. The current role is disabled and
    // marked, and role_btn_admin is a further entry below the separator.
    auto id = site.add_user("multi", "pw", {Grant("legal", std::nullopt, true), Grant("approver"), Grant("system_admin")});
    make_app();
    login(id);
    app->show_role_select();
    QDialog* dlg = app->role_switch_dialog();
    ASSERT_NE(dlg, nullptr);
    auto* current = dlg->findChild<QPushButton*>("role_btn_legal_staff");
    ASSERT_NE(current, nullptr);
    EXPECT_FALSE(current->isEnabled());
    EXPECT_EQ(current->text().toStdString(), "法務担当者（現在）");
    EXPECT_NE(dlg->findChild<QPushButton*>("role_btn_admin"), nullptr);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "ロール切替");
    EXPECT_TRUE(dlg->isModal());
    EXPECT_EQ(dlg->width(), 300);

    // Layout: the prompt 16 below the top and 8 above the first button's 3; full-width
    // buttons 30 from each side, 3 above and below each; the separator 6 above and below;
    // the cancel button 10 above and below, at its own width.
    QApplication::processEvents();
    // processEvents beforehand lets the layout assign geometry, so positions are read after
    // layout.
    auto* prompt = dlg->findChild<QLabel*>("role_prompt");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text().toStdString(), "切替先ロールを選択してください:");
    EXPECT_EQ(prompt->font().pointSize(), 10);
    EXPECT_EQ(prompt->geometry().top(), 16);
    const std::vector<const char*> column = {"role_prompt",    "role_btn_legal_staff", "role_btn_approver",
                                             "role_btn_system_admin", "role_separator", "role_btn_admin",
                                             "role_btn_cancel"};
    // Each gap is the margin below the upper widget plus the margin above the lower one: prompt 8
    // + first button 3 = 11, last role button 3 + separator 6 = 9.
    const int gaps[] = {8 + 3, 3 + 3, 3 + 3, 3 + 6, 6 + 3, 3 + 10};
    for (std::size_t i = 0; i + 1 < column.size(); ++i) {
        SCOPED_TRACE(column[i + 1]);
        auto* above = dlg->findChild<QWidget*>(column[i]);
        auto* below = dlg->findChild<QWidget*>(column[i + 1]);
        ASSERT_TRUE(above && below);
        // QRect::bottom() is top + height − 1, so the extra − 1 leaves only the empty pixels
        // between the two widgets.
        EXPECT_EQ(below->geometry().top() - above->geometry().bottom() - 1, gaps[i]);
        // Cancel keeps its own width, so only the widgets above it are held to the 30-pixel sides:
        // right() = 300 − 30 − 1 = 269.
        if (i + 2 < column.size()) {
            EXPECT_EQ(below->geometry().left(), 30);
            EXPECT_EQ(below->geometry().right(), dlg->width() - 31);
        }
    }
    // Cancel must be narrower than the full button width of 300 − 60 = 240.
    EXPECT_LT(dlg->findChild<QWidget*>("role_btn_cancel")->width(), dlg->width() - 60);
    // Picking another role closes the switch and lands on that role's home.
    dlg->findChild<QPushButton*>("role_btn_approver")->click();
    EXPECT_EQ(current_key(), "home_approver");
}

TEST_F(AppFixture, NotSignedInRoleSwitcherWarns) {
    make_app();
    dialogs::set_next_answer(dialogs::Answer::Ok);
    app->show_legal_role_select();
    ASSERT_EQ(dialogs::shown().size(), 1);
    EXPECT_EQ(dialogs::shown()[0].title.toStdString(), "警告");
    EXPECT_EQ(dialogs::shown()[0].text.toStdString(), "ログインしていません。");
}

// The idle logout signs the user out before it says so: an unattended PC must
// not keep the case on screen, nor the session, until someone closes the box.
// A box the user left open is closed by the logout.
TEST_F(AppFixture, IdleTimeoutLogsOutBeforeTheBoxAndClosesWhatWasLeftOpen) {
    // One minute gives 60000 ms, and signing in arms the timer.
    auto id = site.add_user("idle", "pw", {Grant("legal", std::nullopt, true)});
    make_app(1);
    login(id);
    EXPECT_TRUE(app->idle_timer_active());
    EXPECT_EQ(app->idle_timeout_ms(), 60000);
    // A child box left open that the logout must reject and hide.
    auto* left_open = new QDialog(app.get());
    left_open->show();
    std::optional<bool> signed_in_at_box;
    std::string screen_at_box;
    // The handler sees the 自動ログアウト box and records the session and the screen at that moment. The
    // previous handler is put back afterwards.
    auto previous = dialogs::set_unexpected_handler([&](const QString& title, const QString&) {
        EXPECT_EQ(title.toStdString(), "自動ログアウト");
        signed_in_at_box = get_current_session().has_value();
        screen_at_box = current_key();
    });
    app->on_idle_timeout();
    dialogs::set_unexpected_handler(previous);
    EXPECT_EQ(signed_in_at_box, std::optional<bool>(false));
    EXPECT_EQ(screen_at_box, "login");
    EXPECT_FALSE(left_open->isVisible());
    EXPECT_EQ(left_open->result(), QDialog::Rejected);
    // Afterwards only the login screen is registered, the timer is off and exactly one logout is
    // audited.
    EXPECT_EQ(current_key(), "login");
    EXPECT_FALSE(get_current_session().has_value());
    EXPECT_FALSE(app->idle_timer_active());
    EXPECT_EQ(audit_count("logout"), 1);
    EXPECT_EQ(app->registered_keys(), std::vector<std::string>{"login"});
}

// Stopping the timer first shows that input alone re-arms it.
TEST_F(AppFixture, InputResetsTheIdleTimerAndZeroTimeoutNeverArms) {
    auto id = site.add_user("idle", "pw", {Grant("legal", std::nullopt, true)});
    make_app(1);
    login(id);
    app->stop_idle_timer();
    QTest::mouseMove(app.get(), QPoint(10, 10));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(app.get(), &key);
    EXPECT_TRUE(app->idle_timer_active());

    // 0 or less switches the logout off, however far below 0 (-40000 minutes
    // in milliseconds wraps round to a positive int when counted narrow).
    for (int minutes : {0, -1, -40000, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(minutes);
        make_app(minutes);
        login(id);
        QApplication::sendEvent(app.get(), &key);
        EXPECT_FALSE(app->idle_timer_active());
        EXPECT_EQ(app->idle_timeout_ms(), 0);
    }
}

}  // namespace
