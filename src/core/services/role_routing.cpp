/*
 * Decides whose turn a case is from its status and the approval settings. get_settings_safe loads
 * the settings, falls back to defaults on any std::exception, and applies the configured
 * single-legal mode. get_waiting_role maps each known status to one role code. The remaining
 * predicates build on it and on the flow type to say whether a role may act on a case, or should
 * see it.
 */
#include "core/services/role_routing.h"

#include "core/access/auth_repository.h"
#include "core/foundation/log.h"
#include "core/cases/models.h"

namespace talvern {

namespace {
const Logger logger("role_routing");
}  // namespace

ApprovalSettings get_settings_safe(const AppConfig& cfg) {
    ApprovalSettings s;
    try {
        s = ApprovalSettingsRepo::get(cfg);
    } catch (const std::exception&) {
        // A failed load leaves default settings and is logged only at debug level.
        logger.debug("approval_settings 取得失敗 → デフォルト値使用");
        s = ApprovalSettings{};
    }
    // A site set up for one legal person keeps working that way until an
    // administrator saves a route; a saved route always wins.
    if (!s.updated_by && cfg.single_legal_mode && s.operation_mode == OperationMode::STANDARD) {
        s.operation_mode = OperationMode::SINGLE_LEGAL;
        s.approval_flow_type = ApprovalFlowType::MANAGER_ONLY;
    }
    return s;
}

bool is_approval_step_active(const ApprovalSettings& s) { return s.approval_flow_type != ApprovalFlowType::NO_APPROVAL; }

bool is_manager_step_active(const ApprovalSettings& s) {
    // SKIP_MANAGER overrides require_legal_manager; in every other flow the flag decides.
    if (s.approval_flow_type == ApprovalFlowType::SKIP_MANAGER) return false;
    return s.require_legal_manager;
}

std::optional<std::string> get_waiting_role(const std::string& status, const ApprovalSettings& s) {
    if (status == Status::RECEIVED) {
        // Under single-legal mode or a manager-only flow, a newly received case goes straight to
        // the legal manager instead of to legal staff.
        if (s.operation_mode == OperationMode::SINGLE_LEGAL || s.approval_flow_type == ApprovalFlowType::MANAGER_ONLY)
            return RoleCode::LEGAL_MANAGER;
        return RoleCode::LEGAL;
    }
    if (status == Status::IN_REVIEW) return RoleCode::LEGAL;
    if (status == Status::LEGAL_QUESTION || status == Status::REQUESTER_WAITING) return RoleCode::REQUESTER;
    if (status == Status::LEGAL_MANAGER_REVIEW) return RoleCode::LEGAL_MANAGER;
    if (status == Status::READY_FOR_APPROVAL) return RoleCode::APPROVER;
    if (status == Status::COMPLETED) return std::nullopt;
    logger.warning("未知のステータス: %s", status.c_str());
    return std::nullopt;
}

bool is_role_waiting(const std::string& status, const std::string& role, const ApprovalSettings& s) {
    auto waiting = get_waiting_role(status, s);
    return waiting && *waiting == role;
}

bool is_case_actionable_by_role(const std::string& status, const std::string& role, const ApprovalSettings& s) {
    if (status == Status::COMPLETED) return false;
    // System administrators may act on any open case, whoever's turn it is.
    if (role == RoleCode::SYSTEM_ADMIN) return true;
    if (role != RoleCode::REQUESTER && role != RoleCode::APPROVER && role != RoleCode::LEGAL &&
        role != RoleCode::LEGAL_MANAGER)
        return false;  // auditors only read; unknown roles never act
    auto waiting = get_waiting_role(status, s);
    if (!waiting) return false;
    // The legal manager may take over the staff's work.
    if (role == RoleCode::LEGAL_MANAGER) return *waiting == RoleCode::LEGAL || *waiting == RoleCode::LEGAL_MANAGER;
    return *waiting == role;
}

bool is_status_relevant_for_role(const std::string& status, const std::string& role, const ApprovalSettings& s) {
    // Without an approval step, only completed cases and those waiting on the requester count for
    // an approver.
    if (role == RoleCode::APPROVER && !is_approval_step_active(s))
        return status == Status::COMPLETED || status == Status::REQUESTER_WAITING;
    return true;
}

bool should_approver_see_case(const std::string& status, const ApprovalSettings& s) {
    return is_approval_step_active(s) || status == Status::COMPLETED;
}

}  // namespace talvern
