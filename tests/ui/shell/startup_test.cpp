#include "core/access/auth_repository.h"
#include "core/foundation/config.h"
#include "core/review/mirevo_client.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/startup.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;
using talvern::testing::write_file;
namespace dialogs = talvern::ui::dialogs;

namespace {

// A program folder, a resource folder and a working folder of our own, so the
// configuration search sees only what a case puts there.
struct StartupFixture : ::testing::Test {
    TempDir dir;
    fs::path old_cwd;
    void SetUp() override {
        for (const char* d : {"prog", "res", "cwd"}) fs::create_directories(dir / d);
        fs::copy_file(talvern::testing::schema_path(), dir / "res" / "schema.sql");
        paths::set_program_dir(dir / "prog");
        paths::set_resource_dir(dir / "res");
        old_cwd = fs::current_path();
        fs::current_path(dir / "cwd");
        clear_config_cache();
        MirevoClient::instance().unload();
        dialogs::reset();
        unsetenv("TALVERN_CAPTURE_DB");
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        paths::set_program_dir({});
        paths::set_resource_dir({});
        clear_config_cache();
        MirevoClient::instance().unload();
        dialogs::reset();
    }
    void write_config(const std::string& yaml) { write_file(dir / "prog" / CONFIG_FILE_NAME, yaml); }
    int start(std::function<bool(ui::App&)> on_window_ready = {}) {
        dialogs::set_next_answer(dialogs::Answer::Ok);
        ui::StartupHooks hooks;
        hooks.on_window_ready = on_window_ready ? on_window_ready : [](ui::App&) { return false; };
        return ui::run_startup("talvern", {}, hooks);
    }
    QString only_box_text() {
        EXPECT_EQ(dialogs::shown().size(), 1);
        if (dialogs::shown().isEmpty()) return {};
        EXPECT_EQ(dialogs::shown().first().title, QString::fromUtf8("エラー"));
        EXPECT_EQ(dialogs::shown().first().kind, dialogs::Kind::Error);
        return dialogs::shown().first().text;
    }
};

TEST_F(StartupFixture, MissingConfigurationShowsProblemLinesAndExitsOne) {
    LogCapture logs;
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(only_box_text().toStdString(),
              "設定エラー:\n"
              "  - storage_root_general が未設定です。\n"
              "  - storage_root_legal_only が未設定です。\n"
              "  - legal_users が空です。法務ユーザーを 1 名以上設定してください。\n"
              "  - contract_types が未設定です。8 類型を設定してください。");
    EXPECT_TRUE(logs.lines(LogLevel::Error).empty());
}

TEST_F(StartupFixture, OnlyEmptyContractTypesGivesTwoLines) {
    std::string yaml = talvern::testing::valid_config_yaml(dir.path());
    yaml = yaml.substr(0, yaml.find("contract_types:")) + "contract_types: {}\n";
    write_config(yaml);
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(only_box_text().toStdString(), "設定エラー:\n  - contract_types が未設定です。8 類型を設定してください。");
    EXPECT_FALSE(fs::exists(dir / "general")) << "roots are created only after validation";
}

TEST_F(StartupFixture, BrokenYamlIsALoadFailure) {
    write_config("storage_root_general: [unclosed\n");
    LogCapture logs;
    EXPECT_EQ(start(), 1);
    EXPECT_TRUE(only_box_text().startsWith(QString::fromUtf8("設定ファイルの読み込みに失敗しました。\n")));
    EXPECT_TRUE(logs.contains("[ERROR] main: 設定ファイル読み込みエラー"));
}

// A file saved in Shift_JIS still parses as YAML, but its labels would reach
// the screens, folder names and database garbled.
TEST_F(StartupFixture, AFileNotInUtf8IsALoadFailure) {
    std::string yaml = talvern::testing::valid_config_yaml(dir.path());
    yaml += "sensitivity_keywords: [\x94\xe9\x96\xa7]\n";  // 秘密 in Shift_JIS
    write_config(yaml);
    EXPECT_EQ(start(), 1);
    EXPECT_TRUE(only_box_text().startsWith(QString::fromUtf8("設定ファイルの読み込みに失敗しました。\n")));
    EXPECT_TRUE(only_box_text().contains(QString::fromUtf8("UTF-8 で保存されていません"))) << only_box_text().toStdString();
    EXPECT_FALSE(fs::exists(dir / "general")) << "nothing is created from such a file";
}

TEST_F(StartupFixture, BrokenSchemaScriptStopsAtDatabaseInitialisation) {
    write_config(talvern::testing::valid_config_yaml(dir.path()));
    write_file(dir / "res" / "schema.sql", "CREATE TABLE broken(;");
    LogCapture logs;
    EXPECT_EQ(start(), 1);
    EXPECT_TRUE(only_box_text().startsWith(QString::fromUtf8("データベースの初期化に失敗しました。\n")));
    EXPECT_TRUE(logs.contains("DB 初期化エラー"));
}

TEST_F(StartupFixture, SuccessfulStartOpensWindowAndSecondStartIsQuiet) {
    write_config(talvern::testing::valid_config_yaml(dir.path()));
    QString title;
    QSize size;
    {
        LogCapture logs;
        int rc = start({[&](ui::App& app) {
            title = app.windowTitle();
            size = app.size();
            return false;
        }});
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(dialogs::shown().isEmpty());
        EXPECT_EQ(title, QString::fromUtf8("法務依頼受付 – Mirevo"));
        EXPECT_EQ(size, QSize(1100, 700));
        EXPECT_TRUE(logs.contains("Mirevo 起動中…"));
        EXPECT_TRUE(logs.contains("UI 起動"));
        EXPECT_EQ(logs.count("Mirevo DB 初期化に失敗しました（Zelvix 連携は無効）: ", LogLevel::Warning), 1);
    }
    clear_config_cache();
    MirevoClient::instance().unload();
    LogCapture logs;
    EXPECT_EQ(start(), 0);
    auto warnings = logs.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u) << warnings.front();
    EXPECT_EQ(warnings[0].rfind("Mirevo DB 初期化に失敗しました（Zelvix 連携は無効）: ", 0), 0u);
}

