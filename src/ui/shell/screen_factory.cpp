#include "ui/shell/screen_factory.h"

#include "core/foundation/strings.h"
#include "ui/admin/admin_frame.h"
#include "ui/audit/audit_detail_frame.h"
#include "ui/audit/home_auditor_frame.h"
#include "ui/shell/app.h"
#include "ui/detail/detail_frame.h"
#include "ui/lists/home_approver.h"
#include "ui/lists/home_legal.h"
#include "ui/lists/home_requester.h"
#include "ui/lists/top_frame.h"
#include "ui/request/new_request_frame.h"
#include "ui/signin/login_frame.h"
#include "ui/signin/password_change_frame.h"
#include "ui/signin/role_select_frame.h"
#include "ui/signin/setup_frame.h"
#include "ui/shell/screen.h"

namespace talvern::ui {

Screen* make_setup_frame(App* app) { return new SetupFrame(app); }
Screen* make_login_frame(App* app) { return new LoginFrame(app); }
Screen* make_password_change_frame(App* app, bool force) { return new PasswordChangeFrame(app, force); }
Screen* make_role_select_frame(App* app) { return new RoleSelectFrame(app); }

Screen* make_home_frame(App* app, const std::string& key) {
    if (key == "home_requester") return new HomeRequesterFrame(app);
    if (key == "home_legal") return new HomeLegalFrame(app);
    if (key == "home_approver") return new HomeApproverFrame(app);
    return new HomeAuditorFrame(app);
}

Screen* make_top_frame(App* app) { return new TopFrame(app); }
Screen* make_admin_frame(App* app) { return new AdminFrame(app); }
Screen* make_new_request_frame(App* app) { return new NewRequestFrame(app); }
Screen* make_audit_detail_frame(App* app, const std::string& request_id) {
    return new AuditDetailFrame(app, request_id);
}
Screen* make_detail_frame(App* app, const std::string& request_id, const std::optional<std::string>& detail_role) {
    return new DetailFrame(app, request_id, detail_role);
}

}  // namespace talvern::ui
