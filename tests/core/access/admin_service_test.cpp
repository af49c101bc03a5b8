/*
 * Exercises the user administration service against a temporary authentication site: form checks,
 * saving users with their role grants and audit entries, the rule that an active system
 * administrator must remain, password resets and the approval route settings. The fixture creates
 * two departments and one active system administrator who acts in most tests, and reads results
 * back through the repositories and the audit log. audit_lines and grants flatten rows into
 * strings, so each test compares whole lists. Refused saves throw AdminRefusal with an AdminText
 * message and must leave users, grants and the audit log unchanged; two tests run saves on
 * separate threads.
 */
#include "core/access/admin_service.h"

#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/access/auth_test_fixture.h"
#include "core/access/password.h"
#include "core/foundation/db.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <thread>

using namespace talvern;
using talvern::testing::AuthSite;
using talvern::testing::Grant;
using talvern::testing::LogCapture;

namespace {

// Members are initialised in declaration order, so both departments exist before the administrator
// is added. Every test starts with exactly this one user, which the user counts of 1 rely on.
struct AdminServiceFixture : ::testing::Test {
    AuthSite site;
    std::int64_t sales = site.add_department("sales", "営業部");
    std::int64_t legal = site.add_department("legal", "法務部");
    // The acting administrator.
    std::int64_t admin = site.add_user("admin", "adminpass", {Grant("system_admin", std::nullopt, true)});

