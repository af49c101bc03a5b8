/*
 * Manages users and the approval route for administrators, and builds the user list the admin
 * screens show. Each save first validates its input and, for passwords, hashes before entering the
 * with_retry scope; inside that scope it re-checks that the actor is an active administrator,
 * compares the stored row with what the dialog showed, then writes and records audit events.
 * replace_grants diffs a user's grants before and after to log each grant and revocation.
 * list_user_overviews reads users, grants, roles and departments as separate lists and joins them
 * in memory into one display row per user.
 */
#include "core/access/admin_service.h"

#include "core/access/auth_repository.h"
#include "core/access/password.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <map>
#include <set>
#include <tuple>

namespace talvern {

namespace {
const Logger log_admin("admin_service");

// Shown as the department text only for a user whose grants are all department-independent roles.
const char* const NO_DEPARTMENT_MARK = "\u2015";  // "―"

// Blanks cut from both ends: ASCII white space and the ideographic space that
// Japanese input methods type.
std::string trimmed(const std::string& s) {
    static const std::string ideographic_space = "\u3000";
    std::string_view v(s);
    for (bool cut = true; cut && !v.empty();) {
        cut = false;
        if (std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1), cut = true;
        else if (v.starts_with(ideographic_space)) v.remove_prefix(ideographic_space.size()), cut = true;
    }
    for (bool cut = true; cut && !v.empty();) {
        cut = false;
        if (std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1), cut = true;
        else if (v.ends_with(ideographic_space)) v.remove_suffix(ideographic_space.size()), cut = true;
    }
    return std::string(v);
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// A separator is added only once out holds text, so leading empty parts produce no separator: {"",
// "a", "b"} with ", " gives "a, b".
std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

// Whether the stored user still is as the dialog showed it: what the dialog
// edits (names, the active flag, the grants). Sign-ins and password changes
// touch none of these.
bool user_as_shown(Connection& conn, const User& shown, const std::vector<UserRole>& shown_grants) {
    // A user deleted since the dialog opened also counts as changed.
    const std::optional<User> now = UserRepo::get_by_id(conn, shown.id);
    if (!now || now->display_name != shown.display_name || now->email != shown.email ||
        now->job_title != shown.job_title || now->is_active != shown.is_active)
        return false;
    using Grant = std::tuple<std::int64_t, std::optional<std::int64_t>, bool>;
    // Grants are compared as sorted tuples, so the order the repository lists them in does not
    // matter, while a duplicated grant still makes the lists differ.
    auto grants = [](const std::vector<UserRole>& list) {
        std::vector<Grant> out;
        for (const UserRole& g : list) out.emplace_back(g.role_id, g.department_id, g.is_primary);
        std::sort(out.begin(), out.end());
        return out;
    };
    return grants(UserRoleRepo::list_by_user(conn, shown.id)) == grants(shown_grants);
}

// Replaces the user's grants by one per ticked role, in role order, and
// records what was added and what was taken away.
void replace_grants(Connection& conn, std::int64_t user_id, const UserForm& form, const std::vector<Role>& roles,
                    std::optional<std::int64_t> actor_id) {
    // Read before revoke_all so the old grants can still be diffed against the ticked ones
    // afterwards.
    const std::vector<UserRole> before = UserRoleRepo::list_by_user(conn, user_id);
    std::set<std::int64_t> held_before;
    for (const auto& g : before) held_before.insert(g.role_id);

    // Only the first selected department is used, for every department-dependent role:
    // department_ids {7, 9} gives each such role department 7.
    const std::optional<std::int64_t> department =
        form.department_ids.empty() ? std::nullopt : std::optional(form.department_ids.front());
    // Grants follow the order of roles, not of form.role_codes, and any code in the form that
    // matches no role is silently skipped.
    UserRoleRepo::revoke_all(conn, user_id);
    std::set<std::int64_t> ticked;
    std::vector<const Role*> added;
    for (const auto& role : roles) {
        if (!contains(form.role_codes, role.role_code)) continue;
        ticked.insert(role.id);
        // At most one grant is primary, and none is when primary_role names no ticked role.
        const bool primary = form.primary_role && *form.primary_role == role.role_code;
        UserRoleRepo::grant(conn, user_id, role.id,
                            RoleCode::is_dept_independent(role.role_code) ? std::nullopt : department, primary);
        // A role the user already held is re-granted without a ROLE_GRANTED entry.
        if (!held_before.count(role.id)) added.push_back(&role);
    }
    for (const Role* role : added)
        AuthAuditRepo::log(conn, actor_id, AuthEvent::ROLE_GRANTED,
                           {{"target_user_id", user_id}, {"role", role->role_code}});
    // Revocations are logged by role_id, since the old grant is known here only by its id.
    for (const auto& g : before)
        if (!ticked.count(g.role_id))
            AuthAuditRepo::log(conn, actor_id, AuthEvent::ROLE_REVOKED,
                               {{"target_user_id", user_id}, {"role_id", g.role_id}});
}
}  // namespace

// Example: the two katakana of "パス" take six bytes, of which four are continuation bytes, giving a
// count of 2.
std::size_t utf8_char_count(const std::string& text) {
    // Every byte except the continuation bytes (10xxxxxx) starts a character.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Checks run in a fixed order and only the first problem is returned. The login ID and initial
// password are checked only for a new user, that is, when user_id is absent.
std::optional<std::string> user_form_problem(const UserForm& form) {
    if (trimmed(form.display_name).empty()) return AdminText::DISPLAY_NAME_REQUIRED;
    if (form.role_codes.empty()) return AdminText::ROLE_REQUIRED;
    const bool needs_department = std::any_of(form.role_codes.begin(), form.role_codes.end(),
                                              [](const std::string& c) { return !RoleCode::is_dept_independent(c); });
    if (needs_department && form.department_ids.empty()) return AdminText::DEPARTMENT_REQUIRED;
    if (!form.user_id) {
        if (trimmed(form.login_id).empty()) return AdminText::LOGIN_ID_REQUIRED;
        if (utf8_char_count(form.initial_password) < MIN_PASSWORD_CHARS) return AdminText::INITIAL_PASSWORD_TOO_SHORT;
    }
    return std::nullopt;
}

// An absent actor passes with no check; a present one must be an active administrator when read on
// this connection.
void require_acting_admin(Connection& conn, std::optional<std::int64_t> actor_id) {
    if (!actor_id) return;
    if (!UserRepo::is_active_admin(conn, *actor_id)) {
        log_admin.warning("管理操作を拒否: user_id=%lld はシステム管理者ではありません", static_cast<long long>(*actor_id));
        throw AdminRefusal(AdminText::NOT_ADMIN);
    }
}

// Returns the id of the saved user: the existing id for an edit, the new row's id for a creation.
// Every refusal is raised as AdminRefusal.
std::int64_t save_user(const AppConfig& cfg, const UserForm& form, std::optional<std::int64_t> actor_id) {
    if (auto problem = user_form_problem(form)) throw AdminRefusal(*problem);
    const std::vector<Role> roles = RoleRepo::list_all(cfg);

    User user;
    user.display_name = trimmed(form.display_name);
    user.email = trimmed(form.email);
    user.job_title = trimmed(form.job_title);
    // On an edit the login ID and password fields of user are left unset, and the active flag
    // comes from the form; a new user is always active and must change the password.
    if (form.user_id) {
        user.id = *form.user_id;
        user.is_active = form.is_active;
    } else {
        // Hashing takes a noticeable moment: done before the write lock is taken.
        const HashedPassword hashed = hash_password(form.initial_password);
        user.login_id = trimmed(form.login_id);
        user.password_hash = hashed.hash;
        user.password_salt = hashed.salt;
        user.is_active = true;
        user.force_password_change = true;
    }

    return with_retry(cfg, [&](Connection& conn) {
        require_acting_admin(conn, actor_id);
        std::int64_t user_id = user.id;
        // Without shown the edit overwrites whatever is stored, with no conflict check.
        if (form.user_id && form.shown && !user_as_shown(conn, *form.shown, form.shown_grants))
            throw AdminRefusal(AdminText::USER_CHANGED_ELSEWHERE);
        if (form.user_id) {
            UserRepo::update(conn, user);
            AuthAuditRepo::log(conn, actor_id, AuthEvent::USER_UPDATED,
                               {{"target_user_id", user_id}, {"is_active", user.is_active}});
            // USER_DISABLED is logged on every save of an inactive user, not only when the flag
            // changes.
            if (!user.is_active)
                AuthAuditRepo::log(conn, actor_id, AuthEvent::USER_DISABLED, {{"target_user_id", user_id}});
        } else {
            user_id = UserRepo::insert(conn, user);
            AuthAuditRepo::log(conn, actor_id, AuthEvent::USER_CREATED,
                               {{"target_user_id", user_id}, {"login_id", user.login_id}});
        }
        replace_grants(conn, user_id, form, roles, actor_id);
        // Counted on this scope's own connection while it holds the write
        // lock: the count sees this save and every save committed before it.
        // Without an active administrator the next start would hand the
        // first-run setup, and with it administration, to anyone at any PC.
        if (UserRepo::count_active_admins(conn) == 0) throw AdminRefusal(AdminText::LAST_ADMIN);
        return user_id;
    });
}

void reset_password(const AppConfig& cfg, std::int64_t user_id, const std::string& new_password,
                    std::optional<std::int64_t> actor_id) {
    // The length is checked before the costly hash, counting characters rather than bytes.
    if (utf8_char_count(new_password) < MIN_PASSWORD_CHARS) throw AdminRefusal(AdminText::RESET_PASSWORD_TOO_SHORT);
    const HashedPassword hashed = hash_password(new_password);
    with_retry(cfg, [&](Connection& conn) {
        require_acting_admin(conn, actor_id);
        UserRepo::update_password(conn, user_id, hashed.hash, hashed.salt, true);
        // The reset is how an administrator lets a locked-out user back in:
        // the new password works at once, and the old failures no longer count.
        UserRepo::clear_login_failures(conn, user_id);
        AuthAuditRepo::log(conn, actor_id, AuthEvent::PASSWORD_RESET, {{"target_user_id", user_id}});
    });
    log_admin.info("パスワードリセット: user_id=%lld", static_cast<long long>(user_id));
}

// Returns every problem found, except that a route missing any of the three modes yields only
// ROUTE_INCOMPLETE. Example: STANDARD with NO_APPROVAL and FIXED yields both ROUTE_STANDARD_FLOW
// and ROUTE_NO_APPROVAL_FIXED.
std::vector<std::string> approval_settings_problems(const ApprovalSettings& s) {
    if (s.operation_mode.empty() || s.approval_flow_type.empty() || s.approver_assign_mode.empty())
        return {AdminText::ROUTE_INCOMPLETE};
    std::vector<std::string> out;
    const std::string& flow = s.approval_flow_type;
    const bool fixed = s.approver_assign_mode == ApproverAssignMode::FIXED;
    if (s.operation_mode == OperationMode::STANDARD &&
        (flow == ApprovalFlowType::MANAGER_ONLY || flow == ApprovalFlowType::NO_APPROVAL))
        out.push_back(AdminText::ROUTE_STANDARD_FLOW);
    if (s.operation_mode == OperationMode::SINGLE_LEGAL &&
        (flow == ApprovalFlowType::FULL || flow == ApprovalFlowType::SKIP_MANAGER))
        out.push_back(AdminText::ROUTE_SINGLE_LEGAL_FLOW);
    if (flow == ApprovalFlowType::NO_APPROVAL && fixed) out.push_back(AdminText::ROUTE_NO_APPROVAL_FIXED);
    if (flow != ApprovalFlowType::NO_APPROVAL && fixed && !s.default_approver_id)
        out.push_back(AdminText::ROUTE_FIXED_WITHOUT_APPROVER);
    return out;
}

namespace {
// The same stored route: every setting, and who saved it when.
bool same_route(const std::optional<ApprovalSettings>& a, const std::optional<ApprovalSettings>& b) {
    // Two absent routes count as the same; one absent and one present do not.
    if (!a || !b) return !a && !b;
    return a->operation_mode == b->operation_mode && a->approval_flow_type == b->approval_flow_type &&
           a->approver_assign_mode == b->approver_assign_mode && a->default_approver_id == b->default_approver_id &&
           a->require_legal_manager == b->require_legal_manager && a->updated_by == b->updated_by &&
           a->updated_at == b->updated_at;
}
}  // namespace

void save_approval_settings(const AppConfig& cfg, const ApprovalSettings& settings,
                            std::optional<std::int64_t> actor_id, const std::optional<RouteAsShown>& shown) {
    auto problems = approval_settings_problems(settings);
    // All problems reach the user at once, one per line, in a single refusal.
    if (!problems.empty()) throw AdminRefusal(join(problems, "\n"));
    ApprovalSettings s = settings;
    // A manual assignment names no approver, whatever the form still holds.
    if (s.approver_assign_mode != ApproverAssignMode::FIXED) s.default_approver_id.reset();
    // updated_at is not set here; only the saving actor is recorded.
    s.updated_by = actor_id;
    with_retry(cfg, [&](Connection& conn) {
        require_acting_admin(conn, actor_id);
        // The comparison includes updated_by and updated_at, so a save by someone else counts as a
        // change even when it left every setting as it was.
        if (shown && !same_route(ApprovalSettingsRepo::read(conn), shown->row))
            throw AdminRefusal(AdminText::ROUTE_CHANGED_ELSEWHERE);
        ApprovalSettingsRepo::save(conn, s);
        AuthDetail detail;
        detail["operation_mode"] = s.operation_mode;
        detail["approval_flow_type"] = s.approval_flow_type;
        detail["approver_assign_mode"] = s.approver_assign_mode;
        // The default approver is written as an empty detail value when none is set.
        detail["default_approver_id"] = s.default_approver_id ? AuthDetail(*s.default_approver_id) : AuthDetail();
        detail["require_legal_manager"] = s.require_legal_manager;
        AuthAuditRepo::log(conn, actor_id, AuthEvent::APPROVAL_ROUTE_CHANGED, detail);
    });
}

// Each list is read through cfg on its own, not inside one with_retry scope.
std::vector<UserOverview> list_user_overviews(const AppConfig& cfg) {
    const std::vector<User> users = UserRepo::list_all(cfg);
    const std::vector<UserRole> grants = UserRoleRepo::list_all(cfg);
    std::map<std::int64_t, const Role*> role_of;
    const std::vector<Role> roles = RoleRepo::list_all(cfg);
    // role_of points into roles, which must stay alive and unchanged as long as the map is used.
    for (const auto& r : roles) role_of[r.id] = &r;
    std::map<std::int64_t, std::string> department_name;
    for (const auto& d : DepartmentRepo::list_all(cfg)) department_name[d.id] = d.department_name;
    std::map<std::int64_t, std::vector<const UserRole*>> grants_of;
    // grants_of likewise points into grants.
    for (const auto& g : grants) grants_of[g.user_id].push_back(&g);  // keeps primary-first, then id order

    std::vector<UserOverview> out;
    out.reserve(users.size());
    for (const auto& u : users) {
        UserOverview row{u, {}, {}};
        std::vector<std::string> role_names;
        std::set<std::string> departments;  // sorted, distinct
        bool all_independent = true;
        // operator[] leaves an empty list for a user without grants, so that user gets empty roles
        // text.
        const auto& own = grants_of[u.id];
        for (const UserRole* g : own) {
            auto it = role_of.find(g->role_id);
            // A grant whose role is missing shows as "?" and counts as department-dependent, so it
            // rules out the no-department mark.
            role_names.push_back(it == role_of.end() ? "?" : it->second->role_name);
            if (it == role_of.end() || !RoleCode::is_dept_independent(it->second->role_code)) all_independent = false;
            // Grants naming an unknown department add nothing to the department text.
            if (g->department_id) {
                auto d = department_name.find(*g->department_id);
                if (d != department_name.end()) departments.insert(d->second);
            }
        }
        row.roles_text = join(role_names, ", ");
        if (!departments.empty())
            row.departments_text = join(std::vector<std::string>(departments.begin(), departments.end()), ", ");
        else if (!own.empty() && all_independent)
            row.departments_text = NO_DEPARTMENT_MARK;
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace talvern
