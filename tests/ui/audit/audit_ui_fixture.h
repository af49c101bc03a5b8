#pragma once
// The main window in the capture mode (no sign-in needed to reach the
// auditor's screens) over a temporary site with the case and access tables,
// the review engine pointed at nothing unless a test loads it.
#include "core/access/auth_test_fixture.h"
#include "core/foundation/clock.h"
#include "core/review/mirevo_client.h"
#include "core/services/audit_cases.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace talvern::testing {

struct AuditUiFixture : ::testing::Test {
    AuthSite site;
    AuditCases cases{site.cfg()};
    std::unique_ptr<ui::App> app;

    void SetUp() override {
        ui::dialogs::reset();
        clock::set_fixed(*DateTime::parse("2026-03-10 12:00:00"));
        MirevoClient::instance().unload();
        ASSERT_FALSE(MirevoClient::instance().load({site.cfg().storage_root_general + "/no_engine_here"}));
    }
    void TearDown() override {
        app.reset();
        ui::dialogs::reset();
        clock::clear_fixed();
        MirevoClient::instance().unload();
    }
    void open_app() {
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), true);
        app->resize(1280, 960);
        app->show();
        QApplication::processEvents();
    }
    template <class T>
    T* find(const char* name) const {
        T* w = app->current_screen() ? app->current_screen()->findChild<T*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string current_key() const {
        return app->current_screen() ? app->current_screen()->objectName().toStdString() : "";
    }
};

}  // namespace talvern::testing
