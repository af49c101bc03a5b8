#include "core/auth_repository.h"
#include "core/config.h"
#include "core/mirevo_client.h"
#include "core/paths.h"
#include "support/test_support.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/startup.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;
using talvern::testing::write_file;
namespace dialogs = talvern::ui::dialogs;

namespace {

// The access tables come up in the start-up, after the case tables.
struct AuthStartup : ::testing::Test {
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
        write_file(dir / "prog" / CONFIG_FILE_NAME, talvern::testing::valid_config_yaml(dir.path()));
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        paths::set_program_dir({});
        paths::set_resource_dir({});
        clear_config_cache();
        MirevoClient::instance().unload();
        dialogs::reset();
    }
    int start() {
        dialogs::set_next_answer(dialogs::Answer::Ok);
        return ui::run_startup("talvern", {}, {[](ui::App&) { return false; }});
    }
};

TEST_F(AuthStartup, RunsAfterTheCaseMigrationsAndBeforeTheWindow) {
    LogCapture logs;
    EXPECT_EQ(start(), 0);
    auto msgs = logs.messages(LogLevel::Info);
    auto at = [&](const std::string& m) { return std::find(msgs.begin(), msgs.end(), m) - msgs.begin(); };
    EXPECT_LT(at("DB マイグレーション完了"), at("認証マイグレーション完了"));
    EXPECT_LT(at("認証マイグレーション完了"), at("UI 起動"));
    EXPECT_LT(at("UI 起動"), static_cast<long>(msgs.size()));
    EXPECT_EQ(RoleRepo::list_all(*load_config()).size(), 6u);
}

TEST_F(AuthStartup, FailureShowsItsBoxAndExitsOne) {
    // A view where the role table belongs: the role seeding cannot write.
    write_file(dir / "res" / "schema.sql",
               talvern::testing::read_file(talvern::testing::schema_path()) +
                   "\nCREATE VIEW IF NOT EXISTS roles AS SELECT 1 AS id, 'x' AS role_code, 'x' AS role_name;\n");
    LogCapture logs;
    EXPECT_EQ(start(), 1);
    ASSERT_EQ(dialogs::shown().size(), 1);
    EXPECT_EQ(dialogs::shown().first().kind, dialogs::Kind::Error);
    EXPECT_EQ(dialogs::shown().first().text.toStdString(),
              "認証テーブルの初期化に失敗しました。\ncannot modify roles because it is a view");
    EXPECT_TRUE(logs.contains("[ERROR] main: 認証マイグレーションエラー"));
    EXPECT_FALSE(logs.contains("UI 起動"));
}

}  // namespace
