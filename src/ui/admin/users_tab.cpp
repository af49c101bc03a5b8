/*
 * Builds the user administration tab: a tool row with create and reload buttons above a table of
 * user overviews, one row per user, keyed by user ID. reload() reads every overview and replaces
 * the rows; a read failure is reported and leaves the previous rows in place. open_user_dialog()
 * loads the user when given an ID, builds one UserEditDialog and keeps a guarded pointer to it, so
 * at most one visible dialog exists at a time. The dialog's save action calls reload(), so the
 * table shows the result of each save.
 */
#include "ui/admin/users_tab.h"

#include "core/access/admin_service.h"
#include "core/access/auth_repository.h"
#include "core/foundation/log.h"
#include "ui/admin/admin_frame.h"
#include "ui/admin/user_edit_dialog.h"
#include "ui/shell/app.h"
#include "ui/widgets/text_table.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {
const Logger log_users("ui.admin.users");
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

UsersTab::UsersTab(QWidget* parent, App* app, std::function<void()> departments_changed)
    : QWidget(parent), app_(app), departments_changed_(std::move(departments_changed)) {
    auto* column = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout();
    column->addLayout(tools);
    add_tool_button(this, tools, "+ ユーザー作成", "users_create", [this] { open_user_dialog(std::nullopt); });
    add_tool_button(this, tools, "更新", "users_reload", [this] { reload(); });
    tools->addStretch(1);

    // The seven headings and seven widths pair up in order and follow the order of the Column enum
    // in the header, so a column added here needs a width and an enum entry too.
    table_ = new TextTable(this, {"ログインID", "表示名", "役職", "ロール", "部署", "状態", "最終ログイン"},
                           {100, 120, 80, 200, 140, 60, 140}, 14);
    table_->setObjectName("users_table");
    // The activated row's key is the user ID that reload() stored for that row.
    connect(table_, &TextTable::row_activated, this, [this](qint64 id) { open_user_dialog(id); });
    column->addWidget(table_, 1);
}

void UsersTab::reload() {
    std::vector<UserOverview> users;
    try {
        users = list_user_overviews(app_->cfg());
    } catch (const std::exception& e) {
        // Returning before set_rows keeps the rows of the last successful load on screen.
        report_load_failure(this, log_users, "ユーザー一覧", e);
        return;
    }
    std::vector<QStringList> rows;
    std::vector<qint64> keys;
    for (const auto& o : users) {
        const User& u = o.user;
        rows.push_back({qs(u.login_id), qs(u.display_name), qs(u.job_title), qs(o.roles_text), qs(o.departments_text),
                        u.is_active ? "有効" : "無効",
                        u.last_login_at ? qs(u.last_login_at->format_seconds().substr(0, 16)) : "---"});
        keys.push_back(u.id);
    }
    table_->set_rows(std::move(rows), std::move(keys));
}

void UsersTab::open_user_dialog(std::optional<std::int64_t> user_id) {
    // A second request while a dialog is showing brings that dialog to the front instead of
    // opening another one.
    if (dialog_ && dialog_->isVisible()) {
        dialog_->raise();
        return;
    }
    UserEditDialog* dlg = nullptr;
    try {
        std::optional<User> user;
        if (user_id) {
            user = UserRepo::get_by_id(app_->cfg(), *user_id);
            // The user was removed after the list was loaded; reloading drops the stale row and
            // opens no dialog.
            if (!user) {
                reload();
                return;
            }
        }
        // The saved callback refreshes this table; the departments callback is passed through
        // unchanged to whoever built the tab.
        dlg = new UserEditDialog(this, app_, user, {[this] { reload(); }, departments_changed_});
    } catch (const std::exception& e) {
        report_load_failure(this, log_users, "ユーザー", e);
        return;
    }
    // The dialog deletes itself on close, and the QPointer then reads null, so the visibility
    // check above sees no dialog.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dlg;
    dlg->open();
}

}  // namespace talvern::ui
