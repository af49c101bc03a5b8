#pragma once
// Repositories of the access tables: users, roles, departments, role grants,
// the authentication audit trail and the approval-route settings, plus the
// session builder.
//
// Read operations take the configuration and open their own read scope.
// Write operations take the connection of a write scope the caller opened and
// never commit. Database failures reach the caller unchanged, except
// ApprovalSettingsRepo::get, which falls back to the defaults.
#include "core/access/auth_models.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvern {

// Lockout defaults: this many failed logins in a row lock the account for
// this many minutes.
inline constexpr int DEFAULT_LOCK_MINUTES = 15;
inline constexpr int DEFAULT_MAX_FAILURES = 5;

// The detail of an audit entry: a JSON object whose keys keep the order the
// writer gives them.
using AuthDetail = nlohmann::ordered_json;

// The stored form of an audit detail: one JSON object, keys in the writer's
// order, non-ASCII written as is, one blank after each "," and ":".
// A null (absent) detail is written as "{}".
std::string event_detail_json(const AuthDetail& detail);

class UserRepo {
public:
    static std::int64_t count(const AppConfig& cfg);
    // Distinct active users holding a "system_admin" grant.
    static std::int64_t count_active_admins(const AppConfig& cfg);
    // The same on a caller's connection, so that a write scope can check
    // what its own uncommitted changes leave behind.
    static std::int64_t count_active_admins(Connection& conn);
    // Whether this user is one of them, on a caller's connection.
    static bool is_active_admin(Connection& conn, std::int64_t user_id);
    // Exact, case-sensitive match.
    static std::optional<User> get_by_login_id(const AppConfig& cfg, const std::string& login_id);
    static std::optional<User> get_by_id(const AppConfig& cfg, std::int64_t user_id);
    static std::optional<User> get_by_id(Connection& conn, std::int64_t user_id);
    static std::vector<User> list_all(const AppConfig& cfg);  // by login_id
    // Active users holding a grant of the role, by login_id, each once.
    static std::vector<User> list_active_with_role(const AppConfig& cfg, const std::string& role_code);

    static std::int64_t insert(Connection& conn, const User& user);
    // Display name, email, job title and active flag; the login ID never changes.
    static void update(Connection& conn, const User& user);
    static void update_password(Connection& conn, std::int64_t user_id, const std::string& password_hash,
                                const std::string& password_salt, bool force_change = false);
    static void record_login_success(Connection& conn, std::int64_t user_id);
    // One statement: adds one failure and, from the max_failures-th on, locks
    // the account until the program's clock (clock::now) plus lock_minutes,
    // the clock the lock is later compared with.
    static void record_login_failure(Connection& conn, std::int64_t user_id, int lock_minutes = DEFAULT_LOCK_MINUTES,
                                     int max_failures = DEFAULT_MAX_FAILURES);
    // What a counted password check found before counting itself.
    struct CountBefore {
        std::int64_t failed_login_count = 0;
        std::optional<std::string> locked_until;  // as stored
    };
    // A password check about to be made: unless the account is locked now,
    // counts it as a failure at once (record_login_failure) and returns the
    // count and lock it found; the caller clears the count when the password
    // proves right. None, with nothing changed, while the lock lasts. Counted
    // before the slow check, in the caller's write transaction, so parallel
    // attempts stop at the limit.
    static std::optional<CountBefore> begin_password_check(Connection& conn, std::int64_t user_id,
                                                           int lock_minutes = DEFAULT_LOCK_MINUTES,
                                                           int max_failures = DEFAULT_MAX_FAILURES);
    // Takes back the failure begin_password_check counted, for a right
    // password whose success could not be stored: the count and lock it found
    // are put back, unless another attempt has changed the count since (its
    // failure and the lock it earned stand).
    static void take_back_password_check(Connection& conn, std::int64_t user_id, const CountBefore& before);
    // Failure count back to 0 and no lock (a right password outside a login).
    static void clear_login_failures(Connection& conn, std::int64_t user_id);
};

class RoleRepo {
public:
    static std::optional<Role> get_by_code(const AppConfig& cfg, const std::string& role_code);
    static std::vector<Role> list_all(const AppConfig& cfg);  // by id (seeding order)
};

class DepartmentRepo {
public:
    static std::vector<Department> list_all(const AppConfig& cfg);     // by name, active or not
    static std::vector<Department> list_active(const AppConfig& cfg);  // by name
    static std::int64_t insert(Connection& conn, const Department& dept);
    static std::optional<Department> get(Connection& conn, std::int64_t id);
    // Name and active flag; the code never changes.
    static void update(Connection& conn, const Department& dept);
    static bool exists_by_code(const AppConfig& cfg, const std::string& code);
    static bool exists_by_name(const AppConfig& cfg, const std::string& name);
    // The first of dept_001, dept_002, … that no department (active or not,
    // generated or typed by hand) uses.
    static std::string generate_next_code(const AppConfig& cfg);
};

class UserRoleRepo {
public:
    // Primary grants first, then by id.
    static std::vector<UserRole> list_by_user(const AppConfig& cfg, std::int64_t user_id);
    // The same on a caller's connection (a write scope reading what it replaces).
    static std::vector<UserRole> list_by_user(Connection& conn, std::int64_t user_id);
    // Every grant of every user, primary grants first, then by id.
    static std::vector<UserRole> list_all(const AppConfig& cfg);
    // A grant that already exists (same user, role and department) is skipped.
    static void grant(Connection& conn, std::int64_t user_id, std::int64_t role_id,
                      std::optional<std::int64_t> department_id = std::nullopt, bool is_primary = false);
    // With a department: that exact grant; without: every grant of the role.
    static void revoke(Connection& conn, std::int64_t user_id, std::int64_t role_id,
                       std::optional<std::int64_t> department_id = std::nullopt);
    static void revoke_all(Connection& conn, std::int64_t user_id);
    static void set_primary(Connection& conn, std::int64_t user_id, std::int64_t role_id);
};

class AuthAuditRepo {
public:
    static void log(Connection& conn, std::optional<std::int64_t> user_id, const std::string& event_type,
                    const AuthDetail& detail = nullptr);
    // The same in a write scope of its own.
    static void log_simple(const AppConfig& cfg, std::optional<std::int64_t> user_id, const std::string& event_type,
                           const AuthDetail& detail = nullptr);
    static std::vector<AuthAuditLog> list_recent(const AppConfig& cfg, int limit = 200);  // newest first
    // The entries of one event, newest first.
    static std::vector<AuthAuditLog> list_by_event(const AppConfig& cfg, const std::string& event_type);
};

class ApprovalSettingsRepo {
public:
    // The row with the smallest id; the defaults when the table is missing or
    // empty. Empty mode texts read as their defaults.
    static ApprovalSettings get(const AppConfig& cfg);
    // The same row for a screen that saves it again: none when the table is
    // empty, and a read that fails passes its error on (defaults shown in
    // its place would be saved over the stored route).
    static std::optional<ApprovalSettings> read(const AppConfig& cfg);
    static std::optional<ApprovalSettings> read(Connection& conn);
    // Updates the row with the smallest id; with no row at all (a table
    // emptied by hand), adds one, so that the saved route is the one used.
    static void save(Connection& conn, const ApprovalSettings& settings);
};

// The session of a user: role codes in grant order (primary first), the
// primary role, the departments of the grants and the admin flag.
UserSession build_session(const AppConfig& cfg, const User& user);

}  // namespace talvern
