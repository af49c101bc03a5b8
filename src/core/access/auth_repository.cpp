/*
 * Reads and writes the access tables. Row readers build one record from a Statement by column
 * name, falling back on missing or NULL values, and read_all and read_one run a query with bound
 * arguments through such a reader. Methods taking an AppConfig open their own scope through
 * readonly or with_retry; methods taking a Connection work inside a scope the caller already
 * holds, so several of them can form one write. Audit details are printed as one-line JSON, and
 * build_session turns a user's grants into the session record.
 */
#include "core/access/auth_repository.h"

#include "core/foundation/clock.h"
#include "core/foundation/log.h"

#include <unordered_map>
#include <unordered_set>

namespace talvern {

namespace {
const Logger log_repo("auth_repository");

// ---- detail printer --------------------------------------------------------

void print_json(std::string& out, const AuthDetail& j) {
    // Invalid UTF-8 in a key or string is replaced rather than raising, so a bad byte in a detail
    // value does not stop the audit write.
    constexpr auto replace = AuthDetail::error_handler_t::replace;
    // Objects and arrays are printed by hand to get ", " and ": " between items on one line, e.g.
    // {"a": 1, "b": [2, 3]}, where dump(-1) alone would give {"a":1,"b":[2,3]}; keys come in the
    // object's iteration order.
    if (j.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            // The key is wrapped in a JSON string and dumped, so it gets the same quotes and
            // escaping as a string value.
            out += AuthDetail(it.key()).dump(-1, ' ', false, replace);
            out += ": ";
            print_json(out, it.value());
        }
        out += '}';
    } else if (j.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& v : j) {
            if (!first) out += ", ";
            first = false;
            print_json(out, v);
        }
        out += ']';
    } else {
        out += j.dump(-1, ' ', false, replace);
    }
}

// ---- row readers -----------------------------------------------------------

std::optional<DateTime> time_of(const Statement& st, const char* column) {
    // A NULL or absent column gives none; otherwise the stored text is parsed.
    auto text = st.opt_text(column);
    if (!text) return std::nullopt;
    return DateTime::parse(*text);
}

User user_from(const Statement& st) {
    User u;
    // The fallbacks equal the column defaults, so a row missing a column reads like a new row:
    // active, password change required, no failures.
    u.id = st.int_or("id", 0);
    u.login_id = st.text_or("login_id");
    u.display_name = st.text_or("display_name");
    u.email = st.text_or("email");          // absent on an older database
    u.job_title = st.text_or("job_title");  // likewise
    u.password_hash = st.text_or("password_hash");
    u.password_salt = st.text_or("password_salt");
    // Any nonzero stored value counts as true.
    u.is_active = st.int_or("is_active", 1) != 0;
    u.force_password_change = st.int_or("force_password_change", 1) != 0;
    u.last_login_at = time_of(st, "last_login_at");
    u.failed_login_count = static_cast<int>(st.int_or("failed_login_count", 0));
    u.locked_until = time_of(st, "locked_until");
    u.created_at = time_of(st, "created_at");
    u.updated_at = time_of(st, "updated_at");
    return u;
}

Department department_from(const Statement& st) {
    Department d;
    d.id = st.int_or("id", 0);
    d.department_code = st.text_or("department_code");
    d.department_name = st.text_or("department_name");
    d.is_active = st.int_or("is_active", 1) != 0;
    d.created_at = time_of(st, "created_at");
    d.updated_at = time_of(st, "updated_at");
    return d;
}

Role role_from(const Statement& st) {
    return Role{st.int_or("id", 0), st.text_or("role_code"), st.text_or("role_name")};
}

UserRole grant_from(const Statement& st) {
    UserRole g;
    g.id = st.int_or("id", 0);
    g.user_id = st.int_or("user_id", 0);
    g.role_id = st.int_or("role_id", 0);
    g.department_id = st.opt_int("department_id");
    g.is_primary = st.int_or("is_primary", 0) != 0;
    g.created_at = time_of(st, "created_at");
    return g;
}

AuthAuditLog audit_from(const Statement& st) {
    AuthAuditLog a;
    a.id = st.int_or("id", 0);
    a.user_id = st.opt_int("user_id");
    a.event_type = st.text_or("event_type");
    // The "{}" fallback equals the column default and the text stored for a null detail.
    a.event_detail_json = st.text_or("event_detail_json", "{}");
    a.created_at = time_of(st, "created_at");
    return a;
}

