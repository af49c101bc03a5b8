/*
 * Shows the authentication audit log in a separate top-level window parented to the home, reusing
 * one that is already open. The constructor only lays out the view, and open() starts the first
 * search once a new window is shown.
 */
#include "ui/audit/auth_audit_log_window.h"

#include "ui/widgets/auth_audit_log_view.h"

#include <QVBoxLayout>

namespace talvern::ui {

// A window owned by the home stays above it and closes with it.
AuthAuditLogWindow::AuthAuditLogWindow(QWidget* owner, ConfigPtr cfg) : QWidget(owner, Qt::Window) {
    setObjectName("auth_audit_log_window");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("認証監査ログ");
    resize(WIDTH, HEIGHT);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new AuthAuditLogView(this, std::move(cfg), {350, 50});
    column->addWidget(view_);
}

AuthAuditLogWindow* AuthAuditLogWindow::open(QWidget* owner, ConfigPtr cfg) {
    // Looks only among the owner's direct children, so this function gives each owner at most one
    // log window and raises it rather than stacking another.
    if (auto* open = owner->findChild<AuthAuditLogWindow*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* window = new AuthAuditLogWindow(owner, std::move(cfg));
    window->show();
    window->view()->search();
    return window;
}

}  // namespace talvern::ui