// A demo database path left in the environment by a capture run is ignored
// by a normal start: the window works on the configured database.
TEST_F(StartupFixture, ALeftoverCaptureDatabaseIsIgnoredOutsideTheCaptureMode) {
    write_config(talvern::testing::valid_config_yaml(dir.path()));
    const std::string demo = paths::to_utf8(dir / "demo.db");
    setenv("TALVERN_CAPTURE_DB", demo.c_str(), 1);
    LogCapture logs;
    std::string used;
    EXPECT_EQ(start({[&](ui::App& app) {
                  used = app.cfg().resolved_db_path();
                  return false;
              }}),
              0);
    EXPECT_NE(used, demo);
    EXPECT_FALSE(used.empty());
    EXPECT_FALSE(fs::exists(dir / "demo.db"));
    EXPECT_EQ(std::getenv("TALVERN_CAPTURE_DB"), nullptr);
    EXPECT_TRUE(logs.contains("撮影モードではないため TALVERN_CAPTURE_DB を無視します: " + demo, LogLevel::Warning));
}

TEST_F(StartupFixture, ListRoutesReadsNoConfiguration) {
    ::testing::internal::CaptureStdout();
    int rc = ui::run_startup("talvern", {"--list-routes", "--capture-mode"});
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.rfind("Available routes:\n  approver_home\n", 0), 0u);
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(StartupFixture, AccessTablesComeUpAfterTheCaseMigrationsAndBeforeTheWindow) {
    write_config(talvern::testing::valid_config_yaml(dir.path()));
    LogCapture logs;
    EXPECT_EQ(start(), 0);
    auto msgs = logs.messages(LogLevel::Info);
    auto at = [&](const std::string& m) { return std::find(msgs.begin(), msgs.end(), m) - msgs.begin(); };
    EXPECT_LT(at("DB マイグレーション完了"), at("認証マイグレーション完了"));
    EXPECT_LT(at("認証マイグレーション完了"), at("UI 起動"));
    EXPECT_LT(at("UI 起動"), static_cast<long>(msgs.size()));
    EXPECT_EQ(RoleRepo::list_all(*load_config()).size(), 6u);
}

