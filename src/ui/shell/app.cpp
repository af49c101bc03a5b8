#include "ui/shell/app.h"

#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/cases/case_access.h"
#include "core/foundation/strings.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/screen.h"
#include "ui/shell/screen_factory.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace talvern::ui {

namespace {
const Logger log_app("ui.app");

QString qs(const std::string& s) { return QString::fromStdString(s); }


const std::vector<std::string> kBusinessRolesForDetailReaders = {"legal", "legal_manager", "auditor", "approver",
                                                                 "system_admin"};
}  // namespace

const std::map<std::string, std::string> ROLE_CODE_TO_UI = {
    {RoleCode::REQUESTER, "requester"}, {RoleCode::LEGAL, "legal_staff"},   {RoleCode::LEGAL_MANAGER, "legal_manager"},
    {RoleCode::APPROVER, "approver"},   {RoleCode::AUDITOR, "auditor"},     {RoleCode::SYSTEM_ADMIN, "system_admin"},
};

const std::map<std::string, std::string> ROLE_LABELS = {
    {"requester", "担当者"}, {"legal_staff", "法務担当者"}, {"legal_manager", "法務責任者"},
    {"approver", "決裁者"},  {"auditor", "監査"},         {"system_admin", "システム管理者"},
};

const std::vector<std::string> LEGAL_ROLES = {"legal_staff", "legal_manager"};

std::string role_code_to_ui(const std::string& role_code) {
    auto it = ROLE_CODE_TO_UI.find(role_code);
    return it == ROLE_CODE_TO_UI.end() ? role_code : it->second;
}

std::string ui_role_label(const std::optional<std::string>& ui_role) {
    if (!ui_role) return "未選択";
    auto it = ROLE_LABELS.find(*ui_role);
    return it == ROLE_LABELS.end() ? *ui_role : it->second;
}

bool is_legal_ui_role(const std::string& ui_role) {
    return std::find(LEGAL_ROLES.begin(), LEGAL_ROLES.end(), ui_role) != LEGAL_ROLES.end();
}

App::App(ConfigPtr cfg, bool capture_mode, QWidget* parent)
    : QMainWindow(parent), cfg_(std::move(cfg)), capture_mode_(capture_mode) {
    setObjectName("App");
    setWindowTitle(QString::fromUtf8(S::APP_TITLE));
    resize(1100, 700);
    setMinimumSize(900, 550);

    status_label_ = theme::plain_label(QString(), this);
    status_label_->setObjectName("status_label");
    status_label_->setFrameShape(QFrame::Panel);
    status_label_->setFrameShadow(QFrame::Sunken);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_label_->setContentsMargins(8, 2, 8, 2);
    statusBar()->addWidget(status_label_, 1);
    update_status_bar();

    build_menu();

    container_ = new QStackedWidget(this);
    container_->setObjectName("container");
    setCentralWidget(container_);

    idle_timer_ = new QTimer(this);
    idle_timer_->setSingleShot(true);
    connect(idle_timer_, &QTimer::timeout, this, &App::on_idle_timeout);
    // 0 or less switches the idle logout off; counted wide so that no value
    // wraps round into a timer that fires.
    const long long idle_ms = cfg_->idle_timeout_minutes > 0 ? cfg_->idle_timeout_minutes * 60000LL : 0;
    idle_timeout_ms_ = static_cast<int>(std::min<long long>(idle_ms, std::numeric_limits<int>::max()));
    if (idle_timeout_ms_ > 0) qApp->installEventFilter(this);

    if (capture_mode_) {
        show_screen(keep_screen("role_select", [this] { return make_role_select_frame(this); }));
    } else if (needs_setup(*cfg_)) {  // a failed check throws: the start-up reports it, setup stays shut
        show_setup();
    } else {
        show_login();
    }
}

App::~App() {
    if (qApp) qApp->removeEventFilter(this);
}

