#include "core/access/auth_repository.h"

#include "core/access/auth_test_fixture.h"
#include "core/foundation/clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace talvern;
using talvern::testing::AuthSite;
using talvern::testing::Grant;
using talvern::testing::TempSite;

namespace {

// ---- audit detail text -----------------------------------------------------

TEST(EventDetailJson, Form) {
    struct Row {
        const char* what;
        AuthDetail detail;
        std::string text;
    };
    const Row rows[] = {
        {"absent", nullptr, "{}"},
        {"empty", AuthDetail::object(), "{}"},
        {"one key", {{"login_id", "yamada"}}, R"({"login_id": "yamada"})"},
        {"login success",
         {{"login_id", "山田"}, {"roles", {"legal", "approver"}}},
         R"({"login_id": "山田", "roles": ["legal", "approver"]})"},
        {"writer's key order", {{"zeta", 1}, {"alpha", 2}, {"mid", 3}}, R"({"zeta": 1, "alpha": 2, "mid": 3})"},
        {"denial",
         {{"attempted_action", "legal_return"}, {"required_role", "法務担当, 法務責任者"}},
         R"({"attempted_action": "legal_return", "required_role": "法務担当, 法務責任者"})"},
        {"scalars",
         {{"n", -7}, {"ok", true}, {"no", false}, {"none", nullptr}, {"x", 1.5}},
         R"({"n": -7, "ok": true, "no": false, "none": null, "x": 1.5})"},
        {"empty list and object",
         {{"roles", AuthDetail::array()}, {"more", AuthDetail::object()}},
         R"({"roles": [], "more": {}})"},
        {"nested",
         {{"before", {{"mode", "standard"}, {"ids", {1, 2}}}}},
         R"({"before": {"mode": "standard", "ids": [1, 2]}})"},
        {"escapes", {{"q", "a\"b\\c\nd\te\x01"}}, R"({"q": "a\"b\\c\nd\te\u0001"})"},
        {"non-ASCII key", {{"部署", "法務部"}}, R"({"部署": "法務部"})"},
    };
    for (const auto& r : rows) EXPECT_EQ(event_detail_json(r.detail), r.text) << r.what;
}

// ---- users -----------------------------------------------------------------

struct AuthRepoTest : ::testing::Test {
    AuthSite site;
    const AppConfig& cfg() { return site.cfg(); }
};

TEST_F(AuthRepoTest, UserInsertReadUpdate) {
    User u;
    u.login_id = "Yamada";
    u.display_name = "山田 太郎";
    u.email = "yamada@example.jp";
    u.job_title = "課長";
    u.password_hash = std::string(64, 'a');
    u.password_salt = std::string(32, 'b');
    u.force_password_change = true;
    std::int64_t id = with_retry(cfg(), [&](Connection& c) { return UserRepo::insert(c, u); });
    EXPECT_GT(id, 0);

    auto got = UserRepo::get_by_login_id(cfg(), "Yamada");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->id, id);
    EXPECT_EQ(got->display_name, "山田 太郎");
    EXPECT_EQ(got->email, "yamada@example.jp");
    EXPECT_EQ(got->job_title, "課長");
    EXPECT_TRUE(got->is_active);
    EXPECT_TRUE(got->force_password_change);
    EXPECT_EQ(got->failed_login_count, 0);
    EXPECT_FALSE(got->locked_until);
    EXPECT_FALSE(got->last_login_at);
    EXPECT_TRUE(got->created_at);
    EXPECT_FALSE(UserRepo::get_by_login_id(cfg(), "yamada")) << "login IDs match case-sensitively";
    EXPECT_FALSE(UserRepo::get_by_id(cfg(), id + 100));

    User changed = *got;
    changed.login_id = "other";
    changed.display_name = "山田 花子";
    changed.email = "";
    changed.job_title = "部長";
    changed.is_active = false;
    with_retry(cfg(), [&](Connection& c) { UserRepo::update(c, changed); });
    got = UserRepo::get_by_id(cfg(), id);
    EXPECT_EQ(got->login_id, "Yamada") << "the login ID never changes";
    EXPECT_EQ(got->display_name, "山田 花子");
    EXPECT_EQ(got->job_title, "部長");
    EXPECT_FALSE(got->is_active);

    with_retry(cfg(),
               [&](Connection& c) { UserRepo::update_password(c, id, std::string(64, 'c'), std::string(32, 'd')); });
    got = UserRepo::get_by_id(cfg(), id);
    EXPECT_EQ(got->password_hash, std::string(64, 'c'));
    EXPECT_EQ(got->password_salt, std::string(32, 'd'));
    EXPECT_FALSE(got->force_password_change);
    with_retry(cfg(),
               [&](Connection& c) { UserRepo::update_password(c, id, got->password_hash, got->password_salt, true); });
    EXPECT_TRUE(UserRepo::get_by_id(cfg(), id)->force_password_change);
}

