/*
 * Loads everything the case detail screen shows in one pass and decides which role the screen
 * works in. Before anything is read, an access check based on the signed-in session may refuse the
 * case. In that case the returned view is marked refused and left empty. Otherwise, the case row
 * is read first. Its items, files, history, notes and approval settings follow only when the case
 * exists. The review engine's memo staleness is read only for an approver deciding a case that is
 * ready for approval.
 */
#include "ui/detail/case_view.h"

#include "core/access/auth.h"
#include "core/cases/case_access.h"
#include "core/cases/repository.h"
#include "core/foundation/log.h"
#include "core/review/mirevo_engine.h"
#include "core/services/role_routing.h"

#include <algorithm>

namespace talvern::ui {

namespace {
const Logger log_view("ui.detail_frame");

// A requester with no reviewing role sees only the cases the case-access
// check lets through; everybody else (and nobody signed in) sees all.
bool may_open(const AppConfig& cfg, const std::string& request_id) {
    const auto& session = get_current_session();
    // With nobody signed in, or a session without the requester role, the case is always open to
    // view.
    if (!session || !session->has_role(RoleCode::REQUESTER)) return true;
    static const std::vector<std::string> readers = {RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::AUDITOR,
                                                     RoleCode::APPROVER, RoleCode::SYSTEM_ADMIN};
    // A requester who also holds any reading role sees every case; only a pure requester goes
    // through the per-case check on user and departments.
    if (session->has_any_role(readers)) return true;
    return requester_may_open_case(cfg, request_id, session->user_id, session->department_ids);
}
}  // namespace

bool DetailRole::is_known(const std::string& role) {
    return role == SALES || role == LEGAL || role == LEGAL_MANAGER || role == APPROVER;
}

std::string resolve_detail_role(const std::optional<std::string>& role_arg,
                                const std::optional<std::string>& window_role, bool window_is_legal) {
    // An unknown role argument falls through; for example, "auditor" with window_role
    // "legal_manager" resolves to legal_manager, and with no window role and window_is_legal false
    // it resolves to sales.
    if (role_arg && DetailRole::is_known(*role_arg)) return *role_arg;
    if (window_role && *window_role == "legal_manager") return DetailRole::LEGAL_MANAGER;
    if (window_is_legal) return DetailRole::LEGAL;
    return DetailRole::SALES;
}

const std::string& CaseView::status() const {
    // A static empty string, so the returned reference stays valid when no case was loaded.
    static const std::string none;
    return request ? request->status : none;
}

bool CaseView::has_resubmission() const {
    return std::any_of(history.begin(), history.end(), [](const StatusEntry& e) { return e.resubmission_type.has_value(); });
}

bool CaseView::has_legal_revision() const {
    return std::any_of(files.begin(), files.end(),
                       [](const FileRecord& f) { return f.kind == FileKind::LEGAL_REVISION; });
}

CaseView load_case_view(const AppConfig& cfg, const std::string& request_id, const std::string& detail_role,
                        bool window_is_legal) {
    CaseView v;
    v.request_id = request_id;
    v.detail_role = detail_role;
    v.window_is_legal = window_is_legal;
    // The refusal check comes before any read, so a refused view also reports found() as false.
    if (!may_open(cfg, request_id)) {
        log_view.warning("[DETAIL] 閲覧権限なし: request_id=%s", request_id.c_str());
        v.refused = true;
        return v;
    }
    v.request = RequestRepo::get_by_request_id(cfg, request_id);
    // A missing case returns with every list empty and memo_stale false.
    if (!v.request) return v;
    v.items = RequestItemRepo::list_by_request(cfg, request_id);
    v.files = FileRepo::list_by_request(cfg, request_id);
    v.history = StatusRepo::list_by_request(cfg, request_id);
    v.notes = ReturnNoteRepo::list_by_request(cfg, request_id);
    v.settings = get_settings_safe(cfg);
    // The engine is asked only for an approver on a case ready for approval; in every other
    // situation memo_stale stays false.
    if (detail_role == DetailRole::APPROVER && v.request->status == Status::READY_FOR_APPROVAL) {
        if (auto memo = mirevo::get_latest_decision_memo(request_id)) v.memo_stale = memo->is_stale;
    }
    return v;
}

}  // namespace talvern::ui