void App::build_menu() {
    QMenu* file = menuBar()->addMenu(QString::fromUtf8(S::MENU_FILE));
    file->setObjectName("menu_file");
    file->setTearOffEnabled(false);
    auto add = [this](QMenu* menu, const char* text, const char* name, auto slot) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(file, "ロール切替", "action_role_switch", [this] { open_role_switcher(); });
    file->addSeparator();
    add(file, S::MENU_NEW_REQUEST, "action_new_request", [this] { show_new_request(); });
    add(file, S::MENU_REFRESH, "action_refresh", [this] { show_top(); });
    file->addSeparator();
    add(file, "パスワード変更", "action_password_change", [this] { show_password_change(false); });
    add(file, S::MENU_SETTINGS, "action_settings", [this] { show_settings(); });
    file->addSeparator();
    add(file, "ログアウト", "action_logout", [this] { logout(); });
    add(file, S::MENU_EXIT, "action_exit", [this] { close(); });

    QMenu* help = menuBar()->addMenu("ヘルプ");
    help->setObjectName("menu_help");
    help->setTearOffEnabled(false);
    add(help, S::MENU_DISCLAIMER, "action_disclaimer", [this] { dialogs::DisclaimerDialog::show(this, cfg()); });
    help->addSeparator();
    add(help, "バージョン情報", "action_version", [this] {
        dialogs::show_info(this, "バージョン情報", QString::fromUtf8(theme::APP_VERSION_LABEL) + "\n\n法務受付管理システム");
    });
}

QString App::status_text() const { return status_label_->text(); }

void App::update_status_bar() {
    std::string user = current_user_.empty() ? "---" : current_user_;
    status_label_->setText(qs("ユーザー: " + user + "  |  ロール: " + ui_role_label(current_role_)));
}

// ---- registry ----------------------------------------------------------------

Screen* App::screen(const std::string& key) const {
    auto it = registry_.find(key);
    return it == registry_.end() ? nullptr : it->second.data();
}

std::vector<std::string> App::registered_keys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : registry_)
        if (v) keys.push_back(k);
    return keys;
}

void App::show_screen(Screen* s) {
    if (!s) return;
    if (current_ && current_ != s) current_->hide();
    if (container_->indexOf(s) < 0) container_->addWidget(s);
    container_->setCurrentWidget(s);
    s->show();
    current_ = s;
}

void App::destroy_screen(const std::string& key) {
    auto it = registry_.find(key);
    if (it == registry_.end()) return;
    QPointer<Screen> s = it->second;
    registry_.erase(it);
    if (!s) return;
    if (current_ == s) current_ = nullptr;
    container_->removeWidget(s);
    s->hide();
    s->deleteLater();
}

Screen* App::replace_screen(const std::string& key, const Factory& make) {
    // The screen replaced goes once its successor is built. Taken out first
    // while shown (the case screen opened again after a change), it made the
    // stack bring up another screen, the home with all its lists, only to
    // hide it again; and a box the building raised stood over that screen.
    const unsigned sign_outs = sign_outs_;
    Screen* s = make();
    if (sign_outs != sign_outs_) {
        // Signed out inside one of the new screen's boxes (a warning its
        // building raised): what it shows belongs to nobody now, and the
        // sign-out took the screen it replaces down with the others.
        s->hide();
        s->deleteLater();
        return nullptr;
    }
    s->setObjectName(qs(key));
    container_->addWidget(s);
    if (Screen* old = screen(key); old && container_->currentWidget() == old) container_->setCurrentWidget(s);
    destroy_screen(key);
    registry_[key] = s;
    return s;
}

Screen* App::keep_screen(const std::string& key, const Factory& make) {
    if (Screen* s = screen(key)) return s;
    return replace_screen(key, make);
}

void App::destroy_screens_except(const std::vector<std::string>& keep) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : registry_)
        if (std::find(keep.begin(), keep.end(), k) == keep.end()) keys.push_back(k);
    for (const auto& k : keys) {
        try {
            destroy_screen(k);
        } catch (const std::exception&) {
            log_app.warning("フレーム破棄失敗 key=%s", k.c_str());
            registry_.erase(k);
        }
    }
}

// ---- sign-in -------------------------------------------------------------------

void App::show_setup() {
    show_screen(replace_screen("setup", [this] { return make_setup_frame(this); }));
}

void App::show_login() {
    Screen* s = replace_screen("login", [this] { return make_login_frame(this); });
    if (!s) return;
    show_screen(s);
    if (QWidget* field = s->findChild<QWidget*>("login_id")) field->setFocus();
}