TEST_F(AuthRepoTest, DuplicateLoginIdFails) {
    site.add_user("sato", "pw");
    EXPECT_THROW(site.add_user("sato", "pw"), DbError);
    EXPECT_EQ(UserRepo::count(cfg()), 1);
}

TEST_F(AuthRepoTest, ListAllAndCounts) {
    EXPECT_EQ(UserRepo::count(cfg()), 0);
    EXPECT_EQ(UserRepo::count_active_admins(cfg()), 0);
    std::int64_t d1 = site.add_department("dept_001", "営業部");
    site.add_user("c", "pw", {{"system_admin"}, {"legal", d1}});
    site.add_user("a", "pw", {{"system_admin"}}, /*active=*/false);
    site.add_user("b", "pw", {{"legal", d1}});
    EXPECT_EQ(UserRepo::count(cfg()), 3);
    EXPECT_EQ(UserRepo::count_active_admins(cfg()), 1);
    auto all = UserRepo::list_all(cfg());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].login_id, "a");
    EXPECT_EQ(all[1].login_id, "b");
    EXPECT_EQ(all[2].login_id, "c");
}

TEST(AuthRepoOlderDatabase, MissingEmailAndJobTitleReadAsEmpty) {
    TempSite site;
    with_retry(site.cfg(), [](Connection& c) {
        c.exec(
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, login_id TEXT NOT NULL UNIQUE,"
            " display_name TEXT NOT NULL, password_hash TEXT NOT NULL, password_salt TEXT NOT NULL,"
            " is_active INTEGER NOT NULL DEFAULT 1, force_password_change INTEGER NOT NULL DEFAULT 1,"
            " last_login_at TEXT, failed_login_count INTEGER NOT NULL DEFAULT 0, locked_until TEXT,"
            " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
            " updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));"
            "INSERT INTO users (login_id, display_name, password_hash, password_salt, locked_until)"
            " VALUES ('old', '旧', 'h', 's', 'not a time');");
    });
    auto u = UserRepo::get_by_login_id(site.cfg(), "old");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->email, "");
    EXPECT_EQ(u->job_title, "");
    EXPECT_FALSE(u->locked_until) << "a time stamp that does not parse reads as no value";
}

// ---- failed-login counting -------------------------------------------------

struct LoginCounting : AuthRepoTest {
    std::int64_t id = 0;
    void SetUp() override { id = site.add_user("tanaka", "pw"); }
    void fail(int times = 1) {
        for (int i = 0; i < times; ++i)
            with_retry(cfg(), [&](Connection& c) { UserRepo::record_login_failure(c, id); });
    }
    User user() { return *UserRepo::get_by_id(cfg(), id); }
    // The database's own clock, which the lock is computed from.
    DateTime db_now(const std::string& modifier = "+0 minutes") {
        return *DateTime::parse(*site.text("SELECT datetime('now','localtime', ?)", modifier));
    }
    static long long seconds_between(const DateTime& a, const DateTime& b) {
        return std::llabs(a.to_epoch_seconds() - b.to_epoch_seconds());
    }
};

TEST_F(LoginCounting, FifthFailureLocksFifteenMinutesAndEveryLaterOneRelocks) {
    struct Step {
        const char* what;
        int failures_before;  // further failures recorded before the check
        bool expire_lock_first;
        int count;
        bool locked;
    };
    const Step steps[] = {
        {"first failure", 1, false, 1, false},      {"fourth failure", 3, false, 4, false},
        {"fifth failure locks", 1, false, 5, true}, {"after expiry the sixth locks again", 1, true, 6, true},
        {"and the seventh", 1, true, 7, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.expire_lock_first) site.exec("UPDATE users SET locked_until = ? WHERE id = ?", "2000-01-01 00:00:00", id);
        fail(s.failures_before);
        User u = user();
        EXPECT_EQ(u.failed_login_count, s.count);
        EXPECT_EQ(u.locked_until.has_value(), s.locked);
        if (s.locked) {
            EXPECT_LE(seconds_between(*u.locked_until, db_now("+15 minutes")), 5);
        }
    }
    with_retry(cfg(), [&](Connection& c) { UserRepo::record_login_success(c, id); });
    User u = user();
    EXPECT_EQ(u.failed_login_count, 0);
    EXPECT_FALSE(u.locked_until);
    ASSERT_TRUE(u.last_login_at);
    EXPECT_LE(seconds_between(*u.last_login_at, db_now()), 5);
}

