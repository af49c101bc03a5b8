#pragma once
// The user dialog of the administration screen: creates a user or edits one,
// with the departments, roles and primary role of the user's grants, and the
// password reset of an existing user.
//
// Object names: "UserEditDialog"; entries "user_login_id", "user_display_name",
// "user_email", "user_job_title", "user_password" (creation only); check box
// "user_active" (editing only); "dept_check_<department id>",
// "user_add_department", "role_check_<role code>", "primary_<role code>";
// "user_error"; buttons "user_save", "user_password_reset" (editing only),
// "user_cancel".
#include "core/access/auth_models.h"
#include "core/foundation/config.h"
#include "ui/widgets/dept_edit_dialog.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

namespace talvern::ui {

class App;

// The password reset of one user: the administrator types the new password;
// the system makes up none. Object names: "PasswordResetDialog",
// "reset_password", "reset_error", "reset_submit".
class PasswordResetDialog : public QDialog {
    Q_OBJECT
public:
    PasswordResetDialog(QWidget* parent, ConfigPtr cfg, std::int64_t user_id);
    void submit();
    QString error_text() const;

private:
    ConfigPtr cfg_;
    std::int64_t user_id_;
    QLineEdit* password_ = nullptr;
    QLabel* error_ = nullptr;
};

class UserEditDialog : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> saved;                // after a save (the screen reloads its user list)
        std::function<void()> departments_changed;  // after "＋ 部署追加" created one
    };

    // Creation form ("ユーザー作成") when `user` is none, else the edit form.
    UserEditDialog(QWidget* parent, App* app, std::optional<User> user, Actions actions);

    bool editing() const { return user_.has_value(); }
    // Checks, writes and closes; the error line tells what stopped it otherwise.
    void save();
    void open_add_department();
    void open_password_reset();
    QString error_text() const;
    // The child dialogs while they are open.
    DeptEditDialog* dept_dialog() const { return dept_dialog_; }
    PasswordResetDialog* reset_dialog() const { return reset_dialog_; }

    static constexpr int MIN_WIDTH = 480;
    static constexpr int MIN_HEIGHT = 520;

private:
    void build();
    // One check box per active department, by name; ticks the given IDs.
    void fill_departments(const std::vector<std::int64_t>& ticked);
    std::vector<std::int64_t> ticked_departments() const;
    void fit_to_screen();

    App* app_;
    std::optional<User> user_;
    Actions actions_;
    std::vector<Role> roles_;
    std::vector<UserRole> shown_grants_;  // the edited user's grants as the dialog shows them
    QLineEdit* login_id_ = nullptr;
    QLineEdit* display_name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* job_title_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* active_ = nullptr;
    QWidget* dept_box_ = nullptr;
    QVBoxLayout* dept_column_ = nullptr;
    std::vector<std::pair<std::int64_t, QCheckBox*>> dept_checks_;  // in the order shown
    std::map<std::string, QCheckBox*> role_checks_;
    QButtonGroup* primary_ = nullptr;
    std::map<std::string, QRadioButton*> primary_buttons_;
    QLabel* error_ = nullptr;
    QPointer<DeptEditDialog> dept_dialog_;
    QPointer<PasswordResetDialog> reset_dialog_;
};

// The acting administrator's user ID: the signed-in session's, none without one.
std::optional<std::int64_t> acting_user_id();

}  // namespace talvern::ui
