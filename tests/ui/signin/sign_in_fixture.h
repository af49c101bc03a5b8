#pragma once
// A main window over a temporary site with the access tables, and helpers to
// type into the sign-in screens by object name.
#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_test_fixture.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/screen.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace talvern::testing {

struct SignInFixture : ::testing::Test {
    AuthSite site;
    std::unique_ptr<ui::App> app;

    void SetUp() override {
        ui::dialogs::reset();
        clock::set_fixed(DateTime{Date{2026, 5, 1}, 10, 0, 0});
    }
    void TearDown() override {
        app.reset();
        clear_current_session();
        ui::dialogs::reset();
        clock::clear_fixed();
    }

    void make_app() {
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), false);
        app->show();
    }
    // An administrator, so that the window starts at the login screen.
    std::int64_t add_admin(const std::string& login_id = "admin", const std::string& password = "adminpass") {
        auto id = site.add_user(login_id, password, {Grant("system_admin", std::nullopt, true)});
        set_force_change(id, false);
        return id;
    }
    void set_force_change(std::int64_t user_id, bool on) {
        site.exec("UPDATE users SET force_password_change = ? WHERE id = ?", on ? 1 : 0, user_id);
    }

    std::string current_key() const {
        return app->current_screen() ? app->current_screen()->objectName().toStdString() : "";
    }
    template <class T = QWidget>
    T* widget(const char* name) const {
        T* w = app->current_screen() ? app->current_screen()->findChild<T*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Replaces the text of an entry by typing it.
    void type(const char* name, const QString& text) {
        auto* e = widget<QLineEdit>(name);
        if (!e) return;
        e->clear();
        // QTest types ASCII only; other text goes in as an input method would put it.
        bool ascii = true;
        for (QChar ch : text) ascii = ascii && ch.unicode() < 0x80;
        if (ascii) QTest::keyClicks(e, text);
        else e->insert(text);
    }
    void press_return(const char* name) {
        if (auto* w = widget(name)) QTest::keyClick(w, Qt::Key_Return);
    }
    void click(const char* name) {
        if (auto* b = widget<QPushButton>(name)) QTest::mouseClick(b, Qt::LeftButton);
    }

    std::int64_t audit_count(const std::string& event) {
        return *site.integer("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = ?", event);
    }
    std::string last_audit_detail(const std::string& event) {
        return site.text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = ? ORDER BY id DESC LIMIT 1",
                         event)
            .value_or("<none>");
    }
    std::string last_shown_text() const {
        return ui::dialogs::shown().isEmpty() ? "" : ui::dialogs::shown().last().text.toStdString();
    }
};

}  // namespace talvern::testing