ApprovalSettings settings_from(const Statement& st) {
    ApprovalSettings s;
    s.id = st.int_or("id", 0);
    // text_or gives empty text for NULL or absent columns; read() then fills empty mode, flow and
    // assignment with the struct defaults.
    s.operation_mode = st.text_or("operation_mode");
    s.approval_flow_type = st.text_or("approval_flow_type");
    s.approver_assign_mode = st.text_or("approver_assign_mode");
    s.default_approver_id = st.opt_int("default_approver_id");
    s.require_legal_manager = st.int_or("require_legal_manager", 1) != 0;
    s.updated_by = st.opt_int("updated_by");
    s.updated_at = time_of(st, "updated_at");
    return s;
}

template <class T, class Reader, class... A>
std::vector<T> read_all(Connection& c, std::string_view sql, Reader reader, A&&... args) {
    // The arguments are bound to the ? placeholders in order; no rows give an empty vector.
    Statement st = c.prepare(sql);
    st.bind_all(std::forward<A>(args)...);
    std::vector<T> out;
    while (st.step()) out.push_back(reader(st));
    return out;
}

template <class T, class Reader, class... A>
std::optional<T> read_one(Connection& c, std::string_view sql, Reader reader, A&&... args) {
    // Only the first row is read and any further rows are ignored, which read() relies on with
    // ORDER BY id LIMIT 1.
    Statement st = c.prepare(sql);
    st.bind_all(std::forward<A>(args)...);
    if (!st.step()) return std::nullopt;
    return reader(st);
}

std::vector<UserRole> grants_of(Connection& c, std::int64_t user_id) {
    // Primary grants first, then by insertion ID; build_session takes role order and the fallback
    // primary role from this order.
    return read_all<UserRole>(c, "SELECT * FROM user_roles WHERE user_id = ? ORDER BY is_primary DESC, id", grant_from,
                              user_id);
}

std::vector<Role> all_roles(Connection& c) { return read_all<Role>(c, "SELECT * FROM roles ORDER BY id", role_from); }
}  // namespace

std::string event_detail_json(const AuthDetail& detail) {
    // A null detail is stored as "{}", matching the column default, rather than as "null".
    if (detail.is_null()) return "{}";
    std::string out;
    print_json(out, detail);
    return out;
}

// ---- UserRepo --------------------------------------------------------------

std::int64_t UserRepo::count(const AppConfig& cfg) {
    // Counts every user, active or not.
    return readonly(cfg, [](Connection& c) { return c.query_int("SELECT COUNT(*) FROM users").value_or(0); });
}

std::int64_t UserRepo::count_active_admins(const AppConfig& cfg) {
    return readonly(cfg, [](Connection& c) { return count_active_admins(c); });
}

namespace {
// The grants that make their active user an administrator.
constexpr const char* ACTIVE_ADMIN_GRANTS =
    " FROM users u"
    " JOIN user_roles ur ON ur.user_id = u.id"
    " JOIN roles r ON r.id = ur.role_id"
    " WHERE u.is_active = 1 AND r.role_code = ?";
}  // namespace

std::int64_t UserRepo::count_active_admins(Connection& conn) {
    // DISTINCT counts a user holding the role in several grants once; inactive users are left out,
    // so disabling the only active administrator gives 0.
    return conn.query_int(std::string("SELECT COUNT(DISTINCT u.id)") + ACTIVE_ADMIN_GRANTS, RoleCode::SYSTEM_ADMIN)
        .value_or(0);
}

bool UserRepo::is_active_admin(Connection& conn, std::int64_t user_id) {
    // COUNT(*) can exceed 1 for a user with several such grants; only whether it is above zero
    // matters.
    return conn.query_int(std::string("SELECT COUNT(*)") + ACTIVE_ADMIN_GRANTS + " AND u.id = ?", RoleCode::SYSTEM_ADMIN,
                          user_id)
               .value_or(0) > 0;
}

std::optional<User> UserRepo::get_by_login_id(const AppConfig& cfg, const std::string& login_id) {
    return readonly(cfg, [&](Connection& c) {
        // login_id is UNIQUE, so at most one row; the column has no collation, so the match is
        // case-sensitive.
        return read_one<User>(c, "SELECT * FROM users WHERE login_id = ?", user_from, login_id);
    });
}