TEST_F(StartupFixture, AccessTableFailureShowsItsBoxAndExitsOne) {
    write_config(talvern::testing::valid_config_yaml(dir.path()));
    // A view where the role table belongs: the role seeding cannot write.
    write_file(dir / "res" / "schema.sql",
               talvern::testing::read_file(talvern::testing::schema_path()) +
                   "\nCREATE VIEW IF NOT EXISTS roles AS SELECT 1 AS id, 'x' AS role_code, 'x' AS role_name;\n");
    LogCapture logs;
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(only_box_text().toStdString(),
              "認証テーブルの初期化に失敗しました。\ncannot modify roles because it is a view");
    EXPECT_TRUE(logs.contains("[ERROR] main: 認証マイグレーションエラー"));
    EXPECT_FALSE(logs.contains("UI 起動"));
}

// A first-run check that cannot read the user table ends the start with its
// box: the setup never opens on a site whose users could not be read.
TEST_F(StartupFixture, FailedFirstRunCheckShowsTheStartupErrorInsteadOfSetup) {
    write_config(talvern::testing::valid_config_yaml(dir.path()));
    // A user table holding a user but without the active flag: the count of
    // active administrators cannot be read.
    write_file(dir / "res" / "schema.sql",
               talvern::testing::read_file(talvern::testing::schema_path()) +
                   "\nCREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY AUTOINCREMENT, login_id TEXT NOT NULL);"
                   "\nINSERT INTO users (login_id) SELECT 'admin' WHERE NOT EXISTS (SELECT 1 FROM users);\n");
    LogCapture logs;
    bool window_ready = false;
    EXPECT_EQ(start({[&](ui::App&) { return window_ready = true, false; }}), 1);
    EXPECT_FALSE(window_ready);
    EXPECT_EQ(only_box_text().toStdString(), "ユーザー情報の確認に失敗しました。\nno such column: u.is_active");
    EXPECT_TRUE(logs.contains("[ERROR] main: ユーザー情報の確認エラー"));
}

// The review engine beside the program: its database is made in the program
// folder, no warning is logged, and the engine answers from that database.
TEST_F(StartupFixture, EngineBesideTheProgramCreatesItsDatabase) {
    write_config(talvern::testing::valid_config_yaml(dir.path()));
    fs::copy_file(fs::path(TALVERN_BIN_DIR) / MirevoClient::library_file_name(),
                  dir / "prog" / MirevoClient::library_file_name());
    LogCapture logs;
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(fs::exists(dir / "prog" / "mirevo.db"));
    EXPECT_TRUE(logs.contains("Mirevo DB 初期化完了", LogLevel::Info));
    EXPECT_EQ(logs.count("Mirevo DB 初期化に失敗しました", LogLevel::Warning), 0);
    EXPECT_TRUE(MirevoClient::instance().call("get_latest_decision_memo", {{"case_id", "KQ-2026-000001"}}).is_null());
}

// A legal-only root inside the general one is said at start with both paths;
// the start goes on (a site may have chosen it knowingly).
TEST_F(StartupFixture, ALegalOnlyRootInsideTheGeneralOneIsAWarningAtStart) {
    std::string yaml = talvern::testing::valid_config_yaml(dir.path());
    const std::string legal = paths::to_utf8(dir / "legal_only"), inside = paths::to_utf8(dir / "general" / "sensitive");
    yaml.replace(yaml.find(legal), legal.size(), inside);
    write_config(yaml);
    LogCapture logs;
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(dialogs::shown().isEmpty());
    EXPECT_EQ(logs.count("storage_root_legal_only (" + inside + ") が storage_root_general (" +
                             paths::to_utf8(dir / "general") + ") と同じか、その中にあります。",
                         LogLevel::Warning),
              1);
}

}  // namespace
