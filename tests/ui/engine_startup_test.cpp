// Start-up with the review engine beside the program: its database is made in
// the program folder and no warning is logged; removing the library leaves a
// working start with the one warning.
#include "core/config.h"
#include "core/mirevo_client.h"
#include "core/mirevo_engine.h"
#include "core/paths.h"
#include "support/test_support.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/startup.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;
namespace dialogs = talvern::ui::dialogs;

namespace {

// Each test gets its own program, resource and working folders under a temporary directory, with
// the schema copied into the resource folder and a valid config written beside the program. The
// working directory is moved to the separate cwd folder, so the tests can tell a database made in
// the program folder from one made in the working directory. The config cache, the engine client
// and the recorded dialogs are cleared so nothing carries over from an earlier test.
struct EngineStartup : ::testing::Test {
    TempDir dir;
    fs::path old_cwd;
    void SetUp() override {
        for (const char* d : {"prog", "res", "cwd"}) fs::create_directories(dir / d);
        fs::copy_file(talvern::testing::schema_path(), dir / "res" / "schema.sql");
        talvern::testing::write_file(dir / "prog" / CONFIG_FILE_NAME, talvern::testing::valid_config_yaml(dir.path()));
        paths::set_program_dir(dir / "prog");
        paths::set_resource_dir(dir / "res");
        old_cwd = fs::current_path();
        fs::current_path(dir / "cwd");
        clear_config_cache();
        MirevoClient::instance().unload();
        dialogs::reset();
    }
    // Undoes every global change made in SetUp, so later tests see neither this temporary folder
    // as program or resource folder nor a loaded engine.
    void TearDown() override {
        fs::current_path(old_cwd);
        paths::set_program_dir({});
        paths::set_resource_dir({});
        clear_config_cache();
        MirevoClient::instance().unload();
        dialogs::reset();
    }
    // Runs the whole start-up with an empty argument list and one callback that returns false;
    // both tests expect exit code 0 from it.
    int start() {
        return ui::run_startup("talvern", {}, {[](ui::App&) { return false; }});
    }
};

TEST_F(EngineStartup, LibraryBesideTheProgramCreatesItsDatabase) {
    // Copying the built library into the program folder is the only difference from the test
    // without the engine.
    fs::copy_file(fs::path(TALVERN_BIN_DIR) / MirevoClient::library_file_name(),
                  dir / "prog" / MirevoClient::library_file_name());
    LogCapture logs;
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(fs::exists(dir / "prog" / "mirevo.db"));
    EXPECT_TRUE(logs.contains("Mirevo DB 初期化完了", LogLevel::Info));
    EXPECT_EQ(logs.count("Mirevo DB 初期化に失敗しました", LogLevel::Warning), 0);
    EXPECT_TRUE(mirevo::available());
    // The engine answers from the database the start-up gave it.
    mirevo::CaseCopy c;
    c.case_id = "KQ-2026-000001";
    // Receiving a case only succeeds if the engine has the database that start-up opened.
    EXPECT_TRUE(mirevo::receive_talvern_case_auto(c));
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(EngineStartup, WithoutTheLibraryTheStartGoesOnWithOneWarning) {
    LogCapture logs;
    EXPECT_EQ(start(), 0);
    EXPECT_FALSE(fs::exists(dir / "prog" / "mirevo.db"));
    // Counted rather than just looked for, so a second logged failure also fails the test.
    EXPECT_EQ(logs.count("Mirevo DB 初期化に失敗しました（Zelvix 連携は無効）: ", LogLevel::Warning), 1);
    // Without the engine, asking for a memo gives an empty result rather than an error.
    EXPECT_FALSE(mirevo::get_latest_decision_memo("KQ-2026-000001"));
}

}  // namespace