std::optional<User> UserRepo::get_by_id(const AppConfig& cfg, std::int64_t user_id) {
    return readonly(cfg, [&](Connection& c) { return get_by_id(c, user_id); });
}

std::optional<User> UserRepo::get_by_id(Connection& conn, std::int64_t user_id) {
    return read_one<User>(conn, "SELECT * FROM users WHERE id = ?", user_from, user_id);
}

std::vector<User> UserRepo::list_all(const AppConfig& cfg) {
    // Includes inactive users.
    return readonly(
        cfg, [](Connection& c) { return read_all<User>(c, "SELECT * FROM users ORDER BY login_id", user_from); });
}

std::vector<User> UserRepo::list_active_with_role(const AppConfig& cfg, const std::string& role_code) {
    return readonly(cfg, [&](Connection& c) {
        // IN lists a user holding the role in several grants only once; inactive holders are left
        // out.
        return read_all<User>(c,
                              "SELECT * FROM users WHERE is_active = 1 AND id IN"
                              " (SELECT ur.user_id FROM user_roles ur JOIN roles r ON r.id = ur.role_id"
                              "  WHERE r.role_code = ?)"
                              " ORDER BY login_id",
                              user_from, role_code);
    });
}

std::int64_t UserRepo::insert(Connection& conn, const User& u) {
    // created_at and updated_at take their column defaults; a login_id already present breaks the
    // UNIQUE constraint and the insert fails.
    conn.execute(
        "INSERT INTO users (login_id, display_name, email, job_title, password_hash, password_salt,"
        " is_active, force_password_change) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        u.login_id, u.display_name, u.email, u.job_title, u.password_hash, u.password_salt, u.is_active,
        u.force_password_change);
    // The new ID as seen by this connection, so it must be read on the connection that inserted.
    return conn.last_insert_rowid();
}

void UserRepo::update(Connection& conn, const User& u) {
    // Only the editable profile fields and is_active change; login_id, password and lockout
    // columns stay as they are.
    conn.execute(
        "UPDATE users SET display_name = ?, email = ?, job_title = ?, is_active = ?,"
        " updated_at = datetime('now','localtime') WHERE id = ?",
        u.display_name, u.email, u.job_title, u.is_active, u.id);
}

void UserRepo::update_password(Connection& conn, std::int64_t user_id, const std::string& password_hash,
                               const std::string& password_salt, bool force_change) {
    // The failure count and lock are left untouched, so a reset alone does not unlock a locked
    // user.
    conn.execute(
        "UPDATE users SET password_hash = ?, password_salt = ?, force_password_change = ?,"
        " updated_at = datetime('now','localtime') WHERE id = ?",
        password_hash, password_salt, force_change, user_id);
}

void UserRepo::record_login_success(Connection& conn, std::int64_t user_id) {
    // A successful sign-in clears the count and the lock and stamps last_login_at.
    conn.execute(
        "UPDATE users SET failed_login_count = 0, locked_until = NULL,"
        " last_login_at = datetime('now','localtime'), updated_at = datetime('now','localtime')"
        " WHERE id = ?",
        user_id);
}

void UserRepo::record_login_failure(Connection& conn, std::int64_t user_id, int lock_minutes, int max_failures) {
    // The right-hand sides see the row as it was before the update, so
    // "failed_login_count + 1" is the new count in both places. One statement:
    // failures from several PCs add up. The lock's end comes from the same
    // clock that the login compares it with, not from the database's.
    const std::string lock_end = clock::now().add_seconds(60LL * lock_minutes).format_seconds();
    // With max_failures 5, the row at count 4 becomes 5 and is locked until lock_end; each later
    // failure sets a new end, while below the limit the old locked_until is kept.
    conn.execute(
        "UPDATE users SET failed_login_count = failed_login_count + 1,"
        " locked_until = CASE WHEN failed_login_count + 1 >= ? THEN ? ELSE locked_until END,"
        " updated_at = datetime('now','localtime')"
        " WHERE id = ?",
        max_failures, lock_end, user_id);
}