TEST_F(LoginCounting, CustomThresholdAndMinutes) {
    with_retry(cfg(), [&](Connection& c) {
        UserRepo::record_login_failure(c, id, 30, 2);
        UserRepo::record_login_failure(c, id, 30, 2);
    });
    User u = user();
    EXPECT_EQ(u.failed_login_count, 2);
    ASSERT_TRUE(u.locked_until);
    EXPECT_LE(seconds_between(*u.locked_until, db_now("+30 minutes")), 5);
}

TEST_F(LoginCounting, FailuresFromSeveralConnectionsAddUp) {
    // Two "PCs", each with its own connections, counting at the same time.
    auto worker = [this] { fail(10); };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(user().failed_login_count, 20);
}

// A check taken back puts back what it found, but never another attempt's
// failure counted since (nor the lock that one earned).
TEST_F(LoginCounting, ATakenBackCheckLeavesAnotherAttemptsFailure) {
    fail(4);
    auto begin = [&] { return with_retry(cfg(), [&](Connection& c) { return UserRepo::begin_password_check(c, id); }); };
    auto take_back = [&](const UserRepo::CountBefore& b) {
        with_retry(cfg(), [&](Connection& c) { UserRepo::take_back_password_check(c, id, b); });
    };
    auto mine = begin();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->failed_login_count, 4);
    EXPECT_FALSE(mine->locked_until);
    EXPECT_FALSE(begin()) << "the fifth count locks";
    take_back(*mine);
    EXPECT_EQ(user().failed_login_count, 4);
    EXPECT_FALSE(user().locked_until);

    mine = begin();
    fail();  // another attempt, wrong, after mine was counted
    take_back(*mine);
    EXPECT_EQ(user().failed_login_count, 6);
    EXPECT_TRUE(user().locked_until);
}

// ---- roles -----------------------------------------------------------------

TEST_F(AuthRepoTest, Roles) {
    auto legal = RoleRepo::get_by_code(cfg(), "legal");
    ASSERT_TRUE(legal);
    EXPECT_EQ(legal->role_name, "法務担当");
    EXPECT_FALSE(RoleRepo::get_by_code(cfg(), "Legal"));
    auto all = RoleRepo::list_all(cfg());
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front().role_code, "requester");
    EXPECT_EQ(all.back().role_code, "system_admin");
}

// ---- departments -----------------------------------------------------------

TEST(DepartmentCodes, FirstFreeGeneratedCode) {
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, bool>> existing;  // code, active
        const char* next;
    };
    const Row rows[] = {
        {"empty table", {}, "dept_001"},
        {"hand-typed dept_001", {{"dept_001", true}}, "dept_002"},
        {"gap is filled", {{"dept_001", true}, {"dept_003", true}}, "dept_002"},
        {"gap at the start", {{"dept_002", true}, {"dept_003", true}}, "dept_001"},
        {"inactive codes count as taken", {{"dept_001", false}, {"dept_002", true}}, "dept_003"},
        {"other hand-typed codes ignored",
         {{"SALES", true}, {"DEPT_001", true}, {"dept_1", true}, {"dept_0001", true}},
         "dept_001"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        AuthSite site;
        int n = 0;
        for (const auto& [code, active] : r.existing) site.add_department(code, "部署" + std::to_string(++n), active);
        EXPECT_EQ(DepartmentRepo::generate_next_code(site.cfg()), r.next);
    }
}

TEST(DepartmentCodes, BeyondThreeDigits) {
    AuthSite site;
    with_retry(site.cfg(), [](Connection& c) {
        for (int n = 1; n <= 999; ++n) {
            Department d;
            d.department_code = strfmt("dept_%03d", n);
            d.department_name = "部署" + std::to_string(n);
            DepartmentRepo::insert(c, d);
        }
    });
    EXPECT_EQ(DepartmentRepo::generate_next_code(site.cfg()), "dept_1000");
}

