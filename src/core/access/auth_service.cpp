#include "core/access/auth_service.h"

#include "core/access/auth_repository.h"
#include "core/foundation/clock.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/access/password.h"
#include "core/foundation/paths.h"
#include "core/foundation/text_case.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace talvern {

namespace {
const Logger log_auth("auth_service");

std::function<std::string()> g_os_lookup_override;

// Steps 2 to 4 of a login: the password is not checked, the count not
// changed; the audit entry is best effort.
void record_unchecked_failure(const AppConfig& cfg, std::optional<std::int64_t> user_id) {
    try {
        AuthAuditRepo::log_simple(cfg, user_id, AuthEvent::LOGIN_FAILED);
    } catch (const std::exception& e) {
        log_auth.exception_at(LogLevel::Warning, e, "login_failed audit log 記録失敗");
    }
}

// An answer without a user to check takes as long as a password check, so
// that the time of the answer does not tell which login IDs exist.
void spend_password_check_time(const std::string& password) {
    static const std::string kNoHash(64, '0');
    static const std::string kNoSalt(32, '0');
    (void)verify_password(password, kNoHash, kNoSalt);
}

enum class PasswordCheck { Right, Wrong, Locked };

struct CountedCheck {
    PasswordCheck result;
    UserRepo::CountBefore before;  // what the count was before this check (not Locked)
};

// The password check of a login or of a password change. The attempt is
// counted as a failure before the slow check is made, in one write with the
// lock test, so that attempts running at the same time on one account stop
// at the limit; the caller clears the count when the password is right
// (store_right_password). A wrong password is audited as a failed login with
// `detail`; while the account is locked the password is not checked and the
// entry has no detail.
CountedCheck counted_password_check(const AppConfig& cfg, const User& user, const std::string& password,
                                    const AuthDetail& detail) {
    const auto before = with_retry(cfg, [&](Connection& c) {
        return UserRepo::begin_password_check(c, user.id, DEFAULT_LOCK_MINUTES, DEFAULT_MAX_FAILURES);
    });
    if (!before) {
        record_unchecked_failure(cfg, user.id);
        return {PasswordCheck::Locked, {}};
    }
    if (verify_password(password, user.password_hash, user.password_salt)) return {PasswordCheck::Right, *before};
    with_retry(cfg, [&](Connection& c) { AuthAuditRepo::log(c, user.id, AuthEvent::LOGIN_FAILED, detail); });
    return {PasswordCheck::Wrong, *before};
}

// The write that clears the count after a right password. Only a wrong
// password counts: when this write fails, the failure counted before the
// check is taken back (a fifth one would otherwise lock the account of the
// user who typed the right password) and the error passes on.
template <class F>
void store_right_password(const AppConfig& cfg, std::int64_t user_id, const UserRepo::CountBefore& before, F&& write) {
    try {
        with_retry(cfg, std::forward<F>(write));
    } catch (...) {
        try {
            with_retry(cfg, [&](Connection& c) { UserRepo::take_back_password_check(c, user_id, before); });
        } catch (const std::exception& e) {
            log_auth.exception_at(LogLevel::Warning, e, "正しいパスワードの失敗回数を戻せませんでした");
        }
        throw;
    }
}

[[noreturn]] void deny(const AppConfig* cfg, const std::string& action, const std::string& required,
                       const std::string& labels) {
    const auto& session = get_current_session();
    std::optional<std::int64_t> user_id;
    if (session) user_id = session->user_id;
    if (cfg) {
        try {
            AuthAuditRepo::log_simple(*cfg, user_id, AuthEvent::UNAUTHORIZED_ACCESS_DENIED,
                                      AuthDetail{{"attempted_action", action}, {"required_role", required}});
        } catch (const std::exception& e) {
            log_auth.exception_at(LogLevel::Warning, e, "unauthorized audit log 記録失敗");
        }
    }
    std::string uid = user_id ? std::to_string(*user_id) : "None";
    log_auth.warning("権限拒否: user_id=%s action=%s required=%s", uid.c_str(), action.c_str(), required.c_str());
    throw PermissionDenied("権限がありません。必要なロール: " + labels);
}

std::string trim(const std::string& s) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto b = std::find_if_not(s.begin(), s.end(), blank);
    auto e = std::find_if_not(s.rbegin(), s.rend(), blank).base();
    return b < e ? std::string(b, e) : std::string();
}

std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The account name as the operating system knows it: the account database,
// then the controlling terminal's login name. Empty when neither answers.
std::string os_account_name() {
    if (g_os_lookup_override) return g_os_lookup_override();
#ifdef _WIN32
    wchar_t buf[257];
    DWORD n = static_cast<DWORD>(std::size(buf));
    if (GetUserNameW(buf, &n) && n > 1) return paths::to_utf8(std::filesystem::path(std::wstring(buf, n - 1)));
    return {};
#else
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name && *found->pw_name)
        return found->pw_name;
    if (const char* login = getlogin(); login && *login) return login;
    return {};
