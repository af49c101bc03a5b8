#pragma once
// Whose turn a case is. At most one role waits on a case at any time, it
// depends on the status and the approval route, decisions are made per role
// (not per person), and a completed case is nobody's turn.
#include "core/access/auth_models.h"
#include "core/foundation/config.h"

#include <optional>
#include <string>

namespace talvern {

// The approval route in effect; never fails. Settings an administrator never
// saved give way to the configuration's single_legal_mode.
ApprovalSettings get_settings_safe(const AppConfig& cfg);

// An approver step exists (every flow but "no_approval").
bool is_approval_step_active(const ApprovalSettings& settings);
// The legal manager's step is mandatory.
bool is_manager_step_active(const ApprovalSettings& settings);

// The role code whose turn it is; none for a completed case or an unknown
// status (the latter with a warning).
std::optional<std::string> get_waiting_role(const std::string& status, const ApprovalSettings& settings);
bool is_role_waiting(const std::string& status, const std::string& role, const ApprovalSettings& settings);
// May the role act on the case (change its status and similar)?
bool is_case_actionable_by_role(const std::string& status, const std::string& role, const ApprovalSettings& settings);
// Does a case in this status count on the role's home?
bool is_status_relevant_for_role(const std::string& status, const std::string& role, const ApprovalSettings& settings);
bool should_approver_see_case(const std::string& status, const ApprovalSettings& settings);

}  // namespace talvern