TEST_F(AuthRepoTest, DepartmentsListExistUpdate) {
    std::int64_t b = site.add_department("dept_001", "B 営業部");
    site.add_department("dept_002", "A 総務部", /*active=*/false);
    site.add_department("dept_003", "C 開発部");

    auto all = DepartmentRepo::list_all(cfg());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].department_name, "A 総務部");
    EXPECT_FALSE(all[0].is_active);
    EXPECT_EQ(all[1].department_name, "B 営業部");
    auto active = DepartmentRepo::list_active(cfg());
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].department_name, "B 営業部");
    EXPECT_EQ(active[1].department_name, "C 開発部");

    EXPECT_TRUE(DepartmentRepo::exists_by_code(cfg(), "dept_002"));
    EXPECT_FALSE(DepartmentRepo::exists_by_code(cfg(), "DEPT_002"));
    EXPECT_TRUE(DepartmentRepo::exists_by_name(cfg(), "A 総務部")) << "a deactivated name stays taken";
    EXPECT_FALSE(DepartmentRepo::exists_by_name(cfg(), "A総務部"));

    Department d = all[1];
    d.department_code = "changed";
    d.department_name = "B 営業本部";
    d.is_active = false;
    with_retry(cfg(), [&](Connection& c) { DepartmentRepo::update(c, d); });
    EXPECT_TRUE(DepartmentRepo::exists_by_code(cfg(), "dept_001")) << "the code never changes";
    EXPECT_TRUE(DepartmentRepo::exists_by_name(cfg(), "B 営業本部"));
    EXPECT_EQ(DepartmentRepo::list_active(cfg()).size(), 1u);
    EXPECT_EQ(b, d.id);
    EXPECT_THROW(site.add_department("dept_003", "別名"), DbError) << "codes are unique";
}

// ---- grants and sessions ---------------------------------------------------

TEST_F(AuthRepoTest, GrantRevokePrimary) {
    std::int64_t d1 = site.add_department("dept_001", "営業部");
    std::int64_t d2 = site.add_department("dept_002", "法務部");
    std::int64_t u = site.add_user("kato", "pw");
    const std::int64_t legal = site.role_id("legal"), approver = site.role_id("approver");
    with_retry(cfg(), [&](Connection& c) {
        UserRoleRepo::grant(c, u, legal, d1);
        UserRoleRepo::grant(c, u, legal, d1, true);  // collides: skipped, stays not primary
        UserRoleRepo::grant(c, u, legal, d2);
        UserRoleRepo::grant(c, u, approver, std::nullopt, true);
    });
    auto grants = UserRoleRepo::list_by_user(cfg(), u);
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_EQ(grants[0].role_id, approver) << "primary first";
    EXPECT_TRUE(grants[0].is_primary);
    EXPECT_FALSE(grants[0].department_id);
    EXPECT_EQ(grants[1].department_id, d1);
    EXPECT_FALSE(grants[1].is_primary);
    EXPECT_EQ(grants[2].department_id, d2);

    with_retry(cfg(), [&](Connection& c) { UserRoleRepo::set_primary(c, u, legal); });
    grants = UserRoleRepo::list_by_user(cfg(), u);
    EXPECT_EQ(grants[0].role_id, legal);
    EXPECT_TRUE(grants[0].is_primary);
    EXPECT_TRUE(grants[1].is_primary);
    EXPECT_EQ(grants[2].role_id, approver);
    EXPECT_FALSE(grants[2].is_primary);

    with_retry(cfg(), [&](Connection& c) { UserRoleRepo::revoke(c, u, legal, d2); });
    EXPECT_EQ(UserRoleRepo::list_by_user(cfg(), u).size(), 2u);
    with_retry(cfg(), [&](Connection& c) { UserRoleRepo::grant(c, u, legal, d2); });
    with_retry(cfg(), [&](Connection& c) { UserRoleRepo::revoke(c, u, legal); });
    grants = UserRoleRepo::list_by_user(cfg(), u);
    ASSERT_EQ(grants.size(), 1u) << "without a department every grant of the role goes";
    EXPECT_EQ(grants[0].role_id, approver);
    with_retry(cfg(), [&](Connection& c) { UserRoleRepo::revoke_all(c, u); });
    EXPECT_TRUE(UserRoleRepo::list_by_user(cfg(), u).empty());
}

