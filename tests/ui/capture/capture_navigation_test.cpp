/*
 * Tests the capture-mode helpers that drive a live App for screenshots: fixing the window size,
 * reaching named routes without a sign-in, grabbing the window into a PNG, picking a notebook tab,
 * and cropping a saved image by edge ratios. Each fixture test gets a fresh App built from an
 * AuthSite configuration. The dialog stub is cleared before and after each test, so queued answers
 * and recorded boxes stay within one test. Results are read back through the current screen's
 * object name, the status bar text, the files written and the capture lines gathered by
 * LogCapture.
 */
#include "core/access/auth_test_fixture.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"
#include "ui/shell/app.h"
#include "ui/capture/capture_navigation.h"
#include "ui/shell/dialogs.h"

#include <QImage>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace talvern;
namespace fs = std::filesystem;
using talvern::testing::AuthSite;
using talvern::testing::LogCapture;
namespace dialogs = talvern::ui::dialogs;
namespace cap = talvern::ui;

namespace {

// The site is declared before the App, so its configuration exists while the App is built.
// TearDown drops the App explicitly before the stub is reset.
struct CaptureFixture : ::testing::Test {
    AuthSite site;
    std::unique_ptr<ui::App> app;
    void SetUp() override {
        // Clears queued answers and the shown-box list before the App exists, so dialogs::shown()
        // later holds only this test's boxes.
        dialogs::reset();
        // The App gets a shared const copy of the site's configuration; the site itself stays
        // alive as a fixture member.
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), true);
    }
    void TearDown() override {
        // The App is destroyed first, so anything it records while closing is wiped by the reset
        // that follows.
        app.reset();
        dialogs::reset();
    }
    // Gives the object name of the current screen, or an empty string when none is shown. Tests
    // compare it with screen keys such as role_select.
    std::string current_key() const { return app->current_screen() ? app->current_screen()->objectName().toStdString() : ""; }
};

TEST_F(CaptureFixture, WindowIsFixedForScreenshots) {
    // A fresh App opens on role_select before capture mode changes anything.
    EXPECT_EQ(current_key(), "role_select");
    LogCapture logs;
    // Only the width is given. The expected 1024x800 size shows the height stays at 800, and equal
    // minimum and maximum sizes mean the window can no longer be resized.
    cap::configure_capture_mode(*app, {{"width", 1024}});
    EXPECT_EQ(app->size(), QSize(1024, 800));
    EXPECT_EQ(app->minimumSize(), app->maximumSize());
    EXPECT_TRUE(app->capture_mode());
    EXPECT_TRUE(logs.contains("[CAPTURE] Window fixed: 1024x800+50+50"));
}

// Each route must land on its screen with nobody signed in. The status bar then shows a
// placeholder user and the role label the route implies.
TEST_F(CaptureFixture, RoutesReachTheirScreensWithoutSignIn) {
    struct Case {
        const char* route;
        const char* screen;
        const char* role_label;
    } cases[] = {
        {"sales_home", "home_requester", "担当者"},
        {"legal_home", "home_legal", "法務担当者"},
        {"auditor_home", "home_auditor", "監査"},
        {"case_detail_in_review", "detail_KQ-2026-900002", "法務担当者"},
        {"audit_detail", "audit_detail_KQ-2026-900007", "監査"},
        {"new_request", "new_request", "担当者"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        // A new LogCapture per case, so the navigation line checked below comes from this route
        // alone.
        LogCapture logs;
        EXPECT_TRUE(cap::navigate_route(*app, c.route));
        EXPECT_EQ(current_key(), c.screen);
        EXPECT_EQ(app->status_text().toStdString(), std::string("ユーザー: ---  |  ロール: ") + c.role_label);
        EXPECT_TRUE(logs.contains(std::string("[CAPTURE] Navigated to route: ") + c.route));
    }
}

// Routes that need a session behave differently: role_select falls through to login, while the
// role switcher and settings answer with a box whose text or title is checked.
TEST_F(CaptureFixture, SignInRoutesWithNobodySignedIn) {
    EXPECT_TRUE(cap::navigate_route(*app, "role_select"));
    EXPECT_EQ(current_key(), "login");

    // Queues an Ok answer, so the box the route raises is closed by the stub instead of waiting
    // for a user.
    dialogs::set_next_answer(dialogs::Answer::Ok);
    EXPECT_TRUE(cap::navigate_route(*app, "legal_role_select"));
    EXPECT_EQ(dialogs::shown().last().text.toStdString(), "ログインしていません。");

    dialogs::set_next_answer(dialogs::Answer::Ok);
    EXPECT_TRUE(cap::navigate_route(*app, "settings"));
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "アクセス制限");
}

// A misspelt route returns false, leaves role_select in place, logs an error and lists the known
// routes. Only the beginning of that list is matched.
TEST_F(CaptureFixture, UnknownRouteLeavesTheScreenAndListsTheRoutes) {
    LogCapture logs;
    EXPECT_FALSE(cap::navigate_route(*app, "legal_hmoe"));
    EXPECT_EQ(current_key(), "role_select");
    EXPECT_TRUE(logs.contains("[ERROR] capture_mode: [CAPTURE] Unknown route: legal_hmoe"));
    EXPECT_TRUE(logs.contains("[CAPTURE] Available routes: approver_home, approver_home_filtered, "));
}

