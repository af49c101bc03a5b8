/*
 * Builds a throwaway site whose database already has the access tables migrated, and gives tests
 * shortcuts to insert users with role grants and departments, and to run or read raw SQL. Every
 * helper works through the site's config: writes go through with_retry and reads through readonly,
 * so each call gets its own unit of work. Password hashes are memoised for the whole process,
 * across all AuthSite instances, so users created with the same password text share one salt and
 * hash.
 */
#pragma once
// A temporary site with the access tables, and helpers to put users,
// departments and grants into it for the access-control tests.
#include "core/access/auth_migration.h"
#include "core/access/auth_repository.h"
#include "core/foundation/db.h"
#include "core/access/password.h"
#include "support/test_support.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvern::testing {

// One role to give a new user, named by its role code and resolved to an id only when add_user
// runs; the optional department and the primary flag are passed unchanged to UserRoleRepo::grant,
// with nullopt when no department is given.
struct Grant {
    Grant(std::string role_code, std::optional<std::int64_t> department = std::nullopt, bool is_primary = false)
        : role(std::move(role_code)), department_id(department), primary(is_primary) {}
    std::string role;
    std::optional<std::int64_t> department_id;
    bool primary = false;
};

class AuthSite {
public:
    // The mode flag is written into the config before run_auth_migration, so the migration runs
    // against the mode the test asked for.
    explicit AuthSite(bool single_legal_mode = false) : site_(true) {
        site_.mutable_cfg().single_legal_mode = single_legal_mode;
        run_auth_migration(site_.cfg());
    }
    const AppConfig& cfg() const { return site_.cfg(); }
    AppConfig& mutable_cfg() { return site_.mutable_cfg(); }

    // Hashing costs about a tenth of a second; one hash per password text is
    // enough for the tests.
    static const HashedPassword& hashed(const std::string& password) {
        // Static and never cleared, so every later call with the same text returns the same salt
        // and hash, even from another AuthSite.
        static std::map<std::string, HashedPassword> cache;
        auto it = cache.find(password);
        if (it == cache.end()) it = cache.emplace(password, hash_password(password)).first;
        return it->second;
    }

    // An unknown code gives -1 rather than failing here; add_user passes that -1 straight on to
    // the grant.
    std::int64_t role_id(const std::string& code) const {
        auto r = RoleRepo::get_by_code(cfg(), code);
        return r ? r->id : -1;
    }

    // The user row and all of its grants are written inside one with_retry call, so each grant
    // uses the id just returned on the same connection; the display name is the login id with a
    // fixed suffix.
    std::int64_t add_user(const std::string& login_id, const std::string& password,
                          const std::vector<Grant>& grants = {}, bool active = true) {
        User u;
        u.login_id = login_id;
        u.display_name = login_id + " さん";
        u.password_hash = hashed(password).hash;
        u.password_salt = hashed(password).salt;
        u.is_active = active;
        return with_retry(cfg(), [&](Connection& c) {
            std::int64_t id = UserRepo::insert(c, u);
            // role_id reads through cfg() with its own lookup, not through the connection c that
            // holds the insert.
            for (const auto& g : grants) UserRoleRepo::grant(c, id, role_id(g.role), g.department_id, g.primary);
            return id;
        });
    }

    std::int64_t add_department(const std::string& code, const std::string& name, bool active = true) {
        Department d;
        d.department_code = code;
        d.department_name = name;
        d.is_active = active;
        return with_retry(cfg(), [&](Connection& c) { return DepartmentRepo::insert(c, d); });
    }

    // A statement run outside the repositories (to set up or inspect state).
    template <class... A>
    void exec(const std::string& sql, A&&... args) {
        // The arguments are forwarded to Connection::execute for binding, and nothing is returned.
        with_retry(cfg(), [&](Connection& c) { c.execute(sql, std::forward<A>(args)...); });
    }
    template <class... A>
    std::optional<std::string> text(const std::string& sql, A&&... args) {
        return readonly(cfg(), [&](Connection& c) -> std::optional<std::string> {
            Statement st = c.prepare(sql);
            st.bind_all(std::forward<A>(args)...);
            // No row and a NULL first column both give nullopt, so a caller cannot tell the two
            // cases apart.
            if (!st.step()) return std::nullopt;
            return st.get_opt_text(0);
        });
    }
    template <class... A>
    std::optional<std::int64_t> integer(const std::string& sql, A&&... args) {
        // Returns the optional that query_int gives, unchanged.
        return readonly(cfg(), [&](Connection& c) { return c.query_int(sql, std::forward<A>(args)...); });
    }

private:
    // Owns the temporary database, which lives exactly as long as this AuthSite.
    TempSite site_;
};

}  // namespace talvern::testing
