#pragma once
// The system administrator's screen: users, departments, the approval route
// and the authentication audit trail, one tab each, under a bar with the
// title and "← ホームに戻る".
//
// Object names: "admin_title", "admin_home", "admin_tabs"; the tabs
// "UsersTab", "DepartmentsTab", "ApprovalRouteTab", "AuthAuditLogView".
#include "ui/shell/screen.h"

#include <functional>

class QHBoxLayout;
class QPushButton;
class QTabWidget;

namespace talvern {
class Logger;
}

namespace talvern::ui {

class ApprovalRouteTab;
class AuthAuditLogView;
class DepartmentsTab;
class UsersTab;

class AdminFrame : public Screen {
    Q_OBJECT
public:
    explicit AdminFrame(App* app, QWidget* parent = nullptr);

    // Loads all four tabs again.
    void refresh() override;
    // To the home of the session's first business role; with none, a notice
    // and the screen stays.
    void go_home();

    QTabWidget* tabs() const { return tabs_; }
    UsersTab* users_tab() const { return users_; }
    DepartmentsTab* departments_tab() const { return departments_; }
    ApprovalRouteTab* route_tab() const { return route_; }
    AuthAuditLogView* audit_tab() const { return audit_; }

private:
    QTabWidget* tabs_ = nullptr;
    UsersTab* users_ = nullptr;
    DepartmentsTab* departments_ = nullptr;
    ApprovalRouteTab* route_ = nullptr;
    AuthAuditLogView* audit_ = nullptr;
};

// A plain button at the end of a tool row.
QPushButton* add_tool_button(QWidget* parent, QHBoxLayout* row, const char* text, const char* name,
                             std::function<void()> action);
// Logs a failed read of `what` and tells the administrator in an error box.
void report_load_failure(QWidget* parent, const Logger& log, const char* what, const std::exception& e);

}  // namespace talvern::ui
