#include "core/access/auth_service.h"

#include "core/access/auth_repository.h"
#include "core/access/auth_test_fixture.h"
#include "core/foundation/clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <thread>

using namespace talvern;
using talvern::testing::AuthSite;
using talvern::testing::Grant;
using talvern::testing::LogCapture;
using talvern::testing::TempSite;

namespace {

const std::string kPassword = "Correct-Horse-1";
const std::string kWrong = "wrong-password";

struct AuthServiceTest : ::testing::Test {
    AuthSite site;
    const AppConfig& cfg() { return site.cfg(); }
    void TearDown() override { clear_current_session(); }

    std::vector<AuthAuditLog> audit() {
        auto v = AuthAuditRepo::list_recent(cfg(), 1000);
        std::reverse(v.begin(), v.end());  // oldest first
        return v;
    }
    User user(std::int64_t id) { return *UserRepo::get_by_id(cfg(), id); }
    void expire_lock(std::int64_t id) {
        site.exec("UPDATE users SET locked_until = ? WHERE id = ?", "2000-01-01 00:00:00", id);
    }
};

// ---- login -----------------------------------------------------------------

TEST_F(AuthServiceTest, LockoutSequence) {
    std::int64_t d1 = site.add_department("dept_001", "法務部");
    std::int64_t id = site.add_user("yamada", kPassword, {{"legal", d1}, {"approver"}});
    struct Step {
        const char* what;
        const std::string& password;
        bool expire_lock_first;
        const char* result;
        int count_after;
        bool locked_after;
        const char* audit_detail;  // of the login_failed / login_success entry
    };
    const Step steps[] = {
        {"1st wrong", kWrong, false, "invalid_credentials", 1, false, R"({"login_id": "yamada"})"},
        {"2nd wrong", kWrong, false, "invalid_credentials", 2, false, R"({"login_id": "yamada"})"},
        {"3rd wrong", kWrong, false, "invalid_credentials", 3, false, R"({"login_id": "yamada"})"},
        {"4th wrong", kWrong, false, "invalid_credentials", 4, false, R"({"login_id": "yamada"})"},
        {"5th wrong: still invalid, now locked", kWrong, false, "invalid_credentials", 5, true,
         R"({"login_id": "yamada"})"},
        {"correct during the lock", kPassword, false, "account_locked", 5, true, "{}"},
        {"wrong during the lock: not counted", kWrong, false, "account_locked", 5, true, "{}"},
        {"wrong after expiry locks again at once", kWrong, true, "invalid_credentials", 6, true,
         R"({"login_id": "yamada"})"},
        {"correct during the new lock", kPassword, false, "account_locked", 6, true, "{}"},
        {"correct after expiry", kPassword, true, "success", 0, false,
         R"({"login_id": "yamada", "roles": ["legal", "approver"]})"},
    };
    size_t audits = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.expire_lock_first) expire_lock(id);
        AuthResult r = authenticate(cfg(), "yamada", s.password);
        EXPECT_EQ(r.result, s.result);
        EXPECT_EQ(r.session.has_value(), r.result == "success");
        User u = user(id);
        EXPECT_EQ(u.failed_login_count, s.count_after);
        EXPECT_EQ(u.locked_until.has_value(), s.locked_after);
        auto log = audit();
        ASSERT_EQ(log.size(), ++audits);
        EXPECT_EQ(log.back().user_id, id);
        EXPECT_EQ(log.back().event_type, r.result == "success" ? "login_success" : "login_failed");
        EXPECT_EQ(log.back().event_detail_json, s.audit_detail);
    }
    EXPECT_TRUE(user(id).last_login_at);
    EXPECT_FALSE(get_current_session()) << "authenticate does not set the session";
}

TEST_F(AuthServiceTest, SuccessReturnsTheSession) {
    std::int64_t d1 = site.add_department("dept_001", "営業部");
    std::int64_t id = site.add_user("suzuki", kPassword, {{"requester", d1}, {"system_admin", std::nullopt, true}});
    AuthResult r = authenticate(cfg(), "suzuki", kPassword);
    ASSERT_EQ(r.result, LoginResult::SUCCESS);
    ASSERT_TRUE(r.session);
    EXPECT_EQ(r.session->user_id, id);
    EXPECT_EQ(r.session->primary_role, "system_admin");
    EXPECT_EQ(r.session->role_codes, (std::vector<std::string>{"system_admin", "requester"}));
    EXPECT_EQ(r.session->department_ids, std::vector<std::int64_t>{d1});
    EXPECT_TRUE(r.session->is_system_admin);
    EXPECT_EQ(audit().back().event_detail_json, R"({"login_id": "suzuki", "roles": ["system_admin", "requester"]})");
}

