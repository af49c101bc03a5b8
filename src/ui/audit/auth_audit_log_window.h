#pragma once
// "認証監査ログ": the authentication audit log in a window of its own over
// the auditor home, not modal. Object name
// "auth_audit_log_window"; it deletes itself when closed.
#include "core/foundation/config.h"

#include <QWidget>

namespace talvern::ui {

class AuthAuditLogView;

class AuthAuditLogWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int WIDTH = 900;
    static constexpr int HEIGHT = 500;

    AuthAuditLogWindow(QWidget* owner, ConfigPtr cfg);
    AuthAuditLogView* view() const { return view_; }

    // Shows the owner's log window, raising the one already open or opening
    // a new one, which searches once it is up.
    static AuthAuditLogWindow* open(QWidget* owner, ConfigPtr cfg);

private:
    AuthAuditLogView* view_ = nullptr;
};

}  // namespace talvern::ui
