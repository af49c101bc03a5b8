/*
 * Builds the system administrator's screen: a title bar with a home button over a tab widget
 * holding the users, departments, approval route and audit log tabs. The constructor ends with
 * refresh, which makes each tab read its data, so the screen is filled as soon as it exists.
 * go_home leaves for the home of the session's first business role. The two free helpers give the
 * tabs one way to add tool buttons and one way to report a failed read.
 */
#include "ui/admin/admin_frame.h"

#include "core/access/auth.h"
#include "core/access/auth_models.h"
#include "core/foundation/log.h"
#include "ui/admin/approval_route_tab.h"
#include "ui/admin/departments_tab.h"
#include "ui/admin/users_tab.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/theme.h"
#include "ui/widgets/auth_audit_log_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace talvern::ui {

QPushButton* add_tool_button(QWidget* parent, QHBoxLayout* row, const char* text, const char* name,
                             std::function<void()> action) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    // The action is moved into the lambda, and the parent is the connection's context, so the
    // connection ends when the parent is destroyed.
    QObject::connect(b, &QPushButton::clicked, parent, [action = std::move(action)] { action(); });
    row->addWidget(b);
    return b;
}

void report_load_failure(QWidget* parent, const Logger& log, const char* what, const std::exception& e) {
    log.exception(e, "%sの読み込みエラー", what);
    dialogs::show_error(parent, QString::fromUtf8(what) + QString::fromUtf8("の読み込みに失敗しました。\n") +
                                    QString::fromUtf8(e.what()));
}

AdminFrame::AdminFrame(App* app, QWidget* parent) : Screen(app, parent) {
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    column->addLayout(bar);
    auto* title = new QLabel("システム管理", this);
    title->setObjectName("admin_title");
    title->setFont(theme::font(14, true));
    bar->addWidget(title);
    bar->addStretch(1);
    add_tool_button(this, bar, "← ホームに戻る", "admin_home", [this] { go_home(); });

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("admin_tabs");
    column->addWidget(tabs_, 1);
    departments_ = new DepartmentsTab(tabs_, app);
    departments_->setObjectName("DepartmentsTab");
    // The callback lets the users tab make the departments tab read its list again.
    users_ = new UsersTab(tabs_, app, [this] { departments_->reload(); });
    users_->setObjectName("UsersTab");
    route_ = new ApprovalRouteTab(tabs_, app);
    route_->setObjectName("ApprovalRouteTab");
    audit_ = new AuthAuditLogView(tabs_, app->cfg_ptr(), 14, 300);
    // The audit view takes the users tab's margins so its contents line up with the other tabs.
    audit_->layout()->setContentsMargins(users_->layout()->contentsMargins());
    tabs_->addTab(users_, "ユーザー管理");
    tabs_->addTab(departments_, "部署管理");
    tabs_->addTab(route_, "承認経路設定");
    tabs_->addTab(audit_, "認証監査ログ");
    refresh();
}

void AdminFrame::refresh() {
    users_->reload();
    departments_->reload();
    route_->load();
    audit_->search();
}

void AdminFrame::go_home() {
    const auto& session = get_current_session();
    if (session) {
        for (const auto& code : session->role_codes) {
            // The first role in session order other than SYSTEM_ADMIN decides: with role_codes
            // SYSTEM_ADMIN then APPROVER, navigation goes to the UI role mapped from APPROVER.
            if (code == RoleCode::SYSTEM_ADMIN) continue;
            app_->set_role_and_navigate(role_code_to_ui(code));
            return;
        }
    }
    // Reached with no session, or when SYSTEM_ADMIN is the session's only role.
    dialogs::show_info(this, "情報",
                       "業務ロールが付与されていません。\nユーザー管理で業務ロールを追加した場合は、\n"
                       "再度「ホームに戻る」を押してください。");
}

}  // namespace talvern::ui
