#pragma once
// The tab "ユーザー管理": every user with roles, departments, state and last
// login; "+ ユーザー作成" and a double click open the user dialog.
// Object names: "users_create", "users_reload", "users_table".
#include "ui/admin/user_edit_dialog.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace talvern::ui {

class App;
class TextTable;

class UsersTab : public QWidget {
    Q_OBJECT
public:
    enum Column { LoginId, DisplayName, JobTitle, Roles, Departments, State, LastLogin };

    // departments_changed: called when the user dialog created a department.
    UsersTab(QWidget* parent, App* app, std::function<void()> departments_changed);
    void reload();
    // The user dialog for a new user (none) or for the user with this ID.
    void open_user_dialog(std::optional<std::int64_t> user_id);
    TextTable* table() const { return table_; }
    UserEditDialog* user_dialog() const { return dialog_; }

private:
    App* app_;
    std::function<void()> departments_changed_;
    TextTable* table_ = nullptr;
    QPointer<UserEditDialog> dialog_;
};

}  // namespace talvern::ui
