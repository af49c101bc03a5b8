/*
 * Builds the dialog that creates or edits a user, and the smaller dialog that resets a user's
 * password. For a new user it asks for a login id and an initial password; for an existing one the
 * login id is read-only and an active box and a password reset button appear. Department check
 * boxes, and a role check box and primary-role radio for each role, are built from the
 * repositories; save gathers them into a UserForm, checks it with user_form_problem and stores it
 * through a guarded save. When the edited user is the signed-in one, the session is rebuilt from
 * the stored grants before the dialog closes.
 */
#include "ui/admin/user_edit_dialog.h"

#include "core/access/admin_service.h"
#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/foundation/log.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/widgets/dept_edit_dialog.h"
#include "ui/widgets/guarded_save.h"
#include "ui/widgets/keyed_text_table.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace talvern::ui {

namespace {
const Logger log_user_dialog("ui.user_edit_dialog");

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Entries are trimmed before use; the passwords are read without this.
std::string text_of(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

std::string join_codes(const std::vector<std::string>& codes) {
    std::string out;
    // Codes joined with commas and no spaces, as a,b,c; empty for none.
    for (const auto& c : codes) out += (out.empty() ? "" : ",") + c;
    return out;
}

QLineEdit* make_entry(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedWidth(width_for_chars(e, 24));
    return e;
}

QLabel* make_error_line(QWidget* parent, const char* name, int wrap) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setStyleSheet("color: red;");
    l->setWordWrap(true);
    l->setMaximumWidth(wrap);
    return l;
}

}  // namespace

std::optional<std::int64_t> acting_user_id() {
    const auto& s = get_current_session();
    // The signed-in user's id, or none without a session, passed to the services as the one
    // acting.
    return s ? std::optional(s->user_id) : std::nullopt;
}

UserEditDialog::UserEditDialog(QWidget* parent, App* app, std::optional<User> user, Actions actions)
    : QDialog(parent), app_(app), user_(std::move(user)), actions_(std::move(actions)) {
    build();
}