TEST_F(AuthServiceTest, RefusalsWithoutPasswordCheck) {
    std::int64_t off = site.add_user("retired", kPassword, {{"approver"}}, /*active=*/false);
    site.add_user("Yamada", kPassword);
    struct Row {
        const char* what;
        const char* login_id;
        std::string password;
        const char* result;
        std::optional<std::int64_t> audit_user;
        const char* detail;
    };
    const Row rows[] = {
        {"unknown login ID, audited without user", "nobody", kPassword, "invalid_credentials", std::nullopt, "{}"},
        {"login IDs are case-sensitive", "yamada", kPassword, "invalid_credentials", std::nullopt, "{}"},
        {"blanks are not trimmed here", " Yamada", kPassword, "invalid_credentials", std::nullopt, "{}"},
        {"disabled account, correct password", "retired", kPassword, "account_disabled", off, "{}"},
        {"disabled account, wrong password", "retired", kWrong, "account_disabled", off, "{}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        AuthResult got = authenticate(cfg(), r.login_id, r.password);
        EXPECT_EQ(got.result, r.result);
        EXPECT_FALSE(got.session);
        auto last = audit().back();
        EXPECT_EQ(last.event_type, "login_failed");
        EXPECT_EQ(last.user_id, r.audit_user);
        EXPECT_EQ(last.event_detail_json, r.detail);
    }
    EXPECT_EQ(user(off).failed_login_count, 0) << "a disabled account's count is not changed";
}

TEST_F(AuthServiceTest, EmptyPasswordIsCheckedLikeAnyOther) {
    std::int64_t id = site.add_user("empty", kPassword);
    EXPECT_EQ(authenticate(cfg(), "empty", "").result, LoginResult::INVALID_CREDENTIALS);
    EXPECT_EQ(user(id).failed_login_count, 1);
    std::int64_t blank = site.add_user("blank", "");
    EXPECT_EQ(authenticate(cfg(), "blank", "").result, LoginResult::SUCCESS);
    EXPECT_EQ(authenticate(cfg(), "blank", " ").result, LoginResult::INVALID_CREDENTIALS);
    EXPECT_EQ(user(blank).failed_login_count, 1);
}

TEST_F(AuthServiceTest, AuditFailureOfAnUncheckedLoginIsOnlyLogged) {
    site.exec("DROP TABLE auth_audit_logs");
    LogCapture logs;
    EXPECT_EQ(authenticate(cfg(), "nobody", kPassword).result, LoginResult::INVALID_CREDENTIALS);
    EXPECT_TRUE(logs.contains("login_failed audit log 記録失敗", LogLevel::Warning));
}

TEST_F(AuthServiceTest, DatabaseFailureWhenCountingPassesOn) {
    site.add_user("kimura", kPassword);
    site.exec("DROP TABLE auth_audit_logs");
    EXPECT_THROW(authenticate(cfg(), "kimura", kWrong), DbError);
    // The attempt was counted before the password was checked: an audit trail
    // that cannot be written does not let attempts go uncounted.
    EXPECT_EQ(UserRepo::get_by_login_id(cfg(), "kimura")->failed_login_count, 1);
}

// A right password whose success cannot be stored (here its audit entry)
// is an error, not a failed attempt: the fifth would lock the account.
TEST_F(AuthServiceTest, ARightPasswordWhoseSuccessCannotBeStoredIsNotCounted) {
    std::int64_t id = site.add_user("fujita", kPassword);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(authenticate(cfg(), "fujita", kWrong).result, LoginResult::INVALID_CREDENTIALS);
    site.exec(
        "CREATE TRIGGER full_disk BEFORE INSERT ON auth_audit_logs WHEN NEW.event_type = 'login_success'"
        " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(authenticate(cfg(), "fujita", kPassword), DbError);
    EXPECT_EQ(user(id).failed_login_count, 4);
    EXPECT_FALSE(user(id).locked_until);
    site.exec("DROP TRIGGER full_disk");
    EXPECT_EQ(authenticate(cfg(), "fujita", kPassword).result, LoginResult::SUCCESS);
    EXPECT_EQ(user(id).failed_login_count, 0);
}

// The same for the current password asked again by the password change,
// and an earlier, expired lock is kept as it stood.
TEST_F(AuthServiceTest, ARightCurrentPasswordWhoseClearingFailsIsNotCounted) {
    std::int64_t id = site.add_user("ogawa", kPassword);
    site.exec("UPDATE users SET failed_login_count = 4, locked_until = '2000-01-01 00:00:00' WHERE id = ?", id);
    site.exec(
        "CREATE TRIGGER full_disk BEFORE UPDATE OF failed_login_count ON users WHEN NEW.failed_login_count = 0"
        " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(confirm_current_password(cfg(), id, kPassword), DbError);
    EXPECT_EQ(user(id).failed_login_count, 4);
    ASSERT_TRUE(user(id).locked_until);
    EXPECT_EQ(user(id).locked_until->format_seconds(), "2000-01-01 00:00:00");
    site.exec("DROP TRIGGER full_disk");
    EXPECT_EQ(confirm_current_password(cfg(), id, kPassword), LoginResult::SUCCESS);
    EXPECT_EQ(user(id).failed_login_count, 0);
}

// Forty attempts at once on one account: each is counted before its slow
// password check, so only the five the limit allows are checked and the
// others meet the lock.
TEST_F(AuthServiceTest, ParallelLoginsStopAtTheLimit) {
    std::int64_t id = site.add_user("target", kPassword);
    constexpr int kAttempts = 40;
    std::latch start(kAttempts);
    std::vector<std::string> results(kAttempts);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttempts; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = authenticate(cfg(), "target", kWrong).result;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), LoginResult::INVALID_CREDENTIALS), 5);
    EXPECT_EQ(std::count(results.begin(), results.end(), LoginResult::ACCOUNT_LOCKED), kAttempts - 5);
    EXPECT_EQ(user(id).failed_login_count, 5);
    EXPECT_TRUE(user(id).locked_until);
    auto log = audit();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const AuthAuditLog& a) { return a.event_detail_json == R"({"login_id": "target"})"; }),
              5)
        << "password checks made";
}