void App::show_password_change(bool force) {
    if (!force && !capture_mode_ && !signed_in()) {
        // Before sign-in only the change the login demanded is open (a signed
        // in session is pending only then); it stays the forced one, whose
        // completion is recorded as such and leads into the system.
        if (!get_current_session()) {
            refuse_screen("password_change");
            return;
        }
        force = true;
    }
    show_screen(replace_screen("password_change", [this, force] { return make_password_change_frame(this, force); }));
}

void App::after_login(const UserSession& session) {
    session_ = session;
    set_current_session(session);
    current_user_ = session.display_name;
    std::string role = role_code_to_ui(session.primary_role);
    if (role == "system_admin") {
        for (const auto& code : session.role_codes) {
            if (code != RoleCode::SYSTEM_ADMIN) {
                role = role_code_to_ui(code);
                break;
            }
        }
    }
    set_role_and_navigate(role);
    reset_idle_timer();
}

void App::replace_session(const UserSession& session) {
    if (!signed_in()) return;
    session_ = session;
    set_current_session(session);
    current_user_ = session.display_name;
    // A role taken away (an administrator editing his own account) is no
    // longer acted in: the legal view of the lists, sensitive cases
    // included, goes with it.
    if (current_role_ && std::none_of(session.role_codes.begin(), session.role_codes.end(), [&](const std::string& code) {
            return role_code_to_ui(code) == *current_role_;
        })) {
        log_app.info("[ROLE] role no longer granted: %s", current_role_->c_str());
        current_role_.reset();
        is_legal_ = false;
    }
    update_status_bar();
}

void App::audit_best_effort(const std::string& event, const nlohmann::ordered_json& detail, const char* skip_log) {
    const auto& s = get_current_session();
    if (!s) return;
    try {
        with_retry(cfg(), [&](Connection& c) { AuthAuditRepo::log(c, s->user_id, event, detail); });
    } catch (const std::exception& e) {
        log_app.exception_at(LogLevel::Debug, e, "%s", skip_log);
    }
}

void App::set_role_and_navigate(const std::string& ui_role) {
    std::optional<std::string> previous = current_role_;
    current_role_ = ui_role;
    is_legal_ = is_legal_ui_role(ui_role);
    update_status_bar();
    log_app.info("[ROLE] selected role=%s  is_legal=%s", ui_role.c_str(), is_legal_ ? "True" : "False");
    if (previous && *previous != ui_role)
        audit_best_effort(AuthEvent::ROLE_SWITCH, {{"from", *previous}, {"to", ui_role}}, "ロール切替監査ログ記録スキップ");
    destroy_screens_except({"login", "setup", "password_change"});
    navigate_home();
}

void App::navigate_home() {
    const std::string role = current_role_.value_or("");
    if (role == "requester") show_home_requester();
    else if (is_legal_ui_role(role)) show_home_legal();
    else if (role == "approver") show_home_approver();
    else if (role == "auditor") show_home_auditor();
    else if (role == "system_admin") show_admin();
    else show_top();
}

bool App::setup_still_needed() const {
    try {
        return needs_setup(*cfg_);
    } catch (const std::exception& e) {
        log_app.warning("セットアップ要否の確認に失敗しました: %s", e.what());
        return true;  // stays on the setup, which checks again before it writes
    }
}

void App::logout() {
    // Nobody is signed in during the first-run setup, and nobody could sign
    // in at a login before it is done (once another PC has done it, the login
    // is where the setup sends the user).
    if (!signed_in() && current_ && current_ == screen("setup") && setup_still_needed()) return;
    ++sign_outs_;
    // A box or a file picker the signed-out user left open must not act for
    // them (or for the next person at the PC) once closed; a window of its
    // own (the sign-in audit log) must not go on showing their data.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible()) continue;
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        else if (w->isWindow() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)) w->close();
    }
    if (get_current_session()) audit_best_effort(AuthEvent::LOGOUT, nlohmann::ordered_json::object(), "ログアウト監査ログ記録スキップ");
    session_.reset();
    clear_current_session();
    current_user_.clear();
    is_legal_ = false;
    current_role_.reset();
    update_status_bar();
    destroy_screens_except({});
    current_ = nullptr;
    stop_idle_timer();
    show_login();
}

