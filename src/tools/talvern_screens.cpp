// talvern-screens OUTDIR [SCREEN ...]
//
// Renders screens of the program to OUTDIR/<screen>.png without a display, on
// a scratch site made from the shipped sample configuration. SCREEN is one of
// setup, login, password_change, password_change_forced, role_select, admin
// (the administration screen with demo users; admin_departments, admin_route
// and admin_audit show its other tabs), or a route name of the capture mode
// (talvern --list-routes). Without SCREEN the sign-in screens are rendered.
//
// talvern-screens --describe SCREEN
//
// Prints the visible widget tree of the rendered screen instead (what a person
// reads there), for checking a screen without a display. An unknown screen
// exits 1 with the list of known ones.
#include "core/access/auth.h"
#include "core/access/auth_migration.h"
#include "core/access/auth_repository.h"
#include "core/capture/capture_mode.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/access/password.h"
#include "core/foundation/paths.h"
#include "ui/shell/app.h"
#include "ui/capture/capture_navigation.h"
#include "ui/shell/describe.h"
#include "ui/shell/render.h"
#include "ui/shell/theme.h"
#include "tools/audit_screens_demo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace talvern;

namespace {

AppConfig scratch_config(const fs::path& dir) {
    std::ifstream in(paths::resource_dir() / CONFIG_FILE_NAME, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    AppConfig cfg = parse_config_text(text.str());
    cfg.storage_root_general = paths::to_utf8(dir / "cases");
    cfg.storage_root_legal_only = paths::to_utf8(dir / "legal_only");
    cfg.db_path = paths::to_utf8(dir / "talvern.db");
    cfg.company_name = "サンプル株式会社";
    fs::create_directories(cfg.storage_root_general);
    fs::create_directories(cfg.storage_root_legal_only);
    init_db(cfg);
    run_migration(cfg);
    run_auth_migration(cfg);
    return cfg;
}

User add_admin(const AppConfig& cfg) {
    User u;
    u.login_id = "admin";
    u.display_name = "管理者";
    auto hashed = hash_password("sample-password");
    u.password_hash = hashed.hash;
    u.password_salt = hashed.salt;
    u.force_password_change = true;
    with_retry(cfg, [&](Connection& c) {
        u.id = UserRepo::insert(c, u);
        UserRoleRepo::grant(c, u.id, RoleRepo::get_by_code(cfg, RoleCode::SYSTEM_ADMIN)->id, std::nullopt, true);
    });
    return u;
}

const std::vector<std::string> SIGN_IN_SCREENS = {"setup", "login", "password_change", "password_change_forced",
                                                  "role_select"};

// The administration screen, signed in as the administrator, one name per tab.
const std::vector<std::string> ADMIN_SCREENS = {"admin", "admin_departments", "admin_route", "admin_audit"};

int admin_tab_of(const std::string& screen) {
    auto it = std::find(ADMIN_SCREENS.begin(), ADMIN_SCREENS.end(), screen);
    return it == ADMIN_SCREENS.end() ? -1 : static_cast<int>(it - ADMIN_SCREENS.begin());
}

// Departments, users with grants and a few sign-ins, so that every tab of the
// administration screen has something to show.
void seed_admin_demo(const AppConfig& cfg, const User& admin) {
    auto role = [&](const std::string& code) { return RoleRepo::get_by_code(cfg, code)->id; };
    auto hashed = hash_password("sample-password");
    with_retry(cfg, [&](Connection& c) {
        std::vector<std::int64_t> depts;
        for (auto [code, name] : {std::pair{"sales", "営業部"}, {"legal", "法務部"}, {"planning", "経営企画部"}})
            depts.push_back(DepartmentRepo::insert(c, Department{0, code, name, true, {}, {}}));
        AuthAuditRepo::log(c, admin.id, AuthEvent::SETUP_COMPLETED,
                           {{"company", "サンプル株式会社"}, {"departments", {"営業部", "法務部", "経営企画部"}},
                            {"created_departments", {"営業部", "法務部", "経営企画部"}}});
        struct Demo {
            const char* login;
            const char* name;
            const char* title;
            std::vector<std::pair<std::string, std::optional<std::int64_t>>> grants;
        };
        const Demo demos[] = {
            {"sato", "佐藤 花子", "課長", {{RoleCode::REQUESTER, depts[0]}}},
            {"suzuki", "鈴木 一郎", "", {{RoleCode::LEGAL, depts[1]}, {RoleCode::AUDITOR, depts[1]}}},
            {"tanaka", "田中 次郎", "部長", {{RoleCode::LEGAL_MANAGER, depts[1]}}},
            {"yamada", "山田 太郎", "取締役", {{RoleCode::APPROVER, std::nullopt}}},
        };
        for (const auto& d : demos) {
            User u;
            u.login_id = d.login;
            u.display_name = d.name;
            u.job_title = d.title;
            u.password_hash = hashed.hash;
            u.password_salt = hashed.salt;
            std::int64_t id = UserRepo::insert(c, u);
            bool primary = true;
            for (const auto& [code, dept] : d.grants) {
                UserRoleRepo::grant(c, id, role(code), dept, primary);
                primary = false;
            }
            AuthAuditRepo::log(c, admin.id, AuthEvent::USER_CREATED, {{"target_user_id", id}, {"login_id", d.login}});
        }
        UserRoleRepo::grant(c, admin.id, role(RoleCode::LEGAL_MANAGER), depts[1]);
        UserRepo::record_login_success(c, admin.id);
        AuthAuditRepo::log(c, admin.id, AuthEvent::LOGIN_SUCCESS,
                           {{"login_id", "admin"}, {"roles", {"system_admin", "legal_manager"}}});
    });
}

bool is_known(const std::string& screen) {
    return std::find(SIGN_IN_SCREENS.begin(), SIGN_IN_SCREENS.end(), screen) != SIGN_IN_SCREENS.end() ||
           admin_tab_of(screen) >= 0 || talvern::capture::find_route(screen).has_value() ||
           tools::is_audit_screen(screen);
}

std::string known_screens() {
    std::string text;
    for (const auto& s : SIGN_IN_SCREENS) text += "  " + s + "\n";
    for (const auto& s : ADMIN_SCREENS) text += "  " + s + "\n";
    for (const auto& r : talvern::capture::list_routes()) text += "  " + r + "\n";
    text += std::string("  ") + tools::AUTH_LOG_SCREEN + "\n";
    return text;
}

// A route may answer with a box instead of a screen (the role switcher, or
// the settings with nobody signed in). Its text goes to the error output and
// the box is closed, so the tool never waits for a click; the picture then
// shows the window the box stood over.
void close_boxes_as_they_come(QObject* owner) {
    auto* timer = new QTimer(owner);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [] {
        ui::close_modal_boxes([](QWidget* box) {
            if (auto* message = qobject_cast<QMessageBox*>(box)) std::cerr << message->text().toStdString() << "\n";
        });
    });
    timer->start();
}

// Builds the window on a scratch site of its own and brings up the screen.
// Null when the screen cannot be reached.
std::unique_ptr<ui::App> open_screen(const std::string& screen, const fs::path& site) {
    fs::path dir = site / screen;
    AppConfig cfg = scratch_config(dir);
    auto shared = std::make_shared<const AppConfig>(cfg);
    bool capture = screen == "role_select" || talvern::capture::find_route(screen).has_value();
    bool audit_log = screen == tools::AUTH_LOG_SCREEN;
    if (tools::is_audit_screen(screen)) {
        tools::seed_audit_demo(cfg, dir);
    } else if (capture && screen != "role_select") {
        // A route shows the capture mode's demo cases, as the program does.
        talvern::capture::seed_manual_db(cfg.db_path);
        run_migration(cfg);
        run_auth_migration(cfg);
    }
    capture = capture || audit_log;
    if (screen != "setup" && !capture) {
        User admin = add_admin(cfg);
        if (screen.rfind("password_change", 0) == 0) set_current_session(build_session(cfg, admin));
    }
    auto app = std::make_unique<ui::App>(shared, capture);
    close_boxes_as_they_come(app.get());
    app->resize(1100, 700);
    if (tools::is_audit_screen(screen)) app->resize(1280, 960);  // room for both panes of the auditor home
    if (int tab = admin_tab_of(screen); tab >= 0) {
        User admin = *UserRepo::get_by_login_id(cfg, "admin");
        seed_admin_demo(cfg, admin);
        app->after_login(build_session(cfg, admin));
        app->set_role_and_navigate("system_admin");
        auto* tabs = app->current_screen() ? app->current_screen()->findChild<QTabWidget*>("admin_tabs") : nullptr;
        if (!tabs) return nullptr;
        tabs->setCurrentIndex(tab);
        return app;
    }
    if (screen == "password_change") {
        // The change a signed-in user asks for (before sign-in only the forced one opens).
        app->after_login(build_session(cfg, *UserRepo::get_by_login_id(cfg, "admin")));
        app->show_password_change(false);
    }
    else if (screen == "password_change_forced") app->show_password_change(true);
    else if (audit_log && !tools::open_auth_log_screen(*app)) return nullptr;
    else if (!audit_log && capture && screen != "role_select" && !ui::navigate_route(*app, screen)) return nullptr;
    else if (screen != "setup" && screen != "login" && screen != "role_select" && !capture) return nullptr;
    // A route that brings a notebook tab to the front does so a moment
    // after it opens; the picture waits for it.
    if (auto route = talvern::capture::find_route(screen); route && route->select_tab >= 0) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 400) QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return app;
}

