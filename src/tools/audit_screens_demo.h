#pragma once
// The audit screens in talvern-screens: the capture mode's demo cases with
// the histories, files, review-engine records and sign-ins that give an
// auditor something to find, and the log window as a screen of its own.
#include "core/foundation/config.h"

#include <filesystem>
#include <string>

class QWidget;

namespace talvern::ui {
class App;
}

namespace talvern::tools {

// Screens that show audit data: the routes auditor_home, auditor_home_crosstab
// and audit_detail, and "auditor_auth_log" (the authentication log window).
bool is_audit_screen(const std::string& screen);
// "auditor_auth_log", which is no route of the capture mode.
inline constexpr const char* AUTH_LOG_SCREEN = "auditor_auth_log";

// Replaces the scratch site's database by the demo one and adds the audit
// demo data; the review engine, when it is beside the program, gets its
// records in `site_dir`.
void seed_audit_demo(const AppConfig& cfg, const std::filesystem::path& site_dir);

// Opens the log window over the auditor home (for AUTH_LOG_SCREEN); false
// when it cannot be opened.
bool open_auth_log_screen(ui::App& app);
// What is pictured or described for the screen: the log window for
// AUTH_LOG_SCREEN, the main window for every other screen.
QWidget& screen_target(ui::App& app, const std::string& screen);

}  // namespace talvern::tools