// The lock's end and the comparison both come from the program's clock, so a
// lock lasts fifteen minutes by the clock that judges it.
TEST_F(AuthServiceTest, LockLastsFifteenMinutesByTheProgramsClock) {
    struct ClockGuard {
        ~ClockGuard() { clock::clear_fixed(); }
    } guard;
    std::int64_t id = site.add_user("tokei", kPassword);
    clock::set_fixed(*DateTime::parse("2020-01-01 10:00:00"));
    for (int i = 0; i < 5; ++i) authenticate(cfg(), "tokei", kWrong);
    ASSERT_TRUE(user(id).locked_until);
    EXPECT_EQ(user(id).locked_until->format_seconds(), "2020-01-01 10:15:00");
    clock::set_fixed(*DateTime::parse("2020-01-01 10:14:59"));
    EXPECT_EQ(authenticate(cfg(), "tokei", kPassword).result, LoginResult::ACCOUNT_LOCKED);
    clock::set_fixed(*DateTime::parse("2020-01-01 10:15:00"));
    EXPECT_EQ(authenticate(cfg(), "tokei", kPassword).result, LoginResult::SUCCESS);
}

TEST_F(AuthServiceTest, SecretsNeverReachLogsOrAudit) {
    LogCapture logs;
    std::int64_t id = site.add_user("secret", kPassword, {{"approver"}});
    User u = user(id);
    for (int i = 0; i < 6; ++i) authenticate(cfg(), "secret", kWrong);
    authenticate(cfg(), "secret", kPassword);
    expire_lock(id);
    authenticate(cfg(), "secret", kPassword);
    authenticate(cfg(), "nobody", kPassword);
    set_current_session(build_session(cfg(), u));
    EXPECT_THROW(require_role("legal", &cfg(), "legal_return"), PermissionDenied);

    std::vector<std::string> texts = logs.lines();
    for (const auto& a : audit()) texts.push_back(a.event_detail_json);
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) {
        for (const std::string& secret : {kPassword, kWrong, u.password_hash, u.password_salt}) {
            EXPECT_EQ(t.find(secret), std::string::npos) << t;
        }
    }
}

// ---- first-run setup -------------------------------------------------------

