// The capture mode's scenes on the demo database: the routes that set a state
// on the case screen bring its real controls into that state, and a missing
// screen or control is only a warning.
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

struct SceneFixture : ::testing::Test {
    AuthSite site;
    std::unique_ptr<ui::App> app;
    void SetUp() override {
        dialogs::reset();
        capture::seed_manual_db(site.cfg().db_path);
        run_migration(site.cfg());
        run_auth_migration(site.cfg());
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), true);
        ui::configure_capture_mode(*app);
        app->show();
    }
    void TearDown() override {
        app.reset();
        dialogs::reset();
    }
    template <class T>
    T* on_screen(const char* name) {
        QWidget* s = app->current_screen();
        return s ? s->findChild<T*>(name) : nullptr;
    }
    QString text_of(QWidget* w) {
        if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
        if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
        return {};
    }
};

TEST_F(SceneFixture, AMissingDetailScreenOrControlIsAWarningOnly) {
    ASSERT_TRUE(ui::navigate_route(*app, "legal_home"));
    LogCapture logs;
    EXPECT_FALSE(ui::fill_return_memo(*app, true));
    EXPECT_TRUE(logs.contains("[CAPTURE] DetailFrame not found for return form", LogLevel::Warning));
    EXPECT_FALSE(ui::set_decision(*app, "approve"));
    EXPECT_FALSE(ui::run_first_card_action(*app, "no_such_home"));
    EXPECT_EQ(app->current_screen()->objectName().toStdString(), "home_legal");

    // The legal view of a case has no decision choice.
    ASSERT_TRUE(ui::navigate_route(*app, "case_detail_legal_in_review"));
    logs.clear();
    EXPECT_FALSE(ui::set_decision(*app, "conditional"));
    EXPECT_TRUE(logs.contains("[CAPTURE] DecisionConditional not found for decision", LogLevel::Warning));
}

}  // namespace