#endif
}
}  // namespace

// ---- login -----------------------------------------------------------------

AuthResult authenticate(const AppConfig& cfg, const std::string& login_id, const std::string& password) {
    std::optional<User> user = UserRepo::get_by_login_id(cfg, login_id);
    if (!user) {
        spend_password_check_time(password);
        record_unchecked_failure(cfg, std::nullopt);
        return {LoginResult::INVALID_CREDENTIALS, std::nullopt};
    }
    if (!user->is_active) {
        spend_password_check_time(password);
        record_unchecked_failure(cfg, user->id);
        return {LoginResult::ACCOUNT_DISABLED, std::nullopt};
    }
    // Read before the check, so that after a right password only the
    // success write can fail.
    UserSession session = build_session(cfg, *user);
    const CountedCheck check = counted_password_check(cfg, *user, password, AuthDetail{{"login_id", login_id}});
    switch (check.result) {
        case PasswordCheck::Locked: return {LoginResult::ACCOUNT_LOCKED, std::nullopt};
        case PasswordCheck::Wrong: return {LoginResult::INVALID_CREDENTIALS, std::nullopt};
        case PasswordCheck::Right: break;
    }
    store_right_password(cfg, user->id, check.before, [&](Connection& c) {
        UserRepo::record_login_success(c, user->id);
        AuthAuditRepo::log(c, user->id, AuthEvent::LOGIN_SUCCESS,
                           AuthDetail{{"login_id", login_id}, {"roles", session.role_codes}});
    });
    return {LoginResult::SUCCESS, std::move(session)};
}

std::string confirm_current_password(const AppConfig& cfg, std::int64_t user_id, const std::string& password) {
    std::optional<User> user = UserRepo::get_by_id(cfg, user_id);
    if (!user || !user->is_active) {
        spend_password_check_time(password);
        return LoginResult::INVALID_CREDENTIALS;
    }
    const CountedCheck check = counted_password_check(
        cfg, *user, password, AuthDetail{{"login_id", user->login_id}, {"action", "password_change"}});
    switch (check.result) {
        case PasswordCheck::Locked: return LoginResult::ACCOUNT_LOCKED;
        case PasswordCheck::Wrong: return LoginResult::INVALID_CREDENTIALS;
        case PasswordCheck::Right: break;
    }
    store_right_password(cfg, user->id, check.before,
                         [&](Connection& c) { UserRepo::clear_login_failures(c, user->id); });
    return LoginResult::SUCCESS;
}

bool needs_setup(const AppConfig& cfg) {
    return UserRepo::count(cfg) == 0 || UserRepo::count_active_admins(cfg) == 0;
}

// ---- permission checks -----------------------------------------------------

bool current_user_has_role(const std::string& code) {
    const auto& s = get_current_session();
    return s && s->has_role(code);
}

bool current_user_has_any_role(const std::vector<std::string>& codes) {
    const auto& s = get_current_session();
    return s && s->has_any_role(codes);
}

void require_role(const std::string& code, const AppConfig* cfg, const std::string& action) {
    if (current_user_has_role(code)) return;
    deny(cfg, action, code, RoleCode::label(code));
}

void require_any_role(const std::vector<std::string>& codes, const AppConfig* cfg, const std::string& action) {
    if (current_user_has_any_role(codes)) return;
    std::string labels;
    for (const auto& c : codes) labels += (labels.empty() ? "" : ", ") + RoleCode::label(c);
    deny(cfg, action, labels, labels);
}

// ---- operating-system account ----------------------------------------------

std::string normalize_account_name(const std::string& raw) {
    std::string name = trim(raw);
    if (auto slash = name.find('\\'); slash != std::string::npos) name = trim(name.substr(slash + 1));
    return to_lower(name);
}

std::string get_current_user() {
    for (const std::string& candidate : {os_account_name(), env_value("USERNAME"), env_value("USER")}) {
        std::string name = normalize_account_name(candidate);
        if (!name.empty()) return name;
    }
    log_auth.error("ユーザー名を取得できませんでした。");
    return "unknown";
}

bool is_legal_user(const AppConfig& cfg, const std::optional<std::string>& username) {
    std::string name = username && !username->empty() ? normalize_account_name(*username) : get_current_user();
    return std::find(cfg.legal_users.begin(), cfg.legal_users.end(), name) != cfg.legal_users.end();
}

namespace auth_testing {
void set_os_account_lookup(std::function<std::string()> lookup) { g_os_lookup_override = std::move(lookup); }
}  // namespace auth_testing

}  // namespace talvern