// A check that cannot be made says nothing about an empty site: it fails
// instead of asking for the setup.
TEST(NeedsSetup, ACheckThatCannotBeMadeFailsInsteadOfAskingForSetup) {
    TempSite site;  // case tables only
    EXPECT_ANY_THROW(needs_setup(site.cfg()));
    AppConfig broken = site.cfg();
    broken.db_path = (site.dir() / "file.txt" / "sub" / "x.db").string();
    talvern::testing::write_file(site.dir() / "file.txt", "not a folder");
    EXPECT_ANY_THROW(needs_setup(broken));
}

TEST_F(AuthServiceTest, NeedsSetupUntilAnActiveAdminExists) {
    EXPECT_TRUE(needs_setup(cfg())) << "no users";
    site.add_user("legal1", kPassword, {{"legal"}});
    EXPECT_TRUE(needs_setup(cfg())) << "no administrator";
    std::int64_t admin = site.add_user("admin", kPassword, {{"system_admin"}}, /*active=*/false);
    EXPECT_TRUE(needs_setup(cfg())) << "administrator inactive";
    site.exec("UPDATE users SET is_active = 1 WHERE id = ?", admin);
    EXPECT_FALSE(needs_setup(cfg()));
}

// ---- permission checks -----------------------------------------------------

TEST_F(AuthServiceTest, RoleQueriesWithoutSession) {
    clear_current_session();
    EXPECT_FALSE(current_user_has_role("requester"));
    EXPECT_FALSE(current_user_has_any_role({"requester", "legal"}));
    EXPECT_FALSE(current_user_has_any_role({}));
}

TEST_F(AuthServiceTest, Denials) {
    std::int64_t d1 = site.add_department("dept_001", "営業部");
    std::int64_t requester = site.add_user("sales1", kPassword, {{"requester", d1}});
    struct Row {
        const char* what;
        bool with_session;
        std::vector<std::string> codes;  // one code: require_role
        const char* action;
        const char* text;
        const char* required;
    };
    const Row rows[] = {
        {"require_role without a session",
         false,
         {"requester"},
         "register_request",
         "権限がありません。必要なロール: 営業担当",
         "requester"},
        {"require_any_role for a requester",
         true,
         {"legal", "legal_manager"},
         "legal_return",
         "権限がありません。必要なロール: 法務担当, 法務責任者",
         "法務担当, 法務責任者"},
        {"require_role for a requester",
         true,
         {"approver"},
         "decision_submit",
         "権限がありません。必要なロール: 決裁者",
         "approver"},
        {"unknown code shows itself",
         true,
         {"legal", "chief"},
         "",
         "権限がありません。必要なロール: 法務担当, chief",
         "法務担当, chief"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.with_session)
            set_current_session(build_session(cfg(), user(requester)));
        else
            clear_current_session();
        LogCapture logs;
        try {
            if (r.codes.size() == 1 && std::string(r.what).rfind("require_role", 0) == 0)
                require_role(r.codes[0], &cfg(), r.action);
            else
                require_any_role(r.codes, &cfg(), r.action);
            ADD_FAILURE() << "no PermissionDenied";
        } catch (const PermissionDenied& e) {
            EXPECT_EQ(std::string(e.what()), r.text);
        }
        auto last = audit().back();
        EXPECT_EQ(last.event_type, "unauthorized_access_denied");
        if (r.with_session)
            EXPECT_EQ(last.user_id, requester);
        else
            EXPECT_FALSE(last.user_id);
        EXPECT_EQ(last.event_detail_json, std::string(R"({"attempted_action": ")") + r.action +
                                              R"(", "required_role": ")" + r.required + "\"}");
        std::string uid = r.with_session ? std::to_string(requester) : "None";
        EXPECT_EQ(
            logs.messages(LogLevel::Warning),
            std::vector<std::string>{"権限拒否: user_id=" + uid + " action=" + r.action + " required=" + r.required});
    }
}

TEST_F(AuthServiceTest, GrantedRolesPassWhateverRoleIsActed) {
    std::int64_t id = site.add_user("multi", kPassword, {{"requester", std::nullopt, true}, {"legal_manager"}});
    set_current_session(build_session(cfg(), user(id)));
    LogCapture logs;
    EXPECT_NO_THROW(require_role("legal_manager", &cfg(), "x"));
    EXPECT_NO_THROW(require_any_role({"approver", "requester"}, &cfg(), "x"));
    EXPECT_TRUE(current_user_has_role("legal_manager"));
    EXPECT_TRUE(current_user_has_any_role({"auditor", "requester"}));
    EXPECT_TRUE(audit().empty());
    EXPECT_EQ(logs.count("", LogLevel::Warning), 0);
}