void UserEditDialog::build() {
    const AppConfig& cfg = app_->cfg();
    roles_ = RoleRepo::list_all(cfg);
    // The grants as read are kept so save can send them along with the form; a new user has none.
    if (user_) shown_grants_ = UserRoleRepo::list_by_user(cfg, user_->id);
    const std::vector<UserRole>& grants = shown_grants_;

    setObjectName("UserEditDialog");
    setWindowTitle(user_ ? "ユーザー編集" : "ユーザー作成");
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("user_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    column->addLayout(form);

    login_id_ = make_entry(content, "user_login_id");
    form->addRow("ログインID:", login_id_);
    display_name_ = make_entry(content, "user_display_name");
    form->addRow("表示名:", display_name_);
    email_ = make_entry(content, "user_email");
    form->addRow("メール:", email_);
    job_title_ = make_entry(content, "user_job_title");
    form->addRow("役職名:", job_title_);
    // Only this branch creates active_, and only the other creates password_; save reads each in
    // the matching branch, keyed on user_.
    if (user_) {
        login_id_->setText(qs(user_->login_id));
        login_id_->setReadOnly(true);
        display_name_->setText(qs(user_->display_name));
        email_->setText(qs(user_->email));
        job_title_->setText(qs(user_->job_title));
        active_ = new QCheckBox("有効", content);
        active_->setObjectName("user_active");
        active_->setChecked(user_->is_active);
        form->addRow(QString(), active_);
    } else {
        password_ = make_entry(content, "user_password");
        password_->setEchoMode(QLineEdit::Password);
        form->addRow("初期パスワード:", password_);
    }

    // Departments: the check boxes, then the button that adds one.
    auto* dept_area = new QWidget(content);
    auto* dept_area_column = new QVBoxLayout(dept_area);
    dept_area_column->setContentsMargins(0, 0, 0, 0);
    dept_box_ = new QWidget(dept_area);
    dept_column_ = new QVBoxLayout(dept_box_);
    dept_column_->setContentsMargins(0, 0, 0, 0);
    dept_column_->setSpacing(2);
    dept_area_column->addWidget(dept_box_);
    auto* add_dept = new QPushButton("＋ 部署追加", dept_area);
    add_dept->setObjectName("user_add_department");
    add_dept->setAutoDefault(false);
    connect(add_dept, &QPushButton::clicked, this, &UserEditDialog::open_add_department);
    dept_area_column->addWidget(add_dept, 0, Qt::AlignLeft);
    form->addRow("所属部署:", dept_area);
    std::vector<std::int64_t> granted_depts;
    for (const auto& g : grants)
        if (g.department_id) granted_depts.push_back(*g.department_id);
    // Every department named in a grant starts ticked.
    fill_departments(granted_depts);

    // Roles and the primary role.
    auto* role_box = new QWidget(content);
    auto* role_column = new QVBoxLayout(role_box);
    role_column->setContentsMargins(0, 0, 0, 0);
    role_column->setSpacing(2);
    auto* primary_box = new QWidget(content);
    auto* primary_column = new QVBoxLayout(primary_box);
    primary_column->setContentsMargins(0, 0, 0, 0);
    primary_column->setSpacing(2);
    primary_ = new QButtonGroup(this);
    primary_->setExclusive(true);
    std::optional<std::int64_t> primary_role_id;
    for (const auto& g : grants)
        if (g.is_primary) primary_role_id = g.role_id;
    for (const auto& role : roles_) {
        // A role counts as held when any grant names it.
        const bool held = std::any_of(grants.begin(), grants.end(), [&](const UserRole& g) { return g.role_id == role.id; });
        auto* check = new QCheckBox(qs(role.role_name), role_box);
        check->setObjectName(qs("role_check_" + role.role_code));
        check->setChecked(held);
        role_column->addWidget(check);
        role_checks_[role.role_code] = check;
        auto* radio = new QRadioButton(qs(role.role_name), primary_box);
        radio->setObjectName(qs("primary_" + role.role_code));
        primary_->addButton(radio);
        // Only the primary role's radio starts checked; with no primary grant none is.
        radio->setChecked(primary_role_id && *primary_role_id == role.id);
        primary_column->addWidget(radio);
        primary_buttons_[role.role_code] = radio;
    }
    form->addRow("ロール:", role_box);
    form->addRow("主ロール:", primary_box);

    error_ = make_error_line(content, "user_error", 400);
    column->addWidget(error_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    outer->addLayout(buttons);
    buttons->setContentsMargins(16, 8, 16, 16);
    buttons->addStretch(1);
    // Each button is kept from becoming the default button that Enter presses in a dialog.
    auto add_button = [this, buttons](const char* text, const char* name, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    add_button("保存", "user_save", [this] { save(); });
    if (user_) add_button("パスワードリセット", "user_password_reset", [this] { open_password_reset(); });
    add_button("キャンセル", "user_cancel", [this] { reject(); });
    // Sized last, once every row exists, since the size comes from the finished layout's hints.
    fit_to_screen();
}

void UserEditDialog::fit_to_screen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1280 by 800 area is assumed.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The whole form without scrolling when the screen has room for it.
    auto* scroll = findChild<QScrollArea*>("user_scroll");
    const QSize form = scroll->widget()->sizeHint();
    const QSize hint(form.width() + scroll->verticalScrollBar()->sizeHint().width(),
                     form.height() + layout()->itemAt(1)->sizeHint().height() + 8);
    // The height is capped 100 pixels short of the screen and never below 200: on an 800 pixel
    // screen the cap is 700, so a 900 pixel form gets 700 and scrolls.
    const int limit = std::max(200, available.height() - 100);
    const int width = std::max(MIN_WIDTH, hint.width());
    const int height = std::min(std::max(MIN_HEIGHT, hint.height()), limit);
    setMinimumSize(MIN_WIDTH, std::min(height, limit));
    resize(width, height);
    move(available.center() - QPoint(width / 2, height / 2));
}

void UserEditDialog::fill_departments(const std::vector<std::int64_t>& ticked) {
    // Existing boxes are deleted first, so the list can be built again after a department is
    // added.
    for (auto& [id, check] : dept_checks_) delete check;
    dept_checks_.clear();
    for (const auto& d : DepartmentRepo::list_all(app_->cfg())) {
        const bool is_ticked = std::find(ticked.begin(), ticked.end(), d.id) != ticked.end();
        // A department closed since keeps the users it has: shown (marked) and
        // kept while ticked, so that saving the user neither refuses for want
        // of a department nor moves them to another one.
        if (!d.is_active && !is_ticked) continue;
        auto* check = new QCheckBox(qs(d.department_name) + (d.is_active ? QString() : QString::fromUtf8("（無効）")), dept_box_);
        // Named after the department id, so each box can be found by id.
        check->setObjectName(qs("dept_check_" + std::to_string(d.id)));
        check->setChecked(is_ticked);
        dept_column_->addWidget(check);
        dept_checks_.emplace_back(d.id, check);
    }
}

std::vector<std::int64_t> UserEditDialog::ticked_departments() const {
    std::vector<std::int64_t> out;
    for (const auto& [id, check] : dept_checks_)
        if (check->isChecked()) out.push_back(id);
    return out;
}

QString UserEditDialog::error_text() const { return error_->text(); }

void UserEditDialog::open_add_department() {
    if (dept_dialog_ && dept_dialog_->isVisible()) {
        dept_dialog_->raise();
        return;
    }
    // Boxes ticked so far stay ticked and the new department is ticked too, since the list is
    // built afresh.
    auto* dlg = new DeptEditDialog(this, app_->cfg_ptr(), [this](std::int64_t id) {
        std::vector<std::int64_t> ticked = ticked_departments();
        ticked.push_back(id);
        try {
            fill_departments(ticked);
        } catch (const std::exception& e) {
            log_user_dialog.exception(e, "部署一覧の読み込みエラー");
            error_->setText(QString::fromUtf8("エラー: ") + QString::fromUtf8(e.what()));
        }
        // The owner hears of the new department even when the list could not be read again.
        if (actions_.departments_changed) actions_.departments_changed();
    });
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dept_dialog_ = dlg;
    dlg->open();
}

void UserEditDialog::open_password_reset() {
    if (!user_) return;
    if (reset_dialog_ && reset_dialog_->isVisible()) {
        reset_dialog_->raise();
        return;
    }
    auto* dlg = new PasswordResetDialog(this, app_->cfg_ptr(), user_->id);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    reset_dialog_ = dlg;
    dlg->open();
}

void UserEditDialog::save() {
    error_->clear();
    UserForm form;
    // When editing, login id and password are left out and the shown user and grants go along;
    // when creating, no active flag is set.
    if (user_) {
        form.user_id = user_->id;
        form.is_active = active_->isChecked();
        form.shown = user_;
        form.shown_grants = shown_grants_;
    } else {
        form.login_id = text_of(login_id_);
        form.initial_password = password_->text().toStdString();
    }
    form.display_name = text_of(display_name_);
    form.email = text_of(email_);
    form.job_title = text_of(job_title_);
    for (const auto& role : roles_)
        if (role_checks_[role.role_code]->isChecked()) form.role_codes.push_back(role.role_code);
    form.department_ids = ticked_departments();
    // The radios form an exclusive group, so at most one code is picked; with none, primary_role
    // stays as UserForm leaves it.
    for (const auto& [code, radio] : primary_buttons_)
        if (radio->isChecked()) form.primary_role = code;
    // A problem found stops the save with its text on the error line.
    if (auto problem = user_form_problem(form)) {
        error_->setText(qs(*problem));
        return;
    }

    const AppConfig& cfg = app_->cfg();
    std::int64_t user_id = 0;
    // A false result keeps the dialog open with nothing further done.
    if (!run_guarded_save(this, error_, log_user_dialog, "ユーザー保存エラー",
                          [&] { user_id = save_user(cfg, form, acting_user_id()); }))
        return;

    const auto& session = get_current_session();
    // user_id is the id save_user returned, compared with the session's own id.
    if (session && session->user_id == user_id) {
        // The administrator changed their own account: what the window allows
        // from now on follows the stored grants.
        try {
            // A user that can no longer be read leaves the session as it was.
            if (auto me = UserRepo::get_by_id(cfg, user_id)) {
                UserSession rebuilt = build_session(cfg, *me);
                log_user_dialog.info("自身のロール変更を検出 — セッション再構築: role_codes=%s primary=%s",
                                     join_codes(rebuilt.role_codes).c_str(), rebuilt.primary_role.c_str());
                app_->replace_session(rebuilt);
            }
        } catch (const std::exception& e) {
            // The user is already stored, so a failed rebuild is only logged and the dialog still
            // closes.
            log_user_dialog.exception(e, "セッション再構築エラー");
        }
    }
    // The owner is told before accept closes the dialog.
    if (actions_.saved) actions_.saved();
    accept();
}

PasswordResetDialog::PasswordResetDialog(QWidget* parent, ConfigPtr cfg, std::int64_t user_id)
    : QDialog(parent), cfg_(std::move(cfg)), user_id_(user_id) {
    setObjectName("PasswordResetDialog");
    setWindowTitle("パスワードリセット");
    setModal(true);
    resize(320, 160);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel("新しいパスワード:", this));
    password_ = new QLineEdit(this);
    password_->setObjectName("reset_password");
    password_->setEchoMode(QLineEdit::Password);
    column->addWidget(password_);
    error_ = make_error_line(this, "reset_error", 296);
    column->addWidget(error_);
    column->addStretch(1);
    auto* submit = new QPushButton("リセット", this);
    submit->setObjectName("reset_submit");
    submit->setAutoDefault(false);
    connect(submit, &QPushButton::clicked, this, &PasswordResetDialog::submit);
    // Enter in the password field submits just as the button does.
    connect(password_, &QLineEdit::returnPressed, this, &PasswordResetDialog::submit);
    column->addWidget(submit, 0, Qt::AlignHCenter);
}

QString PasswordResetDialog::error_text() const { return error_->text(); }

void PasswordResetDialog::submit() {
    if (!run_guarded_save(this, error_, log_user_dialog, "パスワードリセットエラー", [&] {
            // The new password goes to reset_password with the signed-in user as the one acting.
            reset_password(*cfg_, user_id_, password_->text().toStdString(), acting_user_id());
        }))
        return;
    // The entry is cleared as soon as the reset succeeds, before the notice box.
    password_->clear();
    // An idle sign-out inside the box closes this dialog for good.
    const QPointer<PasswordResetDialog> self(this);
    dialogs::show_info(this, "完了", "パスワードをリセットしました。\n次回ログイン時に変更が求められます。");
    if (self) accept();
}

}  // namespace talvern::ui
