#pragma once
// What the case detail screen shows, read once when the screen is built: the
// case, its checklist, files, status history and return notes, the role the
// screen works in and the approval route in effect. The screen is rebuilt
// after every write, so this is never updated in place.
#include "core/access/auth_models.h"
#include "core/cases/models.h"
#include "core/foundation/config.h"

#include <optional>
#include <string>
#include <vector>

namespace talvern::ui {

// The four roles the detail screen works in.
namespace DetailRole {
inline const std::string SALES = "sales";
inline const std::string LEGAL = "legal";
inline const std::string LEGAL_MANAGER = "legal_manager";
inline const std::string APPROVER = "approver";
bool is_known(const std::string& role);
}  // namespace DetailRole

// The role argument when it is one of the four; otherwise "legal_manager"
// when the window acts as legal manager, "legal" when it acts in a legal
// role, else "sales".
std::string resolve_detail_role(const std::optional<std::string>& role_arg,
                                const std::optional<std::string>& window_role, bool window_is_legal);

struct CaseView {
    std::string request_id;
    std::string detail_role = DetailRole::SALES;
    // The main window acts in a legal role (not the same as the detail role:
    // it decides the clearing of the unread flag).
    bool window_is_legal = false;
    // The signed-in requester may not open this case; nothing else is read.
    bool refused = false;

    std::optional<Request> request;
    std::vector<RequestItem> items;        // sort_order
    std::vector<FileRecord> files;         // kind, version, upload time
    std::vector<StatusEntry> history;      // oldest first
    std::vector<ReturnNote> notes;         // newest first
    ApprovalSettings settings;
    // The review engine's latest decision memo is stale (read only where the
    // approver decides; false when the engine has no memo or is absent).
    bool memo_stale = false;

    bool found() const { return request.has_value(); }
    // Status of the loaded case; empty when not found.
    const std::string& status() const;
    bool legal_role() const { return detail_role == DetailRole::LEGAL || detail_role == DetailRole::LEGAL_MANAGER; }
    // The requester's short view ("sales"); the other three roles get the review view.
    bool requester_view() const { return detail_role == DetailRole::SALES; }
    bool has_resubmission() const;
    bool has_legal_revision() const;
    const std::string& flow_type() const { return settings.approval_flow_type; }
};

// Reads everything the screen shows. A case that is not found (or refused)
// leaves the other lists empty.
CaseView load_case_view(const AppConfig& cfg, const std::string& request_id, const std::string& detail_role,
                        bool window_is_legal);

}  // namespace talvern::ui