TEST_F(AuthServiceTest, DenialWithoutConfigurationWritesNoAudit) {
    clear_current_session();
    LogCapture logs;
    EXPECT_THROW(require_any_role({"auditor"}), PermissionDenied);
    EXPECT_TRUE(audit().empty());
    EXPECT_TRUE(logs.contains("権限拒否: user_id=None action= required=監査担当", LogLevel::Warning));
}

TEST_F(AuthServiceTest, DenialAuditFailureIsLoggedAndTheDenialStands) {
    site.exec("DROP TABLE auth_audit_logs");
    LogCapture logs;
    EXPECT_THROW(require_role("auditor", &cfg(), "export"), PermissionDenied);
    EXPECT_TRUE(logs.contains("unauthorized audit log 記録失敗", LogLevel::Warning));
    EXPECT_TRUE(logs.contains("権限拒否: user_id=None action=export required=auditor", LogLevel::Warning));
}

// ---- operating-system account ----------------------------------------------

struct OsAccount : ::testing::Test {
    std::optional<std::string> saved_username, saved_user;
    void SetUp() override {
        if (const char* v = std::getenv("USERNAME")) saved_username = v;
        if (const char* v = std::getenv("USER")) saved_user = v;
        unsetenv("USERNAME");
        unsetenv("USER");
    }
    void TearDown() override {
        auth_testing::set_os_account_lookup(nullptr);
        restore("USERNAME", saved_username);
        restore("USER", saved_user);
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    }
};

TEST_F(OsAccount, NameSourcesInOrder) {
    struct Row {
        const char* what;
        const char* os;
        const char* username;
        const char* user;
        const char* expected;
    };
    const Row rows[] = {
        {"domain account with capitals and a trailing blank", "CORP\\Taro.Yamada ", "x", "y", "taro.yamada"},
        {"plain account", "hanako", nullptr, nullptr, "hanako"},
        {"operating system silent: USERNAME", "", " Jiro ", "saburo", "jiro"},
        {"only USER", "", nullptr, "SABURO", "saburo"},
        {"blank USERNAME is skipped", "", "   ", "shiro", "shiro"},
        {"a domain with nothing after it is skipped", "CORP\\", "DOM\\Goro", nullptr, "goro"},
        {"only the first backslash cuts", "A\\B\\C", nullptr, nullptr, "b\\c"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string os = r.os;
        auth_testing::set_os_account_lookup([os] { return os; });
        restore("USERNAME", r.username ? std::optional<std::string>(r.username) : std::nullopt);
        restore("USER", r.user ? std::optional<std::string>(r.user) : std::nullopt);
        EXPECT_EQ(get_current_user(), r.expected);
    }
}

TEST_F(OsAccount, NoNameAnywhereIsUnknown) {
    auth_testing::set_os_account_lookup([] { return std::string(); });
    LogCapture logs;
    EXPECT_EQ(get_current_user(), "unknown");
    EXPECT_TRUE(logs.contains("ユーザー名を取得できませんでした。", LogLevel::Error));
}

TEST_F(OsAccount, RealAccountIsFound) {
    restore("USERNAME", saved_username);
    restore("USER", saved_user);
    std::string name = get_current_user();
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "unknown");
    EXPECT_EQ(name, normalize_account_name(name));
}

TEST_F(OsAccount, LegalUsers) {
    AppConfig cfg;
    cfg.legal_users = {"houmu", "suzuki"};
    EXPECT_TRUE(is_legal_user(cfg, std::string("CORP\\HOUMU ")));
    EXPECT_TRUE(is_legal_user(cfg, std::string("suzuki")));
    EXPECT_FALSE(is_legal_user(cfg, std::string("sato")));
    auth_testing::set_os_account_lookup([] { return std::string("DOM\\Suzuki"); });
    EXPECT_TRUE(is_legal_user(cfg));
    EXPECT_TRUE(is_legal_user(cfg, std::string()));
    auth_testing::set_os_account_lookup([] { return std::string("tanaka"); });
    EXPECT_FALSE(is_legal_user(cfg));
}

}  // namespace