// ---- screen checks -------------------------------------------------------------

void App::refuse_screen(const std::string& screen_name) {
    dialogs::show_error(this, "権限エラー", qs("この画面にアクセスする権限がありません。\n(" + screen_name + ")"));
}

bool App::require_sign_in(const std::string& screen_name) {
    if (capture_mode_ || signed_in()) return true;
    // Before sign-in there is nobody to record the refusal for.
    refuse_screen(screen_name);
    return false;
}

bool App::check_screen_role(const std::vector<std::string>& role_codes, const std::string& screen_name) {
    if (!require_sign_in(screen_name)) return false;
    if (capture_mode_ || session_->has_any_role(role_codes)) return true;
    refuse_screen(screen_name);
    audit_best_effort(AuthEvent::UNAUTHORIZED_ACCESS_DENIED,
                      {{"screen_name", screen_name}, {"attempted_action", "screen_access"}},
                      "権限拒否監査ログ記録スキップ");
    return false;
}

void App::show_home(const std::string& key, const std::vector<std::string>& codes, const char* refresh_failure) {
    if (!check_screen_role(codes, key)) return;
    const unsigned sign_outs = sign_outs_;
    Screen* s = keep_screen(key, [this, key] { return make_home_frame(this, key); });
    if (!s) return;
    try {
        s->refresh();
    } catch (const std::exception& e) {
        log_app.exception_at(LogLevel::Warning, e, "%s", refresh_failure);
    }
    if (sign_outs == sign_outs_) show_screen(s);
}

void App::show_home_requester() { show_home("home_requester", {"requester", "system_admin"}, "担当者ホーム refresh 失敗"); }
void App::show_home_legal() { show_home("home_legal", {"legal", "legal_manager", "system_admin"}, "法務ホーム refresh 失敗"); }
void App::show_home_approver() { show_home("home_approver", {"approver", "system_admin"}, "承認者ホーム refresh 失敗"); }
void App::show_home_auditor() { show_home("home_auditor", {"auditor", "system_admin"}, "監査ホーム refresh 失敗"); }

void App::show_audit_detail(const std::string& request_id) {
    if (!check_screen_role({"auditor", "system_admin"}, "audit_detail")) return;
    show_screen(replace_screen("audit_detail_" + request_id, [this, request_id] { return make_audit_detail_frame(this, request_id); }));
}

void App::show_new_request() {
    if (!check_screen_role({"requester", "system_admin"}, "new_request")) return;
    show_screen(replace_screen("new_request", [this] { return make_new_request_frame(this); }));
}

void App::show_top() {
    if (!require_sign_in("top")) return;
    Screen* s = keep_screen("top", [this] { return make_top_frame(this); });
    if (!s) return;
    show_screen(s);
    s->refresh();
}

void App::show_top_with_filter(const std::string& filter_code) {
    if (!require_sign_in("top")) return;
    Screen* s = keep_screen("top", [this] { return make_top_frame(this); });
    if (!s) return;
    show_screen(s);
    s->set_filter(qs(filter_code));
}

void App::show_admin() {
    if (!(session_ && session_->has_role(RoleCode::SYSTEM_ADMIN))) {
        dialogs::show_error(this, "権限エラー", "システム管理者権限がありません。");
        return;
    }
    show_screen(replace_screen("admin", [this] { return make_admin_frame(this); }));
}

void App::show_settings() {
    if (!(session_ && session_->has_role(RoleCode::SYSTEM_ADMIN))) {
        dialogs::show_info(this, "アクセス制限", "設定画面はシステム管理者のみ利用できます。\n管理者にお問い合わせください。");
        return;
    }
    show_admin();
}

