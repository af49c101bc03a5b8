// Start-up in capture mode: the demo database replaces the configured one;
// the manual's pictures taken on it.
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/review/mirevo_client.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"
#include "ui/capture/manual_shot.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;
namespace dialogs = talvern::ui::dialogs;

namespace {

struct CaptureStartup : ::testing::Test {
    TempDir dir;
    std::string old_tmpdir;
    void SetUp() override {
        if (const char* t = std::getenv("TMPDIR")) old_tmpdir = t;
        // The demo database goes to the temporary folder; point it at ours.
        fs::create_directories(dir / "tmp");
        setenv("TMPDIR", paths::to_utf8(dir / "tmp").c_str(), 1);
        fs::create_directories(dir / "res");
        fs::copy_file(talvern::testing::schema_path(), dir / "res" / "schema.sql");
        paths::set_program_dir(dir / "res");
        paths::set_resource_dir(dir / "res");
        talvern::testing::write_file(dir / "res" / CONFIG_FILE_NAME, talvern::testing::valid_config_yaml(dir.path()));
        clear_config_cache();
        MirevoClient::instance().unload();
        dialogs::reset();
        unsetenv("TALVERN_CAPTURE_DB");
    }
    void TearDown() override {
        if (old_tmpdir.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", old_tmpdir.c_str(), 1);
        unsetenv("TALVERN_CAPTURE_DB");
        paths::set_program_dir({});
        paths::set_resource_dir({});
        clear_config_cache();
        MirevoClient::instance().unload();
        dialogs::reset();
    }
    // What the runs left in the temporary folder, and files there still
    // open (which Windows would not have deleted).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir / "tmp")) out.push_back(paths::to_utf8(e.path().filename()));
        for (const auto& open : talvern::testing::open_files_containing(paths::to_utf8(dir / "tmp")))
            out.push_back("open: " + open);
        return out;
    }
    int start() {
        dialogs::set_next_answer(dialogs::Answer::Ok);
        ui::StartupHooks hooks;
        hooks.on_window_ready = [](ui::App&) { return false; };
        return ui::run_startup("talvern", {"--capture-mode"}, hooks);
    }
};

TEST_F(CaptureStartup, SeedsTheDemoDatabaseAndPointsEveryConnectionAtIt) {
    LogCapture logs;
    ASSERT_EQ(start(), 0);
    const char* env = std::getenv("TALVERN_CAPTURE_DB");
    ASSERT_NE(env, nullptr);
    const std::string demo = env;
    // A folder of this run's own in the temporary folder, never a fixed name.
    const fs::path demo_dir = paths::from_utf8(demo).parent_path();
    EXPECT_EQ(demo_dir.parent_path(), dir / "tmp");
    EXPECT_EQ(paths::to_utf8(demo_dir.filename()).rfind("talvern_manual_capture_", 0), 0u);
    EXPECT_EQ(paths::from_utf8(demo).filename(), "manual_capture.db");
    EXPECT_TRUE(logs.contains("[CAPTURE] Demo DB: " + demo));

    ConfigPtr cfg = load_config();
    EXPECT_EQ(cfg->resolved_db_path(), demo);
    EXPECT_EQ(readonly(*cfg, [](Connection& c) { return c.query_int("SELECT COUNT(*) FROM requests"); }), 8);
    EXPECT_FALSE(fs::exists(dir / "general" / "talvern.db")) << "the shared database stays untouched";
}

// What is clicked while capturing writes engine records for the demo cases:
// never into the engine file beside the program, which holds the real ones.
TEST_F(CaptureStartup, TheEngineWorksOnAFileOfTheRunsOwn) {
    fs::copy_file(fs::path(TALVERN_BIN_DIR) / MirevoClient::library_file_name(),
                  dir / "res" / MirevoClient::library_file_name());
    LogCapture logs;
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(logs.contains("Mirevo DB 初期化完了"));
    EXPECT_FALSE(fs::exists(dir / "res" / "mirevo.db"));
}

TEST_F(CaptureStartup, AFolderPreparedUnderTheOldFixedNameIsNotUsed) {
    // Another user of the PC could have made it, with a database of their own.
    fs::create_directories(dir / "tmp" / "talvern_manual_capture");
    talvern::testing::write_file(dir / "tmp" / "talvern_manual_capture" / "manual_capture.db", "prepared");
    ASSERT_EQ(start(), 0);
    EXPECT_NE(paths::from_utf8(std::getenv("TALVERN_CAPTURE_DB")).parent_path(), dir / "tmp" / "talvern_manual_capture");
    EXPECT_EQ(talvern::testing::read_file(dir / "tmp" / "talvern_manual_capture" / "manual_capture.db"), "prepared");
}

TEST_F(CaptureStartup, SeedingFailureEndsWithABoxNotACrash) {
    fs::remove(dir / "res" / "schema.sql");
    LogCapture logs;
    EXPECT_EQ(start(), 1);
    ASSERT_EQ(dialogs::shown().size(), 1);
    EXPECT_TRUE(dialogs::shown().first().text.startsWith(QString::fromUtf8("撮影用デモ DB の生成に失敗しました。\n")));
    EXPECT_EQ(std::getenv("TALVERN_CAPTURE_DB"), nullptr);
}

// One picture of the user manual, as scripts/manual.sh takes it for every
// route: whatever happens, the run ends by itself, says whether the picture
// was written, and leaves no demo folder behind.
TEST_F(CaptureStartup, WritesTheRoutesPictureAndTakesItsDemoFolderAway) {
    // A screen of its own, and a route that answers with a box over the
    // window (nobody is signed in to switch roles).
    for (const char* route : {"legal_home", "legal_role_select"}) {
        const fs::path out = dir / (std::string(route) + ".png");
        EXPECT_EQ(ui::run_manual_shot(route, paths::to_utf8(out)), 0) << route;
        ASSERT_TRUE(fs::exists(out)) << route;
        EXPECT_GT(fs::file_size(out), 1000u) << route;
        EXPECT_TRUE(leftovers().empty()) << route << ": " << (leftovers().empty() ? "" : leftovers().front());
        unsetenv("TALVERN_CAPTURE_DB");
        clear_config_cache();
    }
}

// Neither a start that fails (its message is written out instead of a box
// nobody would close, which held the run for good) nor a route that is not
// reached (the home shown instead is not the route's picture) writes one.
TEST_F(CaptureStartup, ARunWithoutItsPictureEndsWithOneAndSaysWhy) {
    struct Case {
        const char* what;
        const char* route;
        const char* said;
        bool without_schema;
    };
    const Case cases[] = {
        {"route not reached", "no_such_route", "no_such_route", false},
        {"start failed", "legal_home", "撮影用デモ DB の生成に失敗しました。", true},
    };
    for (const auto& c : cases) {
        if (c.without_schema) fs::remove(dir / "res" / "schema.sql");
        const fs::path out = dir / "picture.png";
        talvern::testing::write_file(out, "a picture of an earlier run");
        ::testing::internal::CaptureStderr();
        const int code = ui::run_manual_shot(c.route, paths::to_utf8(out));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_NE(err.find(c.said), std::string::npos) << c.what << ": " << err;
        EXPECT_FALSE(fs::exists(out)) << c.what;
        EXPECT_TRUE(leftovers().empty()) << c.what;
        unsetenv("TALVERN_CAPTURE_DB");
        clear_config_cache();
    }
}

}  // namespace