std::optional<UserRepo::CountBefore> UserRepo::begin_password_check(Connection& conn, std::int64_t user_id,
                                                                     int lock_minutes, int max_failures) {
    // Records a failure before the password is compared: a running lock returns none and writes
    // nothing; otherwise the failure is counted and the previous count and lock text are returned
    // so that take_back_password_check can undo it when the password proves right.
    CountBefore before;
    std::optional<DateTime> end;
    {
        Statement st = conn.prepare("SELECT failed_login_count, locked_until FROM users WHERE id = ?");
        st.bind_all(user_id);
        // An unknown user ID reads no row: before stays 0 with no lock, no lock applies, and the
        // update that follows matches no row.
        if (st.step()) {
            before.failed_login_count = st.int_or("failed_login_count", 0);
            before.locked_until = st.opt_text("locked_until");
            end = time_of(st, "locked_until");
        }
    }
    // Compared with the same clock that record_login_failure used to set the end; once the end is
    // reached the check goes on.
    if (end && clock::now() < *end) return std::nullopt;
    record_login_failure(conn, user_id, lock_minutes, max_failures);
    return before;
}

void UserRepo::take_back_password_check(Connection& conn, std::int64_t user_id, const CountBefore& before) {
    // Undoes only when the count is still exactly one above the saved value: saved 2 and now 3
    // restores 2 and the old lock, while now 4, after a further failure elsewhere, leaves the row
    // as it is.
    conn.execute(
        "UPDATE users SET failed_login_count = ?, locked_until = ?, updated_at = datetime('now','localtime')"
        " WHERE id = ? AND failed_login_count = ?",
        before.failed_login_count, before.locked_until, user_id, before.failed_login_count + 1);
}

void UserRepo::clear_login_failures(Connection& conn, std::int64_t user_id) {
    // Unlike record_login_success, this leaves last_login_at untouched.
    conn.execute(
        "UPDATE users SET failed_login_count = 0, locked_until = NULL, updated_at = datetime('now','localtime')"
        " WHERE id = ?",
        user_id);
}

// ---- RoleRepo --------------------------------------------------------------

std::optional<Role> RoleRepo::get_by_code(const AppConfig& cfg, const std::string& role_code) {
    return readonly(cfg, [&](Connection& c) {
        return read_one<Role>(c, "SELECT * FROM roles WHERE role_code = ?", role_from, role_code);
    });
}

std::vector<Role> RoleRepo::list_all(const AppConfig& cfg) {
    return readonly(cfg, [](Connection& c) { return all_roles(c); });
}

// ---- DepartmentRepo --------------------------------------------------------

std::vector<Department> DepartmentRepo::list_all(const AppConfig& cfg) {
    return readonly(cfg, [](Connection& c) {
        // Sorted by name, inactive departments included.
        return read_all<Department>(c, "SELECT * FROM departments ORDER BY department_name", department_from);
    });
}

std::optional<Department> DepartmentRepo::get(Connection& conn, std::int64_t id) {
    // No row gives none, whether or not the department is active.
    return read_one<Department>(conn, "SELECT * FROM departments WHERE id = ?", department_from, id);
}

std::vector<Department> DepartmentRepo::list_active(const AppConfig& cfg) {
    return readonly(cfg, [](Connection& c) {
        return read_all<Department>(c, "SELECT * FROM departments WHERE is_active = 1 ORDER BY department_name",
                                    department_from);
    });
}

std::int64_t DepartmentRepo::insert(Connection& conn, const Department& d) {
    // department_code is UNIQUE, so a code already taken makes the insert fail.
    conn.execute("INSERT INTO departments (department_code, department_name, is_active) VALUES (?, ?, ?)",
                 d.department_code, d.department_name, d.is_active);
    return conn.last_insert_rowid();
}

void DepartmentRepo::update(Connection& conn, const Department& d) {
    // The code is never changed; only the name and the active flag are.
    conn.execute(
        "UPDATE departments SET department_name = ?, is_active = ?, updated_at = datetime('now','localtime')"
        " WHERE id = ?",
        d.department_name, d.is_active, d.id);
}

bool DepartmentRepo::exists_by_code(const AppConfig& cfg, const std::string& code) {
    return readonly(cfg, [&](Connection& c) {
        // The query yields a row only when the code exists, so has_value is the existence test.
        return c.query_int("SELECT 1 FROM departments WHERE department_code = ?", code).has_value();
    });
}

bool DepartmentRepo::exists_by_name(const AppConfig& cfg, const std::string& name) {
    return readonly(cfg, [&](Connection& c) {
        return c.query_int("SELECT 1 FROM departments WHERE department_name = ?", name).has_value();
    });
}

