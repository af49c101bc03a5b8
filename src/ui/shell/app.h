#pragma once
// The one top-level window: menu bar, status bar, a container showing one
// screen at a time, the screen registry, the sign-in state, role switching
// and the idle logout.
#include "core/access/auth_models.h"
#include "core/foundation/config.h"
#include "ui/shell/screen.h"

#include <nlohmann/json.hpp>

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QStackedWidget;
class QTimer;

namespace talvern::ui {

// The UI role of each role code (the administration screen uses the same map).
extern const std::map<std::string, std::string> ROLE_CODE_TO_UI;
// Status-bar and role-switcher label of each UI role.
extern const std::map<std::string, std::string> ROLE_LABELS;
// The UI roles that see sensitive cases.
extern const std::vector<std::string> LEGAL_ROLES;

// UI role of a granted role code; a code not in the map is used unchanged.
std::string role_code_to_ui(const std::string& role_code);
// Label of a UI role; the role itself when it has none, "未選択" for none.
std::string ui_role_label(const std::optional<std::string>& ui_role);
bool is_legal_ui_role(const std::string& ui_role);

class App : public QMainWindow {
    Q_OBJECT
public:
    // Opens the setup or the login screen (the role selection in the capture
    // mode). Throws when the user table cannot be read to choose between them.
    App(ConfigPtr cfg, bool capture_mode = false, QWidget* parent = nullptr);
    ~App() override;

    // What screens read.
    const AppConfig& cfg() const { return *cfg_; }
    const ConfigPtr& cfg_ptr() const { return cfg_; }
    const std::string& current_user() const { return current_user_; }
    bool is_legal() const { return is_legal_; }
    const std::optional<std::string>& current_role() const { return current_role_; }
    const std::optional<UserSession>& session() const { return session_; }
    bool capture_mode() const { return capture_mode_; }
    void set_capture_mode(bool on) { capture_mode_ = on; }

    // Navigation.
    void show_setup();
    void show_login();
    void show_password_change(bool force = false);
    void after_login(const UserSession& session);
    // Replaces the signed-in user's session and the process-wide one without
    // navigating (after administrators changed their own account).
    void replace_session(const UserSession& session);
    void logout();
    void set_role_and_navigate(const std::string& ui_role);
    void navigate_home();
    void show_role_select();
    void show_legal_role_select();
    void show_home_requester();
    void show_home_legal();
    void show_home_approver();
    void show_home_auditor();
    void show_audit_detail(const std::string& request_id);
    void show_top();
    void show_top_with_filter(const std::string& filter_code);
    void show_admin();
    void show_settings();
    void show_new_request();
    void show_detail(const std::string& request_id, const std::optional<std::string>& detail_role = std::nullopt);

    // Registry access (tests and the capture mode).
    Screen* screen(const std::string& key) const;
    Screen* current_screen() const { return current_; }
    std::vector<std::string> registered_keys() const;
    QString status_text() const;
    bool idle_timer_active() const;
    int idle_timeout_ms() const { return idle_timeout_ms_; }
    QDialog* role_switch_dialog() const { return role_dialog_; }

    // Idle logout.
    void reset_idle_timer();
    void stop_idle_timer();
    void on_idle_timeout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Factory = std::function<Screen*()>;
    void build_menu();
    void update_status_bar();
    void show_screen(Screen* screen);
    // Creates the screen under `key`, replacing a registered one. None when
    // the user was signed out while it was being built (inside a box of its).
    Screen* replace_screen(const std::string& key, const Factory& make);
    // Returns the registered screen, creating it on first use (none as above).
    Screen* keep_screen(const std::string& key, const Factory& make);
    void destroy_screen(const std::string& key);
    void destroy_screens_except(const std::vector<std::string>& keep);
    // The permission error of the screen check, naming the screen.
    void refuse_screen(const std::string& screen_name);
    // Refuses (recording nothing) while nobody is signed in, outside the capture mode.
    bool require_sign_in(const std::string& screen_name);
    bool check_screen_role(const std::vector<std::string>& role_codes, const std::string& screen_name);
    bool signed_in() const { return session_.has_value(); }
    bool setup_still_needed() const;
    void show_home(const std::string& key, const std::vector<std::string>& codes, const char* refresh_failure);
    void audit_best_effort(const std::string& event, const nlohmann::ordered_json& detail, const char* skip_log);
    void open_role_switcher();

    ConfigPtr cfg_;
    std::optional<UserSession> session_;
    std::string current_user_;
    bool is_legal_ = false;
    std::optional<std::string> current_role_;
    bool capture_mode_;
    QLabel* status_label_ = nullptr;
    QStackedWidget* container_ = nullptr;
    std::map<std::string, QPointer<Screen>> registry_;
    QPointer<Screen> current_;
    int idle_timeout_ms_ = 0;
    QTimer* idle_timer_ = nullptr;
    QPointer<QDialog> role_dialog_;
    unsigned sign_outs_ = 0;  // counts logouts, so that work begun before one can tell
};

}  // namespace talvern::ui
