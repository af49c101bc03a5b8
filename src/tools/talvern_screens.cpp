// talvern-screens OUTDIR [SCREEN ...]
//
// Renders screens of the program to OUTDIR/<screen>.png without a display, on
// a scratch site made from the shipped sample configuration. SCREEN is one of
// setup, login, password_change, password_change_forced, role_select, or a
// route name of the capture mode (talvern --list-routes). Without SCREEN the
// sign-in screens are rendered.
#include "core/auth.h"
#include "core/auth_migration.h"
#include "core/auth_repository.h"
#include "core/capture_mode.h"
#include "core/config.h"
#include "core/db.h"
#include "core/migrate_db.h"
#include "core/password.h"
#include "core/paths.h"
#include "ui/app.h"
#include "ui/capture_navigation.h"
#include "ui/render.h"
#include "ui/theme.h"

#include <QApplication>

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

bool render(const std::string& screen, const fs::path& out_dir, const fs::path& site) {
    fs::path dir = site / screen;
    AppConfig cfg = scratch_config(dir);
    auto shared = std::make_shared<const AppConfig>(cfg);
    bool capture = screen == "role_select" || talvern::capture::find_route(screen).has_value();
    if (screen != "setup" && !capture) {
        User admin = add_admin(cfg);
        if (screen.rfind("password_change", 0) == 0) set_current_session(build_session(cfg, admin));
    }
    ui::App app(shared, capture);
    app.resize(1100, 700);
    if (screen == "password_change") app.show_password_change(false);
    else if (screen == "password_change_forced") app.show_password_change(true);
    else if (capture && screen != "role_select" && !ui::navigate_route(app, screen)) return false;
    else if (screen != "setup" && screen != "login" && screen != "role_select" && !capture) return false;
    QString path = QString::fromStdString(paths::to_utf8(out_dir / (screen + ".png")));
    bool ok = ui::render_to_png(app, path);
    clear_current_session();
    if (ok) std::cout << path.toStdString() << "\n";
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc < 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::cerr << "使い方: talvern-screens OUTDIR [SCREEN ...]\n"
                     "  SCREEN: setup, login, password_change, password_change_forced, role_select,\n"
                     "          または talvern --list-routes の route 名（省略時はサインイン画面）\n";
        return argc < 2 ? 1 : 0;
    }
    ui::theme::apply_app_theme(qapp);
    fs::path out_dir = argv[1];
    std::vector<std::string> screens(argv + 2, argv + argc);
    if (screens.empty()) screens = {"setup", "login", "password_change_forced"};
    fs::path site = fs::temp_directory_path() / ("talvern_screens_" + std::to_string(QCoreApplication::applicationPid()));
    int failures = 0;
    for (const auto& s : screens) {
        try {
            if (!render(s, out_dir, site)) {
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
