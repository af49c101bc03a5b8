/*
 * Declares the string codes stored in the access tables, plain records mirroring those tables'
 * rows, and the in-memory session built from a user's grants. The codes are std::string constants,
 * so they compare directly with column text; RoleCode and AuthEvent also give their full lists and
 * display labels. Record defaults follow the column defaults where the table has them; for
 * example, a new User is active and must change its password.
 */
#pragma once
// The access vocabulary (roles, authentication events, approval route) and
// the records of the access tables, including the logged-in session.
#include "core/foundation/clock.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvern {

namespace RoleCode {
// These texts are the role_code values stored in roles and must equal the codes in the role table
// of auth_models.cpp.
inline const std::string REQUESTER = "requester";
inline const std::string LEGAL = "legal";
inline const std::string LEGAL_MANAGER = "legal_manager";
inline const std::string APPROVER = "approver";
inline const std::string AUDITOR = "auditor";
inline const std::string SYSTEM_ADMIN = "system_admin";
// Returns a reference to a list built once on first use, in seeding order.
const std::vector<std::string>& ALL();
std::string label(const std::string& code);  // the code itself when unknown
// Grants of these roles carry no department.
const std::vector<std::string>& DEPT_INDEPENDENT_ROLES();
bool is_dept_independent(const std::string& code);
}  // namespace RoleCode

namespace AuthEvent {
// Stored as auth_audit_logs.event_type; the audit search compares a chosen event with it exactly.
inline const std::string SETUP_COMPLETED = "setup_completed";
inline const std::string LOGIN_SUCCESS = "login_success";
inline const std::string LOGIN_FAILED = "login_failed";
inline const std::string LOGOUT = "logout";
inline const std::string PASSWORD_CHANGED = "password_changed";
inline const std::string PASSWORD_RESET = "password_reset";
inline const std::string USER_CREATED = "user_created";
inline const std::string USER_UPDATED = "user_updated";
inline const std::string USER_DISABLED = "user_disabled";
inline const std::string ROLE_GRANTED = "role_granted";
inline const std::string ROLE_REVOKED = "role_revoked";
inline const std::string UNAUTHORIZED_ACCESS_DENIED = "unauthorized_access_denied";
inline const std::string APPROVAL_ROUTE_CHANGED = "approval_route_changed";
inline const std::string ROLE_SWITCH = "role_switch";
inline const std::string EXPORT_EXECUTED = "export_executed";
inline const std::string FORCED_PASSWORD_CHANGE_COMPLETED = "forced_password_change_completed";
inline const std::string APPROVAL_EXECUTED = "approval_executed";
inline const std::string RETURN_EXECUTED = "return_executed";
inline const std::string STATUS_CHANGED = "status_changed";
inline const std::string FILE_OPENED = "file_opened";
const std::vector<std::string>& ALL();
std::string label(const std::string& code);
}  // namespace AuthEvent

namespace OperationMode {
// Stored as approval_settings.operation_mode; ApprovalSettingsRepo::read replaces an empty stored
// value with STANDARD.
inline const std::string STANDARD = "standard";
inline const std::string SINGLE_LEGAL = "single_legal";
}  // namespace OperationMode
namespace ApprovalFlowType {
inline const std::string FULL = "full";
inline const std::string SKIP_MANAGER = "skip_manager";
inline const std::string MANAGER_ONLY = "manager_only";
inline const std::string NO_APPROVAL = "no_approval";
}  // namespace ApprovalFlowType
namespace ApproverAssignMode {
inline const std::string MANUAL = "manual";
inline const std::string FIXED = "fixed";
}  // namespace ApproverAssignMode

// One users row; failed_login_count and locked_until hold the lockout state that the repository's
// login methods update.
struct User {
    std::int64_t id = 0;
    std::string login_id;
    std::string display_name;
    std::string email;
    std::string job_title;
    std::string password_hash;
    std::string password_salt;
    bool is_active = true;
    bool force_password_change = true;
    // None when the column is NULL, e.g. a user who never signed in.
    std::optional<DateTime> last_login_at;
    // Reset to 0 by a successful sign-in or by clear_login_failures.
    int failed_login_count = 0;
    // begin_password_check refuses while the clock is before this time; none or a past time means
    // not locked.
    std::optional<DateTime> locked_until;
    std::optional<DateTime> created_at;
    std::optional<DateTime> updated_at;
};

struct Department {
    std::int64_t id = 0;
    std::string department_code;
    std::string department_name;
    bool is_active = true;
    std::optional<DateTime> created_at;
    std::optional<DateTime> updated_at;
};

struct Role {
    std::int64_t id = 0;
    std::string role_code;
    std::string role_name;
};

// One grant; department_id is none for department-independent roles. set_primary can leave several
// grants of one role flagged primary.
struct UserRole {
    std::int64_t id = 0;
    std::int64_t user_id = 0;
    std::int64_t role_id = 0;
    std::optional<std::int64_t> department_id;
    bool is_primary = false;
    std::optional<DateTime> created_at;
};

// user_id none is stored as NULL; event_detail_json holds "{}" when the logged detail was null.
struct AuthAuditLog {
    std::int64_t id = 0;
    std::optional<std::int64_t> user_id;
    std::string event_type;
    std::string event_detail_json;
    std::optional<DateTime> created_at;
};

// Defaults equal the approval_settings column defaults; ApprovalSettingsRepo::get returns this
// default-built value when no row can be read.
struct ApprovalSettings {
    std::int64_t id = 0;
    std::string operation_mode = OperationMode::STANDARD;
    std::string approval_flow_type = ApprovalFlowType::FULL;
    std::string approver_assign_mode = ApproverAssignMode::MANUAL;
    std::optional<std::int64_t> default_approver_id;
    bool require_legal_manager = true;
    std::optional<std::int64_t> updated_by;  // none: never saved from the administration screen
    std::optional<DateTime> updated_at;
};

// Built by build_session from the user's grants at sign-in; later grant changes do not reach it
// until it is built again.
struct UserSession {
    std::int64_t user_id = 0;
    std::string login_id;
    std::string display_name;
    std::vector<std::string> role_codes;  // grant order, primary grant first
    std::string primary_role;
    // Each department ID once, in the order its first grant was read.
    std::vector<std::int64_t> department_ids;
    // Taken from role_codes when the session is built; editing role_codes afterwards does not
    // update it.
    bool is_system_admin = false;

    bool has_role(const std::string& code) const {
        return std::find(role_codes.begin(), role_codes.end(), code) != role_codes.end();
    }
    // False for an empty list; otherwise a linear search of role_codes for each code.
    bool has_any_role(const std::vector<std::string>& codes) const {
        return std::any_of(codes.begin(), codes.end(), [this](const std::string& c) { return has_role(c); });
    }
};

}  // namespace talvern