std::string DepartmentRepo::generate_next_code(const AppConfig& cfg) {
    // All codes are read once and then tried in memory, so the loop makes no further queries.
    auto codes = readonly(cfg, [](Connection& c) {
        std::unordered_set<std::string> out;
        Statement st = c.prepare("SELECT department_code FROM departments");
        while (st.step()) out.insert(st.get_text(0));
        return out;
    });
    // Tries dept_001, dept_002 and so on and returns the first not taken: with dept_001 and
    // dept_003 present it returns dept_002; past 999 the number grows wider, as in dept_1000.
    for (long n = 1;; ++n) {
        std::string candidate = strfmt("dept_%03ld", n);
        if (!codes.count(candidate)) return candidate;
    }
}

// ---- UserRoleRepo ----------------------------------------------------------

std::vector<UserRole> UserRoleRepo::list_by_user(const AppConfig& cfg, std::int64_t user_id) {
    return readonly(cfg, [&](Connection& c) { return grants_of(c, user_id); });
}

std::vector<UserRole> UserRoleRepo::list_by_user(Connection& conn, std::int64_t user_id) {
    return grants_of(conn, user_id);
}

std::vector<UserRole> UserRoleRepo::list_all(const AppConfig& cfg) {
    return readonly(cfg, [](Connection& c) {
        // Primary grants of all users come first, then the rest, each part by ID.
        return read_all<UserRole>(c, "SELECT * FROM user_roles ORDER BY is_primary DESC, id", grant_from);
    });
}

void UserRoleRepo::grant(Connection& conn, std::int64_t user_id, std::int64_t role_id,
                         std::optional<std::int64_t> department_id, bool is_primary) {
    // ON CONFLICT skips an exact repeat of user, role and department; rows without a department
    // never conflict with each other under SQLite's UNIQUE rule, since NULLs count as distinct.
    conn.execute(
        "INSERT INTO user_roles (user_id, role_id, department_id, is_primary) VALUES (?, ?, ?, ?)"
        " ON CONFLICT DO NOTHING",
        user_id, role_id, department_id, is_primary);
}

void UserRoleRepo::revoke(Connection& conn, std::int64_t user_id, std::int64_t role_id,
                          std::optional<std::int64_t> department_id) {
    // With a department only that grant is removed; without one every grant of the role for the
    // user goes, whatever its department.
    if (department_id)
        conn.execute("DELETE FROM user_roles WHERE user_id = ? AND role_id = ? AND department_id = ?", user_id, role_id,
                     *department_id);
    else
        conn.execute("DELETE FROM user_roles WHERE user_id = ? AND role_id = ?", user_id, role_id);
}

void UserRoleRepo::revoke_all(Connection& conn, std::int64_t user_id) {
    conn.execute("DELETE FROM user_roles WHERE user_id = ?", user_id);
}

void UserRoleRepo::set_primary(Connection& conn, std::int64_t user_id, std::int64_t role_id) {
    // All flags are cleared first, then set on every grant of the chosen role; a role the user
    // does not hold leaves no grant primary.
    conn.execute("UPDATE user_roles SET is_primary = 0 WHERE user_id = ?", user_id);
    conn.execute("UPDATE user_roles SET is_primary = 1 WHERE user_id = ? AND role_id = ?", user_id, role_id);
}

// ---- AuthAuditRepo ---------------------------------------------------------

void AuthAuditRepo::log(Connection& conn, std::optional<std::int64_t> user_id, const std::string& event_type,
                        const AuthDetail& detail) {
    // A user_id of none is stored as NULL.
    conn.execute("INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json) VALUES (?, ?, ?)", user_id,
                 event_type, event_detail_json(detail));
}

void AuthAuditRepo::log_simple(const AppConfig& cfg, std::optional<std::int64_t> user_id, const std::string& event_type,
                               const AuthDetail& detail) {
    // Writes in its own scope, apart from any write the caller holds open.
    with_retry(cfg, [&](Connection& c) { log(c, user_id, event_type, detail); });
}

std::vector<AuthAuditLog> AuthAuditRepo::list_recent(const AppConfig& cfg, int limit) {
    return readonly(cfg, [&](Connection& c) {
        // Entries of the same second: the later row first.
        return read_all<AuthAuditLog>(c, "SELECT * FROM auth_audit_logs ORDER BY created_at DESC, id DESC LIMIT ?",
                                      audit_from, limit);
    });
}