bool render(const std::string& screen, const fs::path& out_dir, const fs::path& site) {
    auto app = open_screen(screen, site);
    if (!app) return false;
    QString path = QString::fromStdString(paths::to_utf8(out_dir / (screen + ".png")));
    bool ok = ui::render_to_png(tools::screen_target(*app, screen), path);
    app.reset();
    clear_current_session();
    if (ok) std::cout << path.toStdString() << "\n";
    return ok;
}

bool describe(const std::string& screen, const fs::path& site) {
    auto app = open_screen(screen, site);
    if (!app) return false;
    app->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    std::cout << ui::describe_widget_tree(tools::screen_target(*app, screen)).toStdString();
    app.reset();
    clear_current_session();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    // The scratch site's database, never one a capture run left named in the
    // environment (the demo seeding of some screens replaces its database).
    if (auto leftover = drop_capture_db_setting()) std::cerr << "TALVERN_CAPTURE_DB を無視します: " << *leftover << "\n";
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::cerr << "使い方: talvern-screens OUTDIR [SCREEN ...]\n"
                     "        talvern-screens --describe SCREEN\n"
                     "  SCREEN: setup, login, password_change, password_change_forced, role_select,\n"
                     "          admin, admin_departments, admin_route, admin_audit,\n"
                     "          または talvern --list-routes の route 名（省略時はサインイン画面）\n"
                     "  --describe: 画面に見えるウィジェットの木を文字で出力します\n";
        return args.empty() ? 1 : 0;
    }
    ui::theme::apply_app_theme(qapp);
    bool describing = args[0] == "--describe";
    std::vector<std::string> screens(args.begin() + 1, args.end());
    if (describing && screens.size() != 1) {
        std::cerr << "使い方: talvern-screens --describe SCREEN\n";
        return 1;
    }
    if (!describing && screens.empty()) screens = {"setup", "login", "password_change_forced"};
    for (const auto& s : screens) {
        if (!is_known(s)) {
            std::cerr << "不明な画面です: " << s << "\n使える画面:\n" << known_screens();
            return 1;
        }
    }
    fs::path out_dir = args[0];
    // A folder of this run's own: it is removed whole at the end.
    const fs::path site = paths::make_unique_temp_dir("talvern_screens_");
    int failures = 0;
    for (const auto& s : screens) {
        try {
            if (!(describing ? describe(s, site) : render(s, out_dir, site))) {
                std::cerr << "描画できません: " << s << "\n";
                ++failures;
            }
        } catch (const std::exception& e) {
            std::cerr << "描画できません: " << s << " (" << e.what() << ")\n";
            ++failures;
        }
    }
    std::error_code ec;
    fs::remove_all(site, ec);
    return failures ? 1 : 0;
}
