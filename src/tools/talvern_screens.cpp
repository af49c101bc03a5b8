// talvern-screens OUTDIR [SCREEN ...]
//
// Renders screens of the program to OUTDIR/<screen>.png without a display, on
// a scratch site made from the shipped sample configuration. SCREEN is one of
// setup, login, password_change, password_change_forced, role_select, or a
// route name of the capture mode (talvern --list-routes). Without SCREEN the
// sign-in screens are rendered.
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

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace talvern;

namespace {

// demo: the capture mode's demo cases, which the routes' screens show.
AppConfig scratch_config(const fs::path& dir, bool demo = false) {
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
    if (demo) talvern::capture::seed_manual_db(cfg.db_path);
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

bool is_known(const std::string& screen) {
    return std::find(SIGN_IN_SCREENS.begin(), SIGN_IN_SCREENS.end(), screen) != SIGN_IN_SCREENS.end() ||
           talvern::capture::find_route(screen).has_value();
}

std::string known_screens() {
    std::string text;
    for (const auto& s : SIGN_IN_SCREENS) text += "  " + s + "\n";
    for (const auto& r : talvern::capture::list_routes()) text += "  " + r + "\n";
    return text;
}

// Builds the window on a scratch site of its own and brings up the screen.
// Null when the screen cannot be reached.
std::unique_ptr<ui::App> open_screen(const std::string& screen, const fs::path& site) {
    fs::path dir = site / screen;
    bool capture = screen == "role_select" || talvern::capture::find_route(screen).has_value();
    AppConfig cfg = scratch_config(dir, capture);
    auto shared = std::make_shared<const AppConfig>(cfg);
    if (screen != "setup" && !capture) {
        User admin = add_admin(cfg);
        if (screen.rfind("password_change", 0) == 0) set_current_session(build_session(cfg, admin));
    }
    auto app = std::make_unique<ui::App>(shared, capture);
    app->resize(1100, 700);
    if (screen == "password_change") app->show_password_change(false);
    else if (screen == "password_change_forced") app->show_password_change(true);
    else if (capture && screen != "role_select" && !ui::navigate_route(*app, screen)) return nullptr;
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
    bool ok = ui::render_to_png(*app, path);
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
    std::cout << ui::describe_widget_tree(*app).toStdString();
    app.reset();
    clear_current_session();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::cerr << "使い方: talvern-screens OUTDIR [SCREEN ...]\n"
                     "        talvern-screens --describe SCREEN\n"
                     "  SCREEN: setup, login, password_change, password_change_forced, role_select,\n"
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
    fs::path site = fs::temp_directory_path() / ("talvern_screens_" + std::to_string(QCoreApplication::applicationPid()));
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
