// Every route of the capture mode on the demo database: its own screen is
// shown (never a title-only frame), and the routes that set a state bring the
// real controls into it.
#include "core/access/auth_migration.h"
#include "core/access/auth_test_fixture.h"
#include "core/capture/capture_mode.h"
#include "core/foundation/migrate_db.h"
#include "support/test_support.h"
#include "ui/capture/capture_navigation.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/screen.h"
#include "ui/widgets/themed_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace talvern;
using talvern::testing::AuthSite;
using talvern::testing::LogCapture;
namespace dialogs = talvern::ui::dialogs;

namespace {

// Each test starts from a seeded demo database with both migrations run on it, and from an App
// that is already in capture mode and shown.
struct SceneFixture : ::testing::Test {
    AuthSite site;
    std::unique_ptr<ui::App> app;
    void SetUp() override {
        dialogs::reset();
        // The demo cases go into the site's resolved database path, the same file the App receives
        // through site.cfg().
        capture::seed_manual_db(site.cfg().resolved_db_path());
        run_migration(site.cfg());
        run_auth_migration(site.cfg());
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), true);
        // Capture mode is set and the window shown before any route runs, so every test navigates
        // a visible capture-mode App.
        ui::configure_capture_mode(*app);
        app->show();
    }
    void TearDown() override {
        app.reset();
        dialogs::reset();
    }
    // Lets the route's delayed steps (a tab chosen after 200 ms) run.
    void settle() { QTest::qWait(300); }
    // Searches only under the current screen, so a control left on an earlier screen is not found.
    // Returns nullptr when no screen is shown or nothing matches.
    template <class T>
    T* on_screen(const char* name) {
        QWidget* s = app->current_screen();
        return s ? s->findChild<T*>(name) : nullptr;
    }
    // Reads the text of whichever of the three editor kinds the widget is, and returns an empty
    // string for any other widget. The memo checks therefore work whatever editor holds the field.
    QString text_of(QWidget* w) {
        if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
        if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
        if (auto* l = qobject_cast<QLineEdit*>(w)) return l->text();
        return {};
    }
};

// The object name of the screen a route shows (a prefix for the case screens).
// Nobody is signed in: the role switcher and the settings answer with a box
// over the screen before, and the role choice of a session is the login.
std::string screen_of(const std::string& route, const std::string& before) {
    // With nobody signed in, the role choice route ends on the login screen.
    if (route == "role_select") return "login";
    // These two routes only raise a box over the current screen, so the expected screen is the one
    // shown before them.
    if (route == "legal_role_select" || route == "settings") return before;
    if (route == "new_request") return "new_request";
    // Case screens carry the case number in their name, so only the prefix before it is returned
    // and matched.
    if (route == "audit_detail") return "audit_detail_KQ-";
    // rfind(prefix, 0) == 0 is a starts-with test, so every case_detail_ variant expects a
    // detail_KQ- screen.
    if (route.rfind("case_detail_", 0) == 0) return "detail_KQ-";
    // Home routes and their variants map to home_<role>, except that sales routes land on
    // home_requester. For example, sales_home_filtered gives home_requester.
    for (const char* home : {"sales", "legal", "approver", "auditor"})
        if (route.rfind(std::string(home) + "_home", 0) == 0)
            return std::string("home_") + (std::string(home) == "sales" ? "requester" : home);
    // "?" starts no screen name, so a route outside these rules fails the prefix check in the
    // test.
    return "?";
}

// Walks every listed route in order. Each route starts from the screen the previous one left,
// which is why before is updated on each pass.
TEST_F(SceneFixture, EveryRouteShowsItsOwnScreen) {
    LogCapture logs;
    std::string before = app->current_screen()->objectName().toStdString();
    for (const auto& route : capture::list_routes()) {
        SCOPED_TRACE(route);
        // An Ok answer is queued for every route, though only the role switcher and settings are
        // expected to show a box.
        dialogs::set_next_answer(dialogs::Answer::Ok);
        ASSERT_TRUE(ui::navigate_route(*app, route));
        // apply_route_scene brings in the route's state after navigation; settle then lets any
        // scheduled tab change run.
        ui::apply_route_scene(*app, route);
        settle();
        ui::Screen* shown = app->current_screen();
        ASSERT_NE(shown, nullptr);
        // PlaceholderFrame is the title-only frame, and no route may end on it.
        EXPECT_EQ(qobject_cast<ui::PlaceholderFrame*>(shown), nullptr)
            << "title-only frame for " << shown->objectName().toStdString();
        // rfind at 0 returns 0 only when the object name starts with the expected prefix.
        EXPECT_EQ(shown->objectName().toStdString().rfind(screen_of(route, before), 0), 0u) << shown->objectName().toStdString();
        // A case screen shows the demo case, not its "not found" page.
        EXPECT_EQ(shown->findChild<QWidget*>("detail_not_found"), nullptr);
        const bool boxed = route == "legal_role_select" || route == "settings";
        // The two boxed routes show exactly one box and every other route shows none. The stub is
        // reset after each route, so counts never add up across routes.
        EXPECT_EQ(dialogs::shown().size(), boxed ? 1 : 0);
        before = shown->objectName().toStdString();
        dialogs::reset();
    }
    // No capture warning over the whole walk means every scene step found its frame and controls.
    EXPECT_EQ(logs.count("[CAPTURE] ", LogLevel::Warning), 0);
}

