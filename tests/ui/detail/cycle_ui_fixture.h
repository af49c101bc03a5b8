#pragma once
// A main window over a case-cycle site (a registered case, users of each
// role, the review engine loadable), with helpers to open the case screen in
// a role and to find its widgets by object name.
#include "core/services/case_cycle_fixture.h"
#include "ui/detail/detail_frame.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/render.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace talvern::testing {

struct CycleUi : ::testing::Test {
    CaseCycleSite site;
    std::unique_ptr<ui::App> app;

    // Without `with_case` the site has its users but no case yet.
    explicit CycleUi(bool with_case = true) : site(with_case) {}

    void SetUp() override {
        ui::dialogs::reset();
        ui::dialogs::set_shell_capture(true);
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), false);
        app->resize(1280, 860);
        app->show();
    }
    void TearDown() override {
        app.reset();
        flush();
        ui::dialogs::reset();
        db_testing::report_next_commit_failed(false);
        db_testing::fail_connections_after_reported_commit(0);
    }

    // Signs in a user holding exactly this role; the window goes to its home.
    void sign_in(const std::string& role) {
        site.sign_in(role);
        app->after_login(*get_current_session());
    }
    // The case screen in a detail role, as the lists open it.
    ui::DetailFrame* open(const std::string& detail_role) {
        app->show_detail(site.request_id, detail_role);
        flush();
        auto* frame = dynamic_cast<ui::DetailFrame*>(app->current_screen());
        EXPECT_NE(frame, nullptr) << "no case screen";
        return frame;
    }
    // Replaced content goes away once the event loop is back.
    static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    template <class W = QWidget>
    W* find(const char* name) {
        flush();
        W* w = app->current_screen() ? app->current_screen()->findChild<W*>(name) : nullptr;
        return w;
    }
    QString text(const char* name) {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QString("<no %1>").arg(name);
    }
    void click(const char* name) {
        auto* b = find<QPushButton>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
        flush();
    }
    std::string last_shown() const {
        return ui::dialogs::shown().isEmpty() ? "" : ui::dialogs::shown().last().text.toStdString();
    }
    // With TALVERN_DOC_SHOTS set, the window as it is now goes to that folder
    // as <name>.png (the README's pictures), the workspace scrolled so that
    // the widget named `top` opens it.
    void picture(const char* name, const char* top = nullptr) {
        const char* dir = std::getenv("TALVERN_DOC_SHOTS");
        if (!dir || !*dir) return;
        flush();
        auto* scroll = find<QScrollArea>("detail_scroll");
        QWidget* target = top ? find<QWidget>(top) : nullptr;
        if (scroll && target) {
            scroll->widget()->adjustSize();
            QCoreApplication::processEvents();
            scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y() - 8);
        }
        ui::render_to_png(*app, QString::fromUtf8(dir) + "/" + name + ".png");
    }
};

}  // namespace talvern::testing
