#include "ui/signin/setup_frame.h"

#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/access/password.h"
#include "ui/widgets/themed_widgets.h"
#include "ui/shell/app.h"
#include "ui/widgets/dept_edit_dialog.h"
#include "ui/shell/dialogs.h"
#include "ui/signin/sign_in_widgets.h"
#include "ui/shell/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <set>
#include <stdexcept>

namespace talvern::ui {

using namespace theme;

namespace {
const Logger log_setup("ui.setup_frame");

constexpr int CARD_WIDTH = 560;
constexpr int SIDE_MARGIN = 44;
constexpr int FIELD_GAP = 12;
constexpr int SECTION_GAP = 22;

struct DefaultDept {
    const char* code;
    const char* name;
};
constexpr DefaultDept DEFAULT_DEPTS[] = {
    {"sales", "営業部"},
    {"legal", "法務部"},
    {"planning", "経営企画部"},
    {"audit", "監査部"},
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

void add_section_header(QVBoxLayout* column, QWidget* parent, const QString& title, const QString& description) {
    column->addWidget(sign_in::make_label(parent, title, theme::font(FONT_H3), CLR_TEXT));
    column->addSpacing(2);
    auto* d = sign_in::make_label(parent, description, theme::font(FONT_MUTED), CLR_MUTED);
    d->setWordWrap(true);
    column->addWidget(d);
    column->addSpacing(10);
}

void add_divider(QVBoxLayout* column, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    sign_in::set_background(line, color(CLR_DIVIDER));
    column->addWidget(line);
    column->addSpacing(SECTION_GAP);
}
}  // namespace

SetupFrame::SetupFrame(App* app, QWidget* parent) : Screen(app, parent) {
    style_page(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("setup_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    style_page(content);
    scroll->setWidget(content);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(0, 32, 0, 32);
    page->setSpacing(0);
    page->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // Head.
    const auto centred = Qt::AlignHCenter | Qt::AlignVCenter;
    auto* brand = sign_in::make_label(content, "Mirevo", theme::font(22, true), CLR_ACCENT, centred);
    brand->setObjectName("setup_brand");
    page->addWidget(brand, 0, Qt::AlignHCenter);
    page->addSpacing(4);
    auto* title = sign_in::make_label(content, "初回セットアップ", theme::font(FONT_H2), CLR_TEXT, centred);
    title->setObjectName("setup_title");
    page->addWidget(title, 0, Qt::AlignHCenter);
    page->addSpacing(4);
    auto* lead = sign_in::make_label(content, "システム管理者と初期部署を設定して、Mirevo を始めましょう。",
                                     theme::font(FONT_MUTED), CLR_MUTED, centred);
    lead->setObjectName("setup_lead");
    page->addWidget(lead, 0, Qt::AlignHCenter);
    // 16 below the head; the card keeps the page's 32 below itself.
    page->addSpacing(16);

    QFrame* card = sign_in::make_card(content, "SetupCard", CARD_WIDTH, SIDE_MARGIN, 36, 32);
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    page->addWidget(card, 0, Qt::AlignHCenter);

    // Company.
    add_section_header(column, card, "会社情報", "ログイン画面などに表示される会社名を入力します。");
    company_ = sign_in::add_labelled_entry(column, card, "会社名", "company_name");
    column->addSpacing(SECTION_GAP);
    add_divider(column, card);

    // Departments.
    add_section_header(column, card, "初期部署", "運用する部署にチェックを入れてください。後からでも追加・変更できます。");
    dept_box_ = new QWidget(card);
    dept_column_ = new QVBoxLayout(dept_box_);
    dept_column_->setContentsMargins(0, 0, 0, 0);
    // Each check box keeps 1 pixel above and below (its sheet's margin).
    dept_column_->setSpacing(0);
    column->addWidget(dept_box_);
    for (const auto& d : DEFAULT_DEPTS) add_department_check(d.code, d.name);
    column->addSpacing(4);
    auto* add = make_ghost_button(card, "＋ 部署追加", [this] { open_add_department(); });
    add->setObjectName("add_department");
    column->addWidget(add, 0, Qt::AlignLeft);
    column->addSpacing(SECTION_GAP);
    add_divider(column, card);

    // Administrator.
    add_section_header(column, card, "管理者アカウント", "システム管理者権限を持つ最初のユーザーを作成します。");
    display_name_ = sign_in::add_labelled_entry(column, card, "表示名", "admin_display_name");
    column->addSpacing(FIELD_GAP);
    login_id_ = sign_in::add_labelled_entry(column, card, "ログインID", "admin_login_id");
    column->addSpacing(FIELD_GAP);
    password_ = sign_in::add_labelled_entry(column, card, "パスワード", "admin_password", true);
    column->addSpacing(FIELD_GAP);
    confirm_ = sign_in::add_labelled_entry(column, card, "パスワード（確認）", "admin_password_confirm", true);
    column->addSpacing(6);
    column->addWidget(
        sign_in::make_label(card, "※ パスワードは 8 文字以上で設定してください。", theme::font(FONT_MUTED), CLR_MUTED));

    error_ = new sign_in::ErrorBand(card, CARD_WIDTH - 2 * SIDE_MARGIN - 20, FIELD_GAP);
    column->addWidget(error_);

    column->addSpacing(PAD_SEC);
    auto* submit = make_primary_button(card, "セットアップを完了する", [this] { this->submit(); });
    submit->setObjectName("submit_setup");
    column->addWidget(submit);
}

QString SetupFrame::error_text() const { return error_->message(); }

void SetupFrame::add_department_check(const std::string& code, const std::string& name) {
    auto* check = new QCheckBox(qs(name), dept_box_);
    check->setObjectName(qs("dept_check_" + code));
    check->setFont(theme::font(FONT_BODY));
    check->setStyleSheet(QStringLiteral("QCheckBox { color: %1; margin: 1px 0; }").arg(CLR_TEXT));
    check->setChecked(true);
    dept_column_->addWidget(check, 0, Qt::AlignLeft);
    departments_.push_back({code, name, check});
}

void SetupFrame::open_add_department() {
    if (dept_dialog_) {
        dept_dialog_->raise();
        return;
    }
    auto* dlg = new DeptEditDialog(this, app_->cfg_ptr(), [this](std::int64_t id) { on_department_created(id); });
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dept_dialog_ = dlg;
    dlg->open();
}

void SetupFrame::on_department_created(std::int64_t department_id) {
    try {
        for (const auto& d : DepartmentRepo::list_all(app_->cfg())) {
            if (d.id == department_id) {
                add_department_check(d.department_code, d.department_name);
                return;
            }
        }
        log_setup.warning("作成した部署が見つかりません: id=%lld", static_cast<long long>(department_id));
    } catch (const std::exception& e) {
        log_setup.exception(e, "部署一覧の読み込みエラー");
        dialogs::show_error(this, "エラー",
                            QString::fromUtf8("部署一覧の読み込みに失敗しました。\n") + QString::fromUtf8(e.what()));
    }
}

void SetupFrame::submit() {
    error_->clear();
    const QString display_name = display_name_->text().trimmed();
    const QString login_id = login_id_->text().trimmed();
    const QString password = password_->text();
    const QString confirm = confirm_->text();
    if (display_name.isEmpty()) return error_->set_message("表示名を入力してください。");
    if (login_id.isEmpty()) return error_->set_message("ログインIDを入力してください。");
    if (sign_in::char_count(password) < sign_in::MIN_PASSWORD_LENGTH)
        return error_->set_message("パスワードは 8 文字以上で入力してください。");
    if (password != confirm) return error_->set_message("パスワードが一致しません。もう一度入力してください。");
    std::vector<DeptEntry> checked;
    for (const auto& d : departments_)
        if (d.check->isChecked()) checked.push_back(d);
    if (checked.empty()) return error_->set_message("部署を 1 つ以上選択してください。");

    const AppConfig& cfg = app_->cfg();
    const std::string login = login_id.toStdString();
    dialogs::SavingOverlay overlay(this);
    try {
        overlay.show();
        const HashedPassword hashed = hash_password(password.toStdString());
        if (UserRepo::get_by_login_id(cfg, login)) {
            return error_->set_message(qs("ログインID「" + login + "」は既に使用されています。別のIDを指定してください。"));
        }
        with_retry(cfg, [&](Connection& conn) {
            // Another PC may have finished the setup since this screen was
            // shown; a second one must not create another administrator.
            if (!needs_setup(cfg)) throw std::runtime_error("セットアップは既に完了しています。ログイン画面からログインしてください。");

            std::set<std::string> codes;
            std::set<std::string> names;
            for (const auto& d : DepartmentRepo::list_all(cfg)) {
                codes.insert(d.department_code);
                names.insert(d.department_name);
            }
            AuthDetail all_names = AuthDetail::array();
            AuthDetail created_names = AuthDetail::array();
            for (const auto& d : checked) {
                all_names.push_back(d.name);
                // A department of the same name under another code is the same
                // department to the users: it is not added twice.
                if (codes.count(d.code) || names.count(d.name)) {
                    log_setup.info("部署 %s は既に存在 — スキップ", d.code.c_str());
                    continue;
                }
                Department dept;
                dept.department_code = d.code;
                dept.department_name = d.name;
                dept.is_active = true;
                DepartmentRepo::insert(conn, dept);
                codes.insert(d.code);
                names.insert(d.name);
                created_names.push_back(d.name);
            }

            User user;
            user.login_id = login;
            user.display_name = display_name.toStdString();
            user.password_hash = hashed.hash;
            user.password_salt = hashed.salt;
            user.is_active = true;
            user.force_password_change = false;
            const std::int64_t user_id = UserRepo::insert(conn, user);

            // Without the role the new user could not administer anything and
            // the next start would ask for the setup again: write nothing.
            const auto admin_role = RoleRepo::get_by_code(cfg, RoleCode::SYSTEM_ADMIN);
            if (!admin_role) throw std::runtime_error("ロール system_admin が見つかりません。");
            UserRoleRepo::grant(conn, user_id, admin_role->id, std::nullopt, true);

            AuthDetail detail;
            detail["company"] = company_->text().trimmed().toStdString();
            detail["departments"] = all_names;
            detail["created_departments"] = created_names;
            AuthAuditRepo::log(conn, user_id, AuthEvent::SETUP_COMPLETED, detail);
        });
        overlay.hide();
        log_setup.info("初回セットアップ完了: admin=%s", login.c_str());
        dialogs::show_info(this, "完了", "セットアップが完了しました。\nログイン画面に進みます。");
        app_->show_login();
    } catch (const std::exception& e) {
        overlay.hide();
        log_setup.exception(e, "セットアップエラー");
        error_->set_message(QString::fromUtf8("エラーが発生しました: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace talvern::ui