void App::show_detail(const std::string& request_id, const std::optional<std::string>& detail_role) {
    if (!require_sign_in("detail")) return;
    if (session_ && session_->has_role(RoleCode::REQUESTER) && !session_->has_any_role(kBusinessRolesForDetailReaders)) {
        bool allowed = true;
        try {
            allowed = requester_may_open_case(cfg(), request_id, session_->user_id, session_->department_ids);
        } catch (const std::exception& e) {
            log_app.warning("案件の閲覧権限確認に失敗しました: %s", e.what());
            allowed = false;
        }
        if (!allowed) {
            dialogs::show_error(this, "権限エラー", "この案件を閲覧する権限がありません。");
            return;
        }
    }
    show_screen(replace_screen("detail_" + request_id,
                               [this, request_id, detail_role] { return make_detail_frame(this, request_id, detail_role); }));
}

// ---- role switcher -------------------------------------------------------------

void App::show_role_select() {
    if (signed_in()) open_role_switcher();
    else show_login();
}

void App::show_legal_role_select() { open_role_switcher(); }

void App::open_role_switcher() {
    if (!signed_in()) {
        dialogs::show_warning(this, "警告", "ログインしていません。");
        return;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& code : session_->role_codes) {
        std::string ui = role_code_to_ui(code);
        // Granted for two departments, a role is listed twice in the session.
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == ui; });
        if (!listed) entries.emplace_back(ui, ui_role_label(ui));
    }
    if (entries.size() <= 1) {
        dialogs::show_info(this, "ロール切替", "切替可能なロールがありません。");
        return;
    }
    if (role_dialog_) role_dialog_->close();
    auto* dlg = new QDialog(this);
    role_dialog_ = dlg;
    dlg->setObjectName("RoleSwitchDialog");
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle("ロール切替");
    dlg->setModal(true);
    dlg->resize(300, 250);
    auto* layout = new QVBoxLayout(dlg);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A widget across the width less the side margins, with `vertical` pixels above and below.
    auto add_row = [layout](QWidget* w, int side, int vertical) {
        layout->addSpacing(vertical);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(side, 0, side, 0);
        row->addWidget(w);
        layout->addLayout(row);
        layout->addSpacing(vertical);
    };
    auto* prompt = theme::plain_label("切替先ロールを選択してください:", dlg);
    prompt->setObjectName("role_prompt");
    prompt->setFont(theme::font(10));
    layout->addSpacing(16);
    layout->addWidget(prompt, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    for (const auto& [ui, label] : entries) {
        bool current = current_role_ && *current_role_ == ui;
        auto* b = new QPushButton(qs(current ? label + "（現在）" : label), dlg);
        b->setObjectName(qs("role_btn_" + ui));
        b->setEnabled(!current);
        connect(b, &QPushButton::clicked, this, [this, dlg, ui = ui] {
            dlg->close();
            set_role_and_navigate(ui);
        });
        add_row(b, 30, 3);
    }
    if (session_->is_system_admin && current_role_.value_or("") != "system_admin") {
        auto* sep = new QFrame(dlg);
        sep->setObjectName("role_separator");
        sep->setFrameShape(QFrame::HLine);
        add_row(sep, 30, 6);
        auto* b = new QPushButton("システム管理画面", dlg);
        b->setObjectName("role_btn_admin");
        connect(b, &QPushButton::clicked, this, [this, dlg] {
            dlg->close();
            show_admin();
        });
        add_row(b, 30, 3);
    }
    auto* cancel = new QPushButton("キャンセル", dlg);
    cancel->setObjectName("role_btn_cancel");
    connect(cancel, &QPushButton::clicked, dlg, &QDialog::close);
    layout->addSpacing(10);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addStretch(1);
    dlg->show();
}

// ---- idle logout ---------------------------------------------------------------

bool App::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
            reset_idle_timer();
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void App::reset_idle_timer() {
    if (idle_timeout_ms_ <= 0 || !signed_in()) return;
    idle_timer_->start(idle_timeout_ms_);
}

void App::stop_idle_timer() { idle_timer_->stop(); }

bool App::idle_timer_active() const { return idle_timer_->isActive(); }

void App::on_idle_timeout() {
    if (!signed_in()) return;
    log_app.info("無操作タイムアウト: 自動ログアウト (user=%s)", current_user_.c_str());
    // Signed out before the box, not after it is closed: an unattended PC must
    // not keep showing the case, nor keep the session, until someone clicks.
    logout();
    dialogs::show_info(this, "自動ログアウト", "一定時間操作がなかったため、自動的にログアウトしました。");
}

}  // namespace talvern::ui