// The window must be on screen to be grabbed. Before show() the capture fails and writes nothing;
// after it, a PNG is written; a path whose parent is a file fails again.
TEST_F(CaptureFixture, CaptureWindowSavesWhatTheScreenShowsOrReportsTheFailure) {
    talvern::testing::TempDir dir;
    cap::configure_capture_mode(*app);
    LogCapture logs;

    // Not on the screen yet: nothing to grab, and no picture painted some other way.
    const std::string early = paths::to_utf8(dir / "shots" / "early.png");
    EXPECT_FALSE(cap::capture_window(*app, early));
    EXPECT_TRUE(logs.contains("[CAPTURE] Capture failed", LogLevel::Error));
    EXPECT_FALSE(fs::exists(paths::from_utf8(early)));

    app->show();
    logs.clear();
    const std::string out = paths::to_utf8(dir / "shots" / "role_select.png");
    ASSERT_TRUE(cap::capture_window(*app, out));
    // configure_capture_mode got no width here, so the window is 1280x800 and the saved image has
    // that size.
    EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(1280, 800));
    EXPECT_TRUE(logs.contains("[CAPTURE] Saved: " + out + " (1280x800)"));

    // A folder that cannot be made: a file stands where it should be.
    talvern::testing::write_file(dir / "file", "x");
    logs.clear();
    EXPECT_FALSE(cap::capture_window(*app, paths::to_utf8(dir / "file" / "x.png")));
    EXPECT_TRUE(logs.contains("[CAPTURE] Capture failed", LogLevel::Error));
}

// The route schedules the tab change 200 ms later. The test then calls select_notebook_tab
// directly on the registered requester home.
TEST_F(CaptureFixture, NotebookTabOfARegisteredScreen) {
    LogCapture logs;
    ASSERT_TRUE(cap::navigate_route(*app, "sales_home_ringi_tab"));
    EXPECT_TRUE(logs.contains("[CAPTURE] Scheduled callback in 200 ms"));

    // The requester home's own notebook: the case list and the memo tab.
    ui::Screen* home = app->screen("home_requester");
    ASSERT_NE(home, nullptr);
    auto* tabs = home->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    // The cases below rely on exactly two tabs, indexes 0 and 1.
    ASSERT_EQ(tabs->count(), 2);

    // index is the requested tab, selected is the expected return value and current_after is the
    // tab shown afterwards. An out-of-range index or an unregistered screen key must leave the
    // previous tab in place.
    struct Case {
        const char* key;
        int index;
        bool selected;
        int current_after;
    } cases[] = {
        {"home_requester", 1, true, 1},
        {"home_requester", 2, false, 1},  // not that many tabs
        {"home_requester", 0, true, 0},
        {"home_auditor", 1, false, 0},    // not registered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.index));
        logs.clear();
        EXPECT_EQ(cap::select_notebook_tab(*app, c.key, c.index), c.selected);
        EXPECT_EQ(tabs->currentIndex(), c.current_after);
        // Each call writes exactly one capture line: at info level when the tab was chosen, at
        // warning level when it was refused.
        EXPECT_EQ(logs.count("[CAPTURE] ", c.selected ? LogLevel::Info : LogLevel::Warning), 1);
    }
}

// Each ratio places an edge as a fraction of the full width or height, measured from the left or
// top. Unset left and top are 0, unset right and bottom are the far edge. For example, bottom
// 0.333 × 800 = 266.4 ends the crop after 266 rows, and left 0.5 × 1280 starts it at column 640.
TEST(CropImage, RatiosCutWholePixels) {
    talvern::testing::TempDir dir;
    // Each pixel carries its own column and row, so the crop's origin can be read back.
    QImage img(1280, 800, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x % 256, x / 256, y % 256));
    // The output goes into a sub folder that does not exist yet, and the crop is still expected to
    // succeed.
    std::string in = paths::to_utf8(dir / "in.png"), out = paths::to_utf8(dir / "sub" / "out.png");
    ASSERT_TRUE(img.save(QString::fromStdString(in)));
    EXPECT_TRUE(cap::crop_image(in, out, {{"left_ratio", 0.5}, {"bottom_ratio", 0.333}}));
    QImage cropped(QString::fromStdString(out));
    EXPECT_EQ(cropped.size(), QSize(640, 266));
    // Crop pixel (0,0) equals source pixel (640,0), so the crop starts at column 640 of the top
    // row.
    EXPECT_EQ(cropped.pixel(0, 0), img.pixel(640, 0)) << "columns kept from 640";
    EXPECT_EQ(cropped.pixel(639, 265), img.pixel(1279, 265));

    EXPECT_TRUE(cap::crop_image(in, out, {{"top_ratio", 0.25}, {"right_ratio", 0.1}}));
    cropped = QImage(QString::fromStdString(out));
    // top 0.25 × 800 = 200 starts the crop at row 200, leaving 600 rows; right 0.1 × 1280 = 128
    // ends it after 128 columns.
    EXPECT_EQ(cropped.size(), QSize(128, 600));
    EXPECT_EQ(cropped.pixel(0, 0), img.pixel(0, 200));
    LogCapture logs;
    // A missing input is reported as a failure with a log line; no options are needed for this
    // call.
    EXPECT_FALSE(cap::crop_image(paths::to_utf8(dir / "missing.png"), out));
    EXPECT_TRUE(logs.contains("[CAPTURE] Crop failed: "));
}

}  // namespace
