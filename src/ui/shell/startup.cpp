#include "ui/shell/startup.h"

#include "core/access/auth_migration.h"
#include "core/capture/capture_mode.h"
#include "core/foundation/cli_options.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/services/folder_manager.h"
#include "core/foundation/log.h"
#include "core/foundation/migrate_db.h"
#include "core/review/mirevo_client.h"
#include "core/foundation/paths.h"
#include "core/foundation/strings.h"
#include "ui/shell/app.h"
#include "ui/capture/capture_navigation.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <iostream>
#include <memory>

namespace fs = std::filesystem;

namespace talvern::ui {

namespace {
const Logger log_main("main");

// Start-up boxes appear before any main window exists: they belong to a
// hidden top-level window that is destroyed before the exit.
int fail_with_box(const std::string& text) {
    auto owner = std::make_unique<QWidget>();
    owner->setObjectName("StartupBoxOwner");
    dialogs::show_error(owner.get(), QString::fromUtf8(S::ERR_TITLE), QString::fromStdString(text));
    owner.reset();
    return 1;
}

// The capture mode's demo folder: this run's own, taken away on every way
// out of the start-up, unless the window is left to the caller.
struct CaptureFolder {
    fs::path dir;
    bool keep = false;
    ~CaptureFolder() {
        if (dir.empty() || keep) return;
        // Its database's idle connection is closed first: Windows deletes no
        // file that is still open.
        release_wal_keeper(paths::to_utf8(dir / "manual_capture.db"));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void bring_up_engine(const fs::path& db_path) {
    try {
        MirevoClient& engine = MirevoClient::instance();
        if (!engine.load())
            throw EngineUnavailable("Mirevo エンジンが見つかりません（" + MirevoClient::library_file_name() + "）");
        nlohmann::json args = {{"db_path", paths::to_utf8(db_path)}};
        engine.call("init_db", args);
        engine.call("migrate_db", args);
        log_main.info("Mirevo DB 初期化完了");
    } catch (const std::exception& e) {
        log_main.warning("Mirevo DB 初期化に失敗しました（Zelvix 連携は無効）: %s", e.what());
    }
}
}  // namespace

int run_startup(const std::string& prog, const std::vector<std::string>& args, const StartupHooks& hooks) {
    logging::setup();

    CliParseResult parsed = parse_cli(prog, args);
    if (parsed.exit_code >= 0) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.exit_code;
    }
    const CliOptions& opt = parsed.options;

    if (opt.list_routes) {
        std::cout << "Available routes:\n";
        for (const auto& name : capture::list_routes()) std::cout << "  " << name << "\n";
        std::cout.flush();
        return 0;
    }

    log_main.info("Mirevo 起動中…");

    CaptureFolder capture_folder;
    const fs::path& capture_dir = capture_folder.dir;
    if (!opt.capture_mode)
        if (auto leftover = drop_capture_db_setting())
            log_main.warning("撮影モードではないため TALVERN_CAPTURE_DB を無視します: %s", leftover->c_str());
    if (opt.capture_mode) {
        // The capture mode works on a fresh demo database in the temporary
        // folder; the configuration resolves the database path from
        // TALVERN_CAPTURE_DB first, so the shared database is never touched.
        // The folder is new and this run's own: a fixed name there could be
        // prepared by another user of the PC, or shared by two runs.
        try {
            capture_folder.dir = paths::make_unique_temp_dir("talvern_manual_capture_");
            std::string db_path = paths::to_utf8(capture_dir / "manual_capture.db");
            capture::seed_manual_db(db_path);
#ifdef _WIN32
            const bool set = _putenv_s("TALVERN_CAPTURE_DB", db_path.c_str()) == 0;
#else
            const bool set = setenv("TALVERN_CAPTURE_DB", db_path.c_str(), 1) == 0;
#endif
            if (!set) throw std::runtime_error("TALVERN_CAPTURE_DB を設定できません");
            log_main.info("[CAPTURE] Demo DB: %s", db_path.c_str());
        } catch (const std::exception& e) {
            log_main.exception(e, "撮影用デモ DB の生成エラー");
            return fail_with_box(std::string("撮影用デモ DB の生成に失敗しました。\n") + e.what());
        }
    }

    ConfigPtr cfg;
    try {
        cfg = load_config();
    } catch (const ConfigError& e) {
        std::string detail;
        for (const auto& p : e.problems()) detail += (detail.empty() ? "" : "\n") + std::string("  - ") + p;
        return fail_with_box(fill(S::ERR_CONFIG, {{"detail", detail}}));
    } catch (const std::exception& e) {
        log_main.exception(e, "設定ファイル読み込みエラー");
        return fail_with_box(std::string("設定ファイルの読み込みに失敗しました。\n") + e.what());
    }

    // Accepted, because a site may have chosen it knowingly, but said at every start.
    for (const auto& w : storage_root_warnings(*cfg)) log_main.warning("%s", w.c_str());

    try {
        init_db(*cfg);
    } catch (const std::exception& e) {
        log_main.exception(e, "DB 初期化エラー");
        return fail_with_box(std::string("データベースの初期化に失敗しました。\n") + e.what());
    }
    try {
        run_migration(*cfg);
    } catch (const std::exception& e) {
        log_main.exception(e, "DB マイグレーションエラー");
        return fail_with_box(std::string("データベースのマイグレーションに失敗しました。\n") + e.what());
    }
    try {
        run_auth_migration(*cfg);
    } catch (const std::exception& e) {
        log_main.exception(e, "認証マイグレーションエラー");
        return fail_with_box(std::string("認証テーブルの初期化に失敗しました。\n") + e.what());
    }

    // The capture mode's clicks write engine records for its demo cases: they
    // go to an engine file of the run's own, beside its demo database.
    bring_up_engine((capture_dir.empty() ? paths::program_dir() : capture_dir) / "mirevo.db");

    // Case folders open through the one shell seam (core has no desktop access).
    set_folder_opener([](const std::string& p) { return dialogs::open_path(QString::fromStdString(p)); });

    log_main.info("UI 起動");
    if (auto* qapp = qobject_cast<QApplication*>(QCoreApplication::instance())) theme::apply_app_theme(*qapp);
    // The window decides between setup and login from the user table; when
    // that read fails, the start ends here rather than guessing.
    std::unique_ptr<App> window;
    try {
        window = std::make_unique<App>(cfg, opt.capture_mode);
    } catch (const std::exception& e) {
        log_main.exception(e, "ユーザー情報の確認エラー");
        return fail_with_box(std::string("ユーザー情報の確認に失敗しました。\n") + e.what());
    }
    App& app = *window;
    app.show();
    if (opt.capture_mode) {
        configure_capture_mode(app);
        if (hooks.before_route) hooks.before_route(app);
        const std::string route = opt.manual_shot;
        if (!route.empty()) {
            QApplication::processEvents();
            const bool reached = navigate_route(app, route);
            if (!reached) log_main.error("Route '%s' への遷移に失敗しました", route.c_str());
            log_main.info("[CAPTURE] Route '%s' ready - waiting for capture", route.c_str());
            if (hooks.after_route) hooks.after_route(app, reached);
        }
    }
    if (hooks.on_window_ready && !hooks.on_window_ready(app)) {
        capture_folder.keep = true;  // the caller drives the window on the demo database
        return 0;
    }
    QApplication::exec();
    log_main.info("Mirevo 終了");
    return 0;
}

}  // namespace talvern::ui