std::vector<AuthAuditLog> AuthAuditRepo::list_by_event(const AppConfig& cfg, const std::string& event_type) {
    return readonly(cfg, [&](Connection& c) {
        // Unlike list_recent, this has no limit.
        return read_all<AuthAuditLog>(
            c, "SELECT * FROM auth_audit_logs WHERE event_type = ? ORDER BY created_at DESC, id DESC", audit_from,
            event_type);
    });
}

// ---- ApprovalSettingsRepo --------------------------------------------------

std::optional<ApprovalSettings> ApprovalSettingsRepo::read(const AppConfig& cfg) {
    return readonly(cfg, [](Connection& c) { return read(c); });
}

std::optional<ApprovalSettings> ApprovalSettingsRepo::read(Connection& conn) {
    std::optional<ApprovalSettings> row =
        read_one<ApprovalSettings>(conn, "SELECT * FROM approval_settings ORDER BY id LIMIT 1", settings_from);
    // No row gives none here, not defaults; get supplies the defaults.
    if (!row) return row;
    const ApprovalSettings defaults;
    if (row->operation_mode.empty()) row->operation_mode = defaults.operation_mode;
    if (row->approval_flow_type.empty()) row->approval_flow_type = defaults.approval_flow_type;
    if (row->approver_assign_mode.empty()) row->approver_assign_mode = defaults.approver_assign_mode;
    return row;
}

ApprovalSettings ApprovalSettingsRepo::get(const AppConfig& cfg) {
    // A read that throws is logged at debug level, and it and a missing row both give the
    // defaults.
    try {
        if (auto row = read(cfg)) return *row;
    } catch (const std::exception& e) {
        log_repo.exception_at(LogLevel::Debug, e, "approval_settings 読み込み失敗（既定値を使用）");
    }
    return ApprovalSettings{};
}

void ApprovalSettingsRepo::save(Connection& conn, const ApprovalSettings& s) {
    // Updates the same lowest-ID row that read() returns; changes() of 0 means the table had no
    // row, so one is inserted with the same values.
    conn.execute(
        "UPDATE approval_settings SET operation_mode = ?, approval_flow_type = ?, approver_assign_mode = ?,"
        " default_approver_id = ?, require_legal_manager = ?, updated_by = ?,"
        " updated_at = datetime('now','localtime')"
        " WHERE id = (SELECT MIN(id) FROM approval_settings)",
        s.operation_mode, s.approval_flow_type, s.approver_assign_mode, s.default_approver_id, s.require_legal_manager,
        s.updated_by);
    if (conn.changes() > 0) return;
    conn.execute(
        "INSERT INTO approval_settings (operation_mode, approval_flow_type, approver_assign_mode, default_approver_id,"
        " require_legal_manager, updated_by) VALUES (?, ?, ?, ?, ?, ?)",
        s.operation_mode, s.approval_flow_type, s.approver_assign_mode, s.default_approver_id, s.require_legal_manager,
        s.updated_by);
}

// ---- session ---------------------------------------------------------------

UserSession build_session(const AppConfig& cfg, const User& user) {
    // Grants and roles come from one read scope, so each grant's role_id is looked up in the same
    // snapshot.
    auto [grants, roles] = readonly(cfg, [&](Connection& c) { return std::pair(grants_of(c, user.id), all_roles(c)); });
    std::unordered_map<std::int64_t, std::string> code_of;
    for (const auto& r : roles) code_of.emplace(r.id, r.role_code);

    UserSession s;
    s.user_id = user.id;
    s.login_id = user.login_id;
    s.display_name = user.display_name;
    // Walks the grants in primary-first order: a grant whose role_id has no roles row adds no code
    // but still adds its department, and each department ID is kept once.
    for (const auto& g : grants) {
        auto it = code_of.find(g.role_id);
        bool known = it != code_of.end();
        if (known) s.role_codes.push_back(it->second);
        if (g.department_id &&
            std::find(s.department_ids.begin(), s.department_ids.end(), *g.department_id) == s.department_ids.end())
            s.department_ids.push_back(*g.department_id);
        // With several primary grants the last one read, the one with the highest ID, wins.
        if (g.is_primary && known) s.primary_role = it->second;
    }
    // Without a known primary grant the first known role becomes primary; a user without known
    // roles keeps an empty primary_role.
    if (s.primary_role.empty() && !s.role_codes.empty()) s.primary_role = s.role_codes.front();
    s.is_system_admin = s.has_role(RoleCode::SYSTEM_ADMIN);
    return s;
}

}  // namespace talvern
