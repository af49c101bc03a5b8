#pragma once
// One place that says which class serves each screen of the registry.
#include <optional>
#include <string>

namespace talvern::ui {

class App;
class Screen;

Screen* make_setup_frame(App* app);
Screen* make_login_frame(App* app);
Screen* make_password_change_frame(App* app, bool force);
Screen* make_role_select_frame(App* app);
// key: "home_requester", "home_legal", "home_approver" or "home_auditor".
Screen* make_home_frame(App* app, const std::string& key);
Screen* make_top_frame(App* app);
Screen* make_admin_frame(App* app);
Screen* make_new_request_frame(App* app);
Screen* make_audit_detail_frame(App* app, const std::string& request_id);
Screen* make_detail_frame(App* app, const std::string& request_id, const std::optional<std::string>& detail_role);

}  // namespace talvern::ui