// Each state-setting route is checked through the control it should change: the return memo text,
// the revision-type button, the decision buttons, the resubmission type, the chosen tab and the
// first summary card's filter.
TEST_F(SceneFixture, StateSettingRoutesBringTheControlsIntoTheirState) {
    LogCapture logs;
    ASSERT_TRUE(ui::navigate_route(*app, "case_detail_legal_return_form"));
    ui::apply_route_scene(*app, "case_detail_legal_return_form");
    ASSERT_NE(on_screen<QWidget>("ReturnMemo"), nullptr);
    // The memo field holds the fixed demo text that the route fills in.
    EXPECT_EQ(text_of(on_screen<QWidget>("ReturnMemo")).toStdString(), "損害賠償条項の上限額について修正をお願いします。");

    ASSERT_TRUE(ui::navigate_route(*app, "case_detail_legal_revision_type"));
    ui::apply_route_scene(*app, "case_detail_legal_revision_type");
    ASSERT_NE(on_screen<QAbstractButton>("ReturnExpectation_must_revise"), nullptr);
    EXPECT_TRUE(on_screen<QAbstractButton>("ReturnExpectation_must_revise")->isChecked());
    // The revision-type route also fills in the memo, so its field is not empty.
    EXPECT_FALSE(text_of(on_screen<QWidget>("ReturnMemo")).isEmpty());

    for (auto [route, button] : {std::pair{"case_detail_approver_conditional", "DecisionConditional"},
                                 std::pair{"case_detail_approver_reject", "DecisionReject"}}) {
        SCOPED_TRACE(route);
        ASSERT_TRUE(ui::navigate_route(*app, route));
        ui::apply_route_scene(*app, route);
        ASSERT_NE(on_screen<QAbstractButton>(button), nullptr);
        EXPECT_TRUE(on_screen<QAbstractButton>(button)->isChecked());
    }

    ASSERT_TRUE(ui::navigate_route(*app, "case_detail_sales_resubmit_nochange"));
    ui::apply_route_scene(*app, "case_detail_sales_resubmit_nochange");
    ASSERT_NE(on_screen<QAbstractButton>("ResubmitTypeExplanation"), nullptr);
    EXPECT_TRUE(on_screen<QAbstractButton>("ResubmitTypeExplanation")->isChecked());

    ASSERT_TRUE(ui::navigate_route(*app, "sales_home_ringi_tab"));
    // This route picks its tab through a delayed callback, so the test waits before reading the
    // current index.
    settle();
    auto* tabs = app->current_screen()->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 1);

    for (auto [route, key] : {std::pair{"approver_home_filtered", "home_approver"},
                              std::pair{"sales_home_filtered", "home_requester"}}) {
        SCOPED_TRACE(route);
        ASSERT_TRUE(ui::navigate_route(*app, route));
        ui::apply_route_scene(*app, route);
        // The card is looked up on the home screen by key rather than on the current screen. The
        // first SummaryCard found must be the one whose filter the route switched on.
        auto* first = app->screen(key)->findChild<ui::SummaryCard*>();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->active()) << "the first card's filter is on";
    }
    EXPECT_EQ(logs.count("[CAPTURE] ", LogLevel::Warning), 0);
}

// Scene helpers called where their target is missing return false and log a warning, and the
// screen stays on the legal home.
TEST_F(SceneFixture, AMissingDetailScreenOrControlIsAWarningOnly) {
    ASSERT_TRUE(ui::navigate_route(*app, "legal_home"));
    LogCapture logs;
    EXPECT_FALSE(ui::fill_return_memo(*app, true));
    EXPECT_TRUE(logs.contains("[CAPTURE] DetailFrame not found for return form", LogLevel::Warning));
    EXPECT_FALSE(ui::set_decision(*app, "approve"));
    // Asking for a card action on a home that is not current fails and leaves the legal home
    // shown.
    EXPECT_FALSE(ui::run_first_card_action(*app, "home_auditor"));
    EXPECT_EQ(app->current_screen()->objectName().toStdString(), "home_legal");

    // The legal view of a case has no decision choice.
    ASSERT_TRUE(ui::navigate_route(*app, "case_detail_legal_in_review"));
    logs.clear();
    // The legal detail view has no DecisionConditional button, so the warning names both the
    // missing control and what it was needed for.
    EXPECT_FALSE(ui::set_decision(*app, "conditional"));
    EXPECT_TRUE(logs.contains("[CAPTURE] DecisionConditional not found for decision", LogLevel::Warning));
}

}  // namespace
