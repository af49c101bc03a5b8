/*
 * Every helper passes the TempSite's config to with_retry for writes or to readonly for reads, so
 * one test's rows stay within its own temporary site. SetUp and TearDown both drop any signed-in
 * session and pin or release the clock, so every test starts signed out at the same instant.
 * Because of that, time stamps written by repositories can be compared with clock::now(). Tests
 * build a CaseSpec for add_case and a UserSession from make_session for set_current_session before
 * calling the repository.
 */
#pragma once
// A migrated temporary site with helpers to put cases, history rows and
// notes into it, and to sign a session in, for the case repository tests.
#include "core/access/auth.h"
#include "core/foundation/clock.h"
#include "core/foundation/db.h"
#include "core/cases/repository.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Cases are written with designated initializers naming only what matters
// to a test; the rest keeps the defaults below.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace talvern::testing {

// Empty user_id and dept_id are bound as they are into the follow-up UPDATE, so a case can be
// stored without an owner. updated_at is plain text, which lets tests order cases by change time.
struct CaseSpec {
    std::string request_id;
    std::string status = Status::RECEIVED;
    bool sensitive = false;
    std::string requester = "sato";
    std::optional<std::int64_t> user_id;
    std::optional<std::int64_t> dept_id;
    std::string eta_mode = "fixed";
    std::optional<Date> eta_date;
    bool unread = false;
    std::string updated_at = "2026-04-01 09:00:00";
};

// login_id becomes "user" plus the id, which the warning checks in the tests look for.
// primary_role is taken from the first role before the vector is moved away. is_system_admin is
// derived from the roles, so SYSTEM_ADMIN anywhere in the list makes an admin.
inline UserSession make_session(std::int64_t user_id, std::vector<std::string> roles,
                                std::vector<std::int64_t> depts = {}) {
    UserSession s;
    s.user_id = user_id;
    s.login_id = "user" + std::to_string(user_id);
    s.display_name = s.login_id;
    s.primary_role = roles.empty() ? std::string() : roles.front();
    s.role_codes = std::move(roles);
    s.department_ids = std::move(depts);
    s.is_system_admin = s.has_role(RoleCode::SYSTEM_ADMIN);
    return s;
}

class RepoFixture : public ::testing::Test {
protected:
    TempSite site;
    const AppConfig& cfg() const { return site.cfg(); }

    void SetUp() override {
        // Clearing the session first keeps a session set by an earlier test from leaking into this
        // one.
        clear_current_session();
        clock::set_fixed(DateTime{Date{2026, 4, 15}, 10, 0, 0, 0});
    }
    void TearDown() override {
        clear_current_session();
        clock::clear_fixed();
    }

    // Stores a case the way the intake does (insert, then the user and
    // department columns) and pins its change time.
    void add_case(const CaseSpec& c) {
        // insert runs first, and the UPDATE then overwrites the owner columns and whatever change
        // time insert stored. This keeps list order under the test's control even though the clock
        // is pinned.
        with_retry(cfg(), [&](Connection& conn) {
            Request r;
            r.request_id = c.request_id;
            r.title = "件名 " + c.request_id;
            r.requester_name = c.requester;
            r.status = c.status;
            r.is_sensitive = c.sensitive;
            r.eta_mode = c.eta_mode;
            r.eta_date = c.eta_date;
            r.has_unread_upload = c.unread;
            RequestRepo::insert(conn, r);
            conn.execute(
                "UPDATE requests SET requester_user_id = ?, owner_department_id = ?, updated_at = ? "
                "WHERE request_id = ?",
                c.user_id, c.dept_id, c.updated_at, c.request_id);
        });
    }

    // changed_by is fixed, and the same text serves as both comment and resubmission_comment, so
    // one argument drives both.
    void add_history(const std::string& rid, std::optional<std::string> old_status, const std::string& new_status,
                     std::optional<std::string> resub_type = std::nullopt, const std::string& comment = "ok") {
        with_retry(cfg(), [&](Connection& conn) {
            StatusEntry e;
            e.request_id = rid;
            e.old_status = std::move(old_status);
            e.new_status = new_status;
            e.changed_by = "houmu";
            e.comment = comment;
            e.resubmission_comment = comment;
            e.resubmission_type = std::move(resub_type);
            StatusRepo::insert(conn, e);
        });
    }

    // Each call runs in its own retried write, with the arguments forwarded to
    // Connection::execute.
    template <class... A>
    void exec(const std::string& sql, A&&... args) {
        with_retry(cfg(), [&](Connection& c) { c.execute(sql, std::forward<A>(args)...); });
    }

    // Binds the one argument and returns column 0 of the first row. It returns nullopt when there
    // is no row, and may also return nullopt when the column is NULL.
    std::optional<std::string> text_of(const std::string& sql, const std::string& arg) {
        return readonly(cfg(), [&](Connection& c) -> std::optional<std::string> {
            Statement st = c.prepare(sql);
            st.bind_all(arg);
            if (!st.step()) return std::nullopt;
            return st.get_opt_text(0);
        });
    }

    // Keeps the repository's row order, so expectations built from it also check ordering.
    static std::vector<std::string> ids(const std::vector<Request>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.request_id);
        return out;
    }
    // Used where only the set of visible cases matters, not their order.
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace talvern::testing