    // An empty event counts every audit entry; otherwise only entries of that type are counted.
    std::int64_t audit_count(const std::string& event = {}) {
        if (event.empty()) return *site.integer("SELECT COUNT(*) FROM auth_audit_logs");
        return *site.integer("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = ?", event);
    }
    // "event actor detail" of every entry, oldest first.
    std::vector<std::string> audit_lines() {
        // An entry without an actor shows "-" in place of the user ID.
        return readonly(site.cfg(), [](Connection& c) {
            std::vector<std::string> out;
            Statement st = c.prepare("SELECT event_type, user_id, event_detail_json FROM auth_audit_logs ORDER BY id");
            while (st.step())
                out.push_back(st.get_text(0) + " " + (st.is_null(1) ? "-" : std::to_string(st.get_int(1))) + " " +
                              st.get_text(2));
            return out;
        });
    }
    // "role_code:department_id:primary" of the user's grants, primary first.
    std::vector<std::string> grants(std::int64_t user_id) {
        // Role IDs are mapped back to codes through the full role list, with "?" for a grant whose
        // role is not in it; a grant without a department shows "-".
        std::vector<std::string> out;
        auto roles = RoleRepo::list_all(site.cfg());
        for (const auto& g : UserRoleRepo::list_by_user(site.cfg(), user_id)) {
            std::string code = "?";
            for (const auto& r : roles)
                if (r.id == g.role_id) code = r.role_code;
            out.push_back(code + ":" + (g.department_id ? std::to_string(*g.department_id) : "-") + ":" +
                          (g.is_primary ? "1" : "0"));
        }
        return out;
    }
    // A new-user form: no user ID, a twelve-character initial password that clears the
    // eight-character minimum, and a display name derived from the login.
    static UserForm new_user(const std::string& login, std::vector<std::string> roles,
                             std::vector<std::int64_t> depts = {}) {
        UserForm f;
        f.login_id = login;
        f.initial_password = "initial-pass";
        f.display_name = login + " さん";
        f.role_codes = std::move(roles);
        f.department_ids = std::move(depts);
        return f;
    }
    // An edit form built from the stored user, carrying over its display name and active flag;
    // login ID and password stay empty because an edit needs neither.
    UserForm edit_of(std::int64_t user_id, std::vector<std::string> roles, std::vector<std::int64_t> depts = {}) {
        auto u = UserRepo::get_by_id(site.cfg(), user_id);
        UserForm f;
        f.user_id = user_id;
        f.display_name = u->display_name;
        f.is_active = u->is_active;
        f.role_codes = std::move(roles);
        f.department_ids = std::move(depts);
        return f;
    }
};

// ---- input checks ------------------------------------------------------------

TEST_F(AdminServiceFixture, FormChecksInTheDialogsOrder) {
    // Every case starts from a complete requester form in sales and changes one thing. Clearing
    // the name and the roles together still yields the name problem, so the name is checked first.
    // A full-width space counts as blank. "パスワード12" is seven characters but seventeen bytes, and
    // it is refused.
    struct Case {
        const char* name;
        std::function<void(UserForm&)> change;
        std::optional<std::string> problem;
    } cases[] = {
        {"complete", [](UserForm&) {}, std::nullopt},
        {"blank display name", [](UserForm& f) { f.display_name = " \u3000 "; }, AdminText::DISPLAY_NAME_REQUIRED},
        {"name before roles", [](UserForm& f) { f.display_name.clear(), f.role_codes.clear(); },
         AdminText::DISPLAY_NAME_REQUIRED},
        {"no role", [](UserForm& f) { f.role_codes.clear(); }, AdminText::ROLE_REQUIRED},
        {"department-dependent role without department", [](UserForm& f) { f.department_ids.clear(); },
         AdminText::DEPARTMENT_REQUIRED},
        {"approver and administrator need none",
         [](UserForm& f) { f.department_ids.clear(), f.role_codes = {"approver", "system_admin"}; }, std::nullopt},
        {"blank login ID", [](UserForm& f) { f.login_id = "  "; }, AdminText::LOGIN_ID_REQUIRED},
        {"seven characters", [](UserForm& f) { f.initial_password = "パスワード12"; },
         AdminText::INITIAL_PASSWORD_TOO_SHORT},
        {"eight characters, counted as characters", [](UserForm& f) { f.initial_password = "パスワード123"; },
         std::nullopt},
        {"an edit asks for neither login ID nor password",
         [](UserForm& f) { f.user_id = 1, f.login_id.clear(), f.initial_password.clear(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserForm f = new_user("taro", {"requester"}, {sales});
        c.change(f);
        EXPECT_EQ(user_form_problem(f), c.problem);
    }
}

// A requester needs a department, so this form is refused before anything is written: the
// administrator is still the only user, and no audit entry is added.
TEST_F(AdminServiceFixture, RefusedFormWritesNothing) {
    auto before = audit_count();
    UserForm f = new_user("taro", {"requester"});
    try {
        save_user(site.cfg(), f, admin);
        FAIL() << "saved";
    } catch (const AdminRefusal& r) {
        EXPECT_STREQ(r.what(), AdminText::DEPARTMENT_REQUIRED);
    }
    EXPECT_EQ(UserRepo::count(site.cfg()), 1);
    EXPECT_EQ(audit_count(), before);
}

// ---- creating and editing ----------------------------------------------------

TEST_F(AdminServiceFixture, CreatesUserWithGrantsInRoleOrderAndItsAuditEntries) {
    // Login ID, display name and email come back trimmed, including the leading full-width space.
    // The ticked order auditor, requester, approver is stored as requester, approver, auditor, and
    // only requester, the role named in primary_role, is flagged primary.
    UserForm f = new_user(" taro ", {"auditor", "requester", "approver"}, {legal, sales});
    f.display_name = "\u3000山田 太郎 ";
    f.email = " taro@example.com ";
    f.job_title = "主任";
    f.primary_role = "requester";
    auto id = save_user(site.cfg(), f, admin);

    auto u = UserRepo::get_by_login_id(site.cfg(), "taro");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->id, id);
    EXPECT_EQ(u->display_name, "山田 太郎");
    EXPECT_EQ(u->email, "taro@example.com");
    EXPECT_EQ(u->job_title, "主任");
    EXPECT_TRUE(u->is_active);
    EXPECT_TRUE(u->force_password_change);
    EXPECT_TRUE(verify_password("initial-pass", u->password_hash, u->password_salt));
    // Role order; department-dependent roles carry the first ticked department only.
    const std::string L = std::to_string(legal);
    EXPECT_EQ(grants(id), (std::vector<std::string>{"requester:" + L + ":1", "approver:-:0", "auditor:" + L + ":0"}));
    const std::string a = std::to_string(admin), t = std::to_string(id);
    // One user_created entry, then one role_granted per grant in the same order as the grants,
    // each naming the role by code, with the administrator as actor.
    EXPECT_EQ(audit_lines(), (std::vector<std::string>{
                                 "user_created " + a + " {\"target_user_id\": " + t + ", \"login_id\": \"taro\"}",
                                 "role_granted " + a + " {\"target_user_id\": " + t + ", \"role\": \"requester\"}",
                                 "role_granted " + a + " {\"target_user_id\": " + t + ", \"role\": \"approver\"}",
                                 "role_granted " + a + " {\"target_user_id\": " + t + ", \"role\": \"auditor\"}",
                             }));
}

// The login ID admin already belongs to the fixture's administrator. The database rejects it with
// DbError, and neither a user row nor an audit entry remains.
TEST_F(AdminServiceFixture, DuplicateLoginIdIsRefusedByTheDatabaseAndNothingIsSaved) {
    auto before = audit_count();
    UserForm f = new_user("admin", {"approver"});
    EXPECT_THROW(save_user(site.cfg(), f, admin), DbError);
    EXPECT_EQ(UserRepo::count(site.cfg()), 1);
    EXPECT_EQ(audit_count(), before);
}

TEST_F(AdminServiceFixture, EditReplacesGrantsAndRecordsWhatChanged) {
    // The user starts with requester in sales as primary and legal in sales. The edit keeps legal,
    // now in the legal department, adds legal_manager as primary and drops requester. Only the
    // added role gets role_granted and only the dropped one gets role_revoked, named by role ID;
    // the kept legal grant appears in neither.
    auto id = site.add_user("taro", "pw", {Grant("requester", sales, true), Grant("legal", sales)});
    UserForm f = edit_of(id, {"legal", "legal_manager"}, {legal});
    f.display_name = "太郎";
    f.job_title = "課長";
    f.primary_role = "legal_manager";
    save_user(site.cfg(), f, admin);

    auto u = UserRepo::get_by_id(site.cfg(), id);
    EXPECT_EQ(u->display_name, "太郎");
    EXPECT_EQ(u->job_title, "課長");
    const std::string L = std::to_string(legal);
    EXPECT_EQ(grants(id), (std::vector<std::string>{"legal_manager:" + L + ":1", "legal:" + L + ":0"}));
    const std::string a = std::to_string(admin), t = std::to_string(id);
    const std::string requester_id = std::to_string(site.role_id("requester"));
    EXPECT_EQ(audit_lines(), (std::vector<std::string>{
                                 "user_updated " + a + " {\"target_user_id\": " + t + ", \"is_active\": true}",
                                 "role_granted " + a + " {\"target_user_id\": " + t + ", \"role\": \"legal_manager\"}",
                                 "role_revoked " + a + " {\"target_user_id\": " + t + ", \"role_id\": " +
                                     requester_id + "}",
                             }));
}

TEST_F(AdminServiceFixture, InactiveUserIsRecordedAsDisabledAtEverySave) {
    auto id = site.add_user("taro", "pw", {Grant("approver", std::nullopt, true)});
    UserForm f = edit_of(id, {"approver"});
    f.is_active = false;
    f.primary_role = "auditor";  // not among the ticked roles: no primary grant
    // Saving an inactive user writes user_disabled on every save, not only when the flag changes.
    // The primary role names a role that is not ticked, so approver is stored without the primary
    // flag. With no actor, the expected four actor-less entries include both user_disabled ones.
    save_user(site.cfg(), f, std::nullopt);
    save_user(site.cfg(), f, std::nullopt);
    EXPECT_FALSE(UserRepo::get_by_id(site.cfg(), id)->is_active);
    EXPECT_EQ(grants(id), (std::vector<std::string>{"approver:-:0"}));
    EXPECT_EQ(audit_count("user_disabled"), 2);
    // Without a session the entries name no actor.
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM auth_audit_logs WHERE user_id IS NULL"), 4);
}

// ---- the last active system administrator ------------------------------------

TEST_F(AdminServiceFixture, RefusesToLeaveNoActiveAdministrator) {
    // After each refusal the administrator must still be active, still hold only its primary
    // system_admin grant, and the audit log and the active-administrator count of 1 must be as
    // they were.
    auto dept_user = site.add_user("taro", "pw", {Grant("requester", sales, true)});
    struct Case {
        const char* name;
        std::function<UserForm()> form;
    } cases[] = {
        {"disabling the last administrator",
         [&] {
             UserForm f = edit_of(admin, {"system_admin"});
             f.is_active = false;
             return f;
         }},
        {"taking the last administrator's grant", [&] { return edit_of(admin, {"approver"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = audit_lines();
        try {
            save_user(site.cfg(), c.form(), admin);
            FAIL() << "saved";
        } catch (const AdminRefusal& r) {
            EXPECT_STREQ(r.what(), AdminText::LAST_ADMIN);
        }
        EXPECT_TRUE(UserRepo::get_by_id(site.cfg(), admin)->is_active);
        EXPECT_EQ(grants(admin), (std::vector<std::string>{"system_admin:-:1"}));
        EXPECT_EQ(audit_lines(), before);
        EXPECT_EQ(UserRepo::count_active_admins(site.cfg()), 1);
    }
    // Saving anyone else, or the administrator unchanged, is no problem.
    save_user(site.cfg(), edit_of(dept_user, {"requester"}, {sales}), admin);
    // Adding approver beside system_admin keeps the administrator's right, so it is allowed.
    save_user(site.cfg(), edit_of(admin, {"system_admin", "approver"}), admin);
    EXPECT_EQ(UserRepo::count_active_admins(site.cfg()), 1);

    // With a second administrator the first may step down.
    auto second = site.add_user("second", "pw", {Grant("system_admin", std::nullopt, true)});
    // With two active administrators, demoting the first leaves the second as the one counted.
    save_user(site.cfg(), edit_of(admin, {"approver"}), admin);
    EXPECT_EQ(UserRepo::count_active_admins(site.cfg()), 1);
    // An inactive administrator does not count.
    site.add_user("dormant", "pw", {Grant("system_admin")}, false);
    // dormant holds system_admin but is inactive, so disabling second would leave no active
    // administrator and is refused.
    UserForm off = edit_of(second, {"system_admin"});
    off.is_active = false;
    EXPECT_THROW(save_user(site.cfg(), off, second), AdminRefusal);
}

// Administrator A demotes B while B, on another PC, demotes A. B's save holds
// the write lock (its change not yet committed) when A's save starts; A's save
// waits for the lock and then must see B's change.
TEST_F(AdminServiceFixture, TwoAdministratorsDemotingEachOtherCannotBothSucceed) {
    // B is a second active administrator, so at the start both B and the fixture's administrator
    // count.
    auto b = site.add_user("admin_b", "pw", {Grant("system_admin", std::nullopt, true)});
    const auto approver_role = site.role_id("approver");
    std::promise<void> holding;
    // Plays the other PC: inside one with_retry transaction it replaces the fixture
    // administrator's grants with approver, signals, then sleeps 300 ms before the transaction
    // ends, so the main thread's save starts while that demotion is written but not yet committed.
    std::thread other_pc([&] {
        bool signalled = false;
        try {
            with_retry(site.cfg(), [&](Connection& conn) {
                UserRoleRepo::revoke_all(conn, admin);
                UserRoleRepo::grant(conn, admin, approver_role);
                holding.set_value();
                signalled = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
        } catch (...) {
            // A promise can be set only once. The flag stops a failure after the signal from
            // touching the promise again, while a failure before the signal reaches the main
            // thread through get() instead of leaving it waiting.
            if (!signalled) holding.set_exception(std::current_exception());
        }
    });
    holding.get_future().get();
    // B demotes itself as actor. Once the other transaction commits, B is the only active
    // administrator, so the save is refused and B keeps its grant.
    EXPECT_THROW(save_user(site.cfg(), edit_of(b, {"approver"}), b), AdminRefusal);
    other_pc.join();
    EXPECT_EQ(grants(b), (std::vector<std::string>{"system_admin:-:1"}));
    EXPECT_EQ(UserRepo::count_active_admins(site.cfg()), 1);
}

// Both through the service at the same moment, on two connections: exactly one wins.
TEST_F(AdminServiceFixture, SimultaneousDemotionsThroughTheServiceLeaveOneAdministrator) {
    auto b = site.add_user("admin_b", "pw", {Grant("system_admin", std::nullopt, true)});
    std::atomic<int> ready{0};
    auto demote = [&](std::int64_t target, std::int64_t actor) {
        // Each thread counts itself in and spins until both have, so the two saves start as close
        // together as the scheduler allows.
        ++ready;
        while (ready < 2) std::this_thread::yield();
        try {
            save_user(site.cfg(), edit_of(target, {"approver"}), actor);
            return std::string("saved");
        } catch (const AdminRefusal& r) {
            return std::string(r.what());
        }
    };
    auto first = std::async(std::launch::async, demote, b, admin);
    auto second = std::async(std::launch::async, demote, admin, b);
    // Each demotes the other. The refused one reports NOT_ADMIN rather than LAST_ADMIN, though its
    // save would also have left no administrator, so the actor's own right is checked before the
    // last-administrator rule.
    std::multiset<std::string> outcomes{first.get(), second.get()};
    // The one that waited finds its own right already taken by the other's save.
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"saved", AdminText::NOT_ADMIN}));
    EXPECT_EQ(UserRepo::count_active_admins(site.cfg()), 1);
    // Only the winning save wrote a revocation.
    EXPECT_EQ(audit_count("role_revoked"), 1);
}

// ---- password reset ------------------------------------------------------------

TEST_F(AdminServiceFixture, PasswordResetForcesAChangeAndIsNeverLogged) {
    auto id = site.add_user("taro", "oldpassword", {Grant("approver", std::nullopt, true)});
    // Clears the flag so the reset can be seen setting it again.
    site.exec("UPDATE users SET force_password_change = 0 WHERE id = ?", id);
    LogCapture logs;
    // "seven77" has seven characters, one short of the minimum, so it is refused and nothing is
    // audited.
    EXPECT_THROW(reset_password(site.cfg(), id, "seven77", admin), AdminRefusal);
    EXPECT_EQ(audit_count("password_reset"), 0);

    reset_password(site.cfg(), id, "新しいパスワード8", admin);
    auto u = UserRepo::get_by_id(site.cfg(), id);
    EXPECT_TRUE(verify_password("新しいパスワード8", u->password_hash, u->password_salt));
    EXPECT_FALSE(verify_password("oldpassword", u->password_hash, u->password_salt));
    EXPECT_TRUE(u->force_password_change);
    EXPECT_EQ(*site.text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = 'password_reset'"),
              "{\"target_user_id\": " + std::to_string(id) + "}");
    // LogCapture collects log output during the test. Neither the new password nor its stored hash
    // may appear there, and the audit details hold only the target user ID.
    EXPECT_EQ(logs.count("新しいパスワード8"), 0);
    EXPECT_EQ(logs.count(u->password_hash), 0);
    EXPECT_EQ(site.text("SELECT group_concat(event_detail_json) FROM auth_audit_logs")->find("新しいパスワード8"),
              std::string::npos);
}

// A locked-out user asks the administrator; the reset is what lets them in.
TEST_F(AdminServiceFixture, PasswordResetUnlocksTheAccount) {
    auto id = site.add_user("taro", "oldpassword", {Grant("approver", std::nullopt, true)});
    // Five failed logins and a lock far in the future make even the correct old password fail.
    site.exec("UPDATE users SET failed_login_count = 5, locked_until = '2999-01-01T00:00:00' WHERE id = ?", id);
    ASSERT_NE(authenticate(site.cfg(), "taro", "oldpassword").result, LoginResult::SUCCESS);
    reset_password(site.cfg(), id, "新しいパスワード8", admin);
    EXPECT_EQ(authenticate(site.cfg(), "taro", "新しいパスワード8").result, LoginResult::SUCCESS);
    // The reset also zeroes the failure count, so the lock no longer blocks the new password.
    EXPECT_EQ(UserRepo::get_by_id(site.cfg(), id)->failed_login_count, 0);
}

// An administrator whose right was taken away since the screen opened (by
// themselves or by a colleague at another PC) can save nothing more.
TEST_F(AdminServiceFixture, AnActorNoLongerAdministratorSavesNothing) {
    auto other = site.add_user("kanri2", "adminpass", {Grant("system_admin", std::nullopt, true)});
    auto taro = site.add_user("taro", "oldpassword", {Grant("approver", std::nullopt, true)});
    // other, a second administrator, demotes the fixture's administrator. All three of the demoted
    // administrator's later saves must then fail with NOT_ADMIN before writing anything: creating
    // a user, resetting a password, and saving the route unchanged.
    save_user(site.cfg(), edit_of(admin, {"approver"}), other);  // a colleague demotes the first administrator
    const auto before = audit_count();
    ApprovalSettings route = ApprovalSettingsRepo::get(site.cfg());
    const std::function<void()> saves[] = {
        [&] { save_user(site.cfg(), new_user("hanako", {"system_admin"}), admin); },
        [&] { reset_password(site.cfg(), taro, "乗っ取りパスワード", admin); },
        [&] { save_approval_settings(site.cfg(), route, admin); },
    };
    for (const auto& save : saves) {
        try {
            save();
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining saves if one goes
            // through.
            ADD_FAILURE() << "saved";
        } catch (const AdminRefusal& e) {
            EXPECT_STREQ(e.what(), AdminText::NOT_ADMIN);
        }
    }
    EXPECT_EQ(audit_count(), before);
    EXPECT_FALSE(UserRepo::get_by_login_id(site.cfg(), "hanako"));
    EXPECT_TRUE(verify_password("oldpassword", UserRepo::get_by_id(site.cfg(), taro)->password_hash,
                                UserRepo::get_by_id(site.cfg(), taro)->password_salt));
    // A deactivated administrator is refused the same way; the colleague still acts.
    UserForm off = edit_of(other, {"system_admin"});
    off.is_active = false;
    // other restores the fixture administrator first, so two are active and disabling other is not
    // refused as leaving none. other is then refused as an inactive actor, while the restored
    // administrator's reset goes through.
    save_user(site.cfg(), edit_of(admin, {"system_admin"}), other);
    save_user(site.cfg(), off, admin);
    EXPECT_THROW(reset_password(site.cfg(), taro, "乗っ取りパスワード", other), AdminRefusal);
    reset_password(site.cfg(), taro, "正当なリセットです", admin);
}

// ---- approval route --------------------------------------------------------------

TEST(ApprovalSettingsProblems, EveryApplicableMessageInOrder) {
    // Builds a route from its four fields. The cases show the rules: standard allows full and
    // skip_manager; single_legal allows manager_only and no_approval; a blank mode or assignment
    // mode is incomplete; no_approval cannot take a fixed approver; a fixed assignment needs an
    // approver. Several problems come back together, the flow problem first.
    auto settings = [](std::string mode, std::string flow, std::string assign, std::optional<std::int64_t> approver) {
        ApprovalSettings s;
        s.operation_mode = std::move(mode);
        s.approval_flow_type = std::move(flow);
        s.approver_assign_mode = std::move(assign);
        s.default_approver_id = approver;
        return s;
    };
    struct Case {
        ApprovalSettings s;
        std::vector<std::string> problems;
    } cases[] = {
        {settings("standard", "full", "manual", std::nullopt), {}},
        {settings("standard", "skip_manager", "fixed", 3), {}},
        {settings("single_legal", "manager_only", "fixed", 3), {}},
        {settings("single_legal", "no_approval", "manual", std::nullopt), {}},
        {settings("", "full", "manual", std::nullopt), {AdminText::ROUTE_INCOMPLETE}},
        {settings("standard", "full", "", std::nullopt), {AdminText::ROUTE_INCOMPLETE}},
        {settings("standard", "manager_only", "manual", std::nullopt), {AdminText::ROUTE_STANDARD_FLOW}},
        {settings("single_legal", "skip_manager", "manual", std::nullopt), {AdminText::ROUTE_SINGLE_LEGAL_FLOW}},
        {settings("standard", "no_approval", "fixed", 3),
         {AdminText::ROUTE_STANDARD_FLOW, AdminText::ROUTE_NO_APPROVAL_FIXED}},
        {settings("single_legal", "full", "fixed", std::nullopt),
         {AdminText::ROUTE_SINGLE_LEGAL_FLOW, AdminText::ROUTE_FIXED_WITHOUT_APPROVER}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.operation_mode + "/" + c.s.approval_flow_type + "/" + c.s.approver_assign_mode);
        EXPECT_EQ(approval_settings_problems(c.s), c.problems);
    }
}

TEST_F(AdminServiceFixture, SavesTheRouteWithItsUpdaterAndRecordsTheSavedValues) {
    auto approver = site.add_user("yamada", "pw", {Grant("approver", std::nullopt, true)});
    ApprovalSettings s;
    s.operation_mode = "single_legal";
    s.approval_flow_type = "manager_only";
    s.approver_assign_mode = "fixed";
    s.default_approver_id = approver;
    s.require_legal_manager = false;
    // The stored row names the acting administrator as updater, and the audit detail lists the
    // five saved fields in a fixed order, with the boolean as a JSON literal.
    save_approval_settings(site.cfg(), s, admin);
    auto stored = ApprovalSettingsRepo::get(site.cfg());
    EXPECT_EQ(stored.operation_mode, "single_legal");
    EXPECT_EQ(stored.default_approver_id, approver);
    EXPECT_EQ(stored.updated_by, admin);
    EXPECT_EQ(*site.text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = 'approval_route_changed'"),
              "{\"operation_mode\": \"single_legal\", \"approval_flow_type\": \"manager_only\", "
              "\"approver_assign_mode\": \"fixed\", \"default_approver_id\": " +
                  std::to_string(approver) + ", \"require_legal_manager\": false}");

    // A manual assignment stores no approver; a refused route changes nothing.
    s.approval_flow_type = "no_approval";
    // s still carries the approver ID, yet the manual assignment stores none. standard with
    // no_approval is then refused with the flow problem alone, since a manual assignment adds no
    // second one; the stored mode stays single_legal, and only the two successful saves were
    // audited.
    s.approver_assign_mode = "manual";
    save_approval_settings(site.cfg(), s, admin);
    EXPECT_EQ(ApprovalSettingsRepo::get(site.cfg()).default_approver_id, std::nullopt);
    s.operation_mode = "standard";
    try {
        save_approval_settings(site.cfg(), s, admin);
        FAIL() << "saved";
    } catch (const AdminRefusal& r) {
        EXPECT_STREQ(r.what(), AdminText::ROUTE_STANDARD_FLOW);
    }
    EXPECT_EQ(ApprovalSettingsRepo::get(site.cfg()).operation_mode, "single_legal");
    EXPECT_EQ(audit_count("approval_route_changed"), 2);
}

// ---- the user list ---------------------------------------------------------------

// A settings table emptied by hand: the saved route is stored and used, not
// reported as saved while nothing was written.
TEST_F(AdminServiceFixture, SavingTheRouteWithoutASettingsRowStoresIt) {
    // With the row deleted, the save inserts one: it is read back with the given values and the
    // updater, and the table then holds exactly one row.
    site.exec("DELETE FROM approval_settings");
    ApprovalSettings s;
    s.operation_mode = "single_legal";
    s.approval_flow_type = "manager_only";
    s.approver_assign_mode = "manual";
    save_approval_settings(site.cfg(), s, admin);
    auto stored = ApprovalSettingsRepo::read(site.cfg());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->operation_mode, "single_legal");
    EXPECT_EQ(stored->approval_flow_type, "manager_only");
    EXPECT_EQ(stored->updated_by, admin);
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM approval_settings"), 1);
}

TEST_F(AdminServiceFixture, UserOverviewsShowRolesInGrantOrderAndTheDepartments) {
    auto planning = site.add_department("planning", "経営企画部", false);
    // a_multi's primary grant is legal; its other grants are auditor in sales and a second legal
    // in planning. b_approver and d_mixed hold approver as primary, and c_none has no grants and
    // is made inactive below.
    site.add_user("a_multi", "pw", {Grant("auditor", sales), Grant("legal", legal, true), Grant("legal", planning)});
    site.add_user("b_approver", "pw", {Grant("approver", std::nullopt, true)});
    site.add_user("c_none", "pw");
    site.add_user("d_mixed", "pw", {Grant("approver", std::nullopt, true), Grant("requester")});
    site.exec("UPDATE users SET is_active = 0 WHERE login_id = 'c_none'");

    std::vector<std::string> rows;
    for (const auto& o : list_user_overviews(site.cfg()))
        rows.push_back(o.user.login_id + "|" + o.roles_text + "|" + o.departments_text + "|" +
                       (o.user.is_active ? "1" : "0"));
    // Users come in login ID order. a_multi's primary legal grant leads its roles, the others
    // follow as granted, and a repeated role is listed each time. Users holding only
    // department-free roles show "―", while d_mixed, whose requester grant has no department, and
    // c_none, with no grants, show nothing.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "a_multi|法務担当, 監査担当, 法務担当|営業部, 法務部, 経営企画部|1",
                        "admin|システム管理者|―|1",
                        "b_approver|決裁者|―|1",
                        "c_none|||0",
                        "d_mixed|決裁者, 営業担当||1",
                    }));
}

TEST_F(AdminServiceFixture, ActiveApproversByLoginId) {
    // zz holds approver beside another role, mm's account is inactive, and legal_only has no
    // approver grant. Only active approvers come back, ordered by login ID rather than by
    // creation.
    site.add_user("zz", "pw", {Grant("approver", std::nullopt, true), Grant("legal", sales)});
    site.add_user("mm", "pw", {Grant("approver")}, false);
    site.add_user("aa", "pw", {Grant("approver")});
    site.add_user("legal_only", "pw", {Grant("legal", sales)});
    std::vector<std::string> logins;
    for (const auto& u : UserRepo::list_active_with_role(site.cfg(), RoleCode::APPROVER)) logins.push_back(u.login_id);
    EXPECT_EQ(logins, (std::vector<std::string>{"aa", "zz"}));
}

TEST(Utf8CharCount, CountsCharactersNotBytes) {
    EXPECT_EQ(utf8_char_count(""), 0u);
    EXPECT_EQ(utf8_char_count("abc"), 3u);
    EXPECT_EQ(utf8_char_count("パスワード"), 5u);
    // The emoji takes four bytes, so the six-byte string counts as three characters.
    EXPECT_EQ(utf8_char_count("a\xF0\x9F\x94\x91z"), 3u);  // a key emoji between two letters
}

}  // namespace