TEST_F(AuthRepoTest, BuildSessionFromMixedGrants) {
    std::int64_t d1 = site.add_department("dept_001", "営業部");
    std::int64_t d2 = site.add_department("dept_002", "法務部");
    struct Row {
        const char* what;
        std::vector<Grant> grants;
        std::vector<std::string> roles;
        std::string primary;
        std::vector<std::int64_t> departments;
        bool admin;
    };
    const Row rows[] = {
        {"legal in two departments and approver, none primary",
         {{"legal", d1}, {"legal", d2}, {"approver"}},
         {"legal", "legal", "approver"},
         "legal",
         {d1, d2},
         false},
        {"primary grant first",
         {{"requester", d1}, {"auditor", d2, true}, {"system_admin"}},
         {"auditor", "requester", "system_admin"},
         "auditor",
         {d2, d1},
         true},
        {"later primary overrides earlier",
         {{"legal", d1, true}, {"legal_manager", d1, true}},
         {"legal", "legal_manager"},
         "legal_manager",
         {d1},
         false},
        {"no grants", {}, {}, "", {}, false},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::int64_t id = site.add_user("user" + std::to_string(++n), "pw", r.grants);
        UserSession s = build_session(cfg(), *UserRepo::get_by_id(cfg(), id));
        EXPECT_EQ(s.user_id, id);
        EXPECT_EQ(s.login_id, "user" + std::to_string(n));
        EXPECT_EQ(s.display_name, "user" + std::to_string(n) + " さん");
        EXPECT_EQ(s.role_codes, r.roles);
        EXPECT_EQ(s.primary_role, r.primary);
        EXPECT_EQ(s.department_ids, r.departments);
        EXPECT_EQ(s.is_system_admin, r.admin);
    }
}

TEST_F(AuthRepoTest, BuildSessionSkipsUnknownRoles) {
    std::int64_t d1 = site.add_department("dept_001", "営業部");
    std::int64_t id = site.add_user("ghost", "pw", {{"approver"}});
    // A grant whose role row is gone (only possible with the foreign-key check off).
    {
        Connection c = get_connection(cfg());
        c.exec("PRAGMA foreign_keys = OFF");
        c.execute("INSERT INTO user_roles (user_id, role_id, department_id, is_primary) VALUES (?, 99, ?, 1)", id, d1);
    }
    UserSession s = build_session(cfg(), *UserRepo::get_by_id(cfg(), id));
    EXPECT_EQ(s.role_codes, std::vector<std::string>{"approver"});
    EXPECT_EQ(s.primary_role, "approver");
    EXPECT_EQ(s.department_ids, std::vector<std::int64_t>{d1});
}

// ---- audit trail -----------------------------------------------------------

TEST_F(AuthRepoTest, AuditLogAndListRecent) {
    std::int64_t u = site.add_user("ito", "pw");
    with_retry(cfg(), [&](Connection& c) {
        AuthAuditRepo::log(c, u, AuthEvent::LOGIN_SUCCESS, {{"login_id", "ito"}, {"roles", AuthDetail::array()}});
        AuthAuditRepo::log(c, std::nullopt, AuthEvent::LOGIN_FAILED);
    });
    AuthAuditRepo::log_simple(cfg(), u, AuthEvent::LOGOUT, {{"理由", "アイドル"}});
    site.exec("UPDATE auth_audit_logs SET created_at = '2020-01-01 00:00:00' WHERE event_type = ?",
              AuthEvent::LOGIN_FAILED);

    auto recent = AuthAuditRepo::list_recent(cfg());
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].event_type, "logout");
    EXPECT_EQ(recent[0].event_detail_json, R"({"理由": "アイドル"})");
    EXPECT_EQ(recent[1].event_type, "login_success");
    EXPECT_EQ(recent[1].event_detail_json, R"({"login_id": "ito", "roles": []})");
    EXPECT_EQ(recent[1].user_id, u);
    EXPECT_EQ(recent[2].event_type, "login_failed");
    EXPECT_FALSE(recent[2].user_id);
    EXPECT_EQ(recent[2].event_detail_json, "{}");
    ASSERT_TRUE(recent[2].created_at);
    EXPECT_EQ(recent[2].created_at->format_seconds(), "2020-01-01 00:00:00");

    auto two = AuthAuditRepo::list_recent(cfg(), 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].event_type, "logout");
}

TEST_F(AuthRepoTest, AuditWriteRollsBackWithItsScope) {
    EXPECT_THROW(with_retry(cfg(),
                            [&](Connection& c) {
                                AuthAuditRepo::log(c, std::nullopt, AuthEvent::LOGOUT);
                                throw std::runtime_error("後続の処理が失敗");
                            }),
                 std::runtime_error);
    EXPECT_TRUE(AuthAuditRepo::list_recent(cfg()).empty());
}

// ---- approval settings -----------------------------------------------------

void expect_defaults(const ApprovalSettings& s) {
    EXPECT_EQ(s.operation_mode, "standard");
    EXPECT_EQ(s.approval_flow_type, "full");
    EXPECT_EQ(s.approver_assign_mode, "manual");
    EXPECT_FALSE(s.default_approver_id);
    EXPECT_TRUE(s.require_legal_manager);
    EXPECT_FALSE(s.updated_by);
}

TEST(ApprovalSettings, DefaultsWhenTheTableIsMissing) {
    TempSite site;  // case tables only
    expect_defaults(ApprovalSettingsRepo::get(site.cfg()));
}

// An emptied table reads as the defaults; a save then adds the row, so the
// route reported as saved is the one used.
TEST_F(AuthRepoTest, SettingsEmptyTableGivesDefaultsAndSaveAddsTheRow) {
    site.exec("DELETE FROM approval_settings");
    expect_defaults(ApprovalSettingsRepo::get(cfg()));
    EXPECT_FALSE(ApprovalSettingsRepo::read(cfg()));
    ApprovalSettings s;
    s.operation_mode = "single_legal";
    s.approval_flow_type = "manager_only";
    EXPECT_NO_THROW(with_retry(cfg(), [&](Connection& c) { ApprovalSettingsRepo::save(c, s); }));
    EXPECT_EQ(site.integer("SELECT COUNT(*) FROM approval_settings"), 1);
    EXPECT_EQ(ApprovalSettingsRepo::get(cfg()).operation_mode, "single_legal");
    // A read that fails is passed on by the screen's read, not turned into defaults.
    site.exec("DROP TABLE approval_settings");
    EXPECT_THROW(ApprovalSettingsRepo::read(cfg()), std::exception);
    expect_defaults(ApprovalSettingsRepo::get(cfg()));
}

TEST_F(AuthRepoTest, SettingsSaveAndGetUseTheFirstRow) {
    std::int64_t admin = site.add_user("admin", "pw");
    std::int64_t boss = site.add_user("boss", "pw");
    site.exec("INSERT INTO approval_settings (operation_mode) VALUES ('single_legal')");  // a stray second row

    ApprovalSettings s = ApprovalSettingsRepo::get(cfg());
    EXPECT_EQ(s.operation_mode, "standard");
    s.operation_mode = "standard";
    s.approval_flow_type = "skip_manager";
    s.approver_assign_mode = "fixed";
    s.default_approver_id = boss;
    s.require_legal_manager = false;
    s.updated_by = admin;
    with_retry(cfg(), [&](Connection& c) { ApprovalSettingsRepo::save(c, s); });

    ApprovalSettings got = ApprovalSettingsRepo::get(cfg());
    EXPECT_EQ(got.id, s.id);
    EXPECT_EQ(got.approval_flow_type, "skip_manager");
    EXPECT_EQ(got.approver_assign_mode, "fixed");
    EXPECT_EQ(got.default_approver_id, boss);
    EXPECT_FALSE(got.require_legal_manager);
    EXPECT_EQ(got.updated_by, admin);
    EXPECT_TRUE(got.updated_at);
    EXPECT_EQ(site.text("SELECT operation_mode FROM approval_settings ORDER BY id DESC LIMIT 1"), "single_legal");

    // Clearing the approver stores no value.
    got.default_approver_id.reset();
    with_retry(cfg(), [&](Connection& c) { ApprovalSettingsRepo::save(c, got); });
    EXPECT_FALSE(ApprovalSettingsRepo::get(cfg()).default_approver_id);
}

TEST_F(AuthRepoTest, SettingsEmptyTextsReadAsDefaults) {
    site.exec("UPDATE approval_settings SET operation_mode = '', approval_flow_type = '', approver_assign_mode = ''");
    ApprovalSettings s = ApprovalSettingsRepo::get(cfg());
    EXPECT_EQ(s.operation_mode, "standard");
    EXPECT_EQ(s.approval_flow_type, "full");
    EXPECT_EQ(s.approver_assign_mode, "manual");
}

}  // namespace
