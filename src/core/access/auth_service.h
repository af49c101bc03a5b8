#pragma once
// Login with lockout, the first-run check, the permission checks on the
// process-wide session (see auth.h) and the operating-system account name
// that case records use as the actor's name.
#include "core/access/auth.h"
#include "core/access/auth_models.h"
#include "core/foundation/config.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

namespace LoginResult {
inline const std::string SUCCESS = "success";
inline const std::string INVALID_CREDENTIALS = "invalid_credentials";  // unknown login ID or wrong password
inline const std::string ACCOUNT_DISABLED = "account_disabled";
inline const std::string ACCOUNT_LOCKED = "account_locked";
}  // namespace LoginResult

struct AuthResult {
    std::string result;                  // a LoginResult code
    std::optional<UserSession> session;  // only with SUCCESS
};

// Raised by require_role / require_any_role; its text is shown to the user.
class PermissionDenied : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks a login ID (exactly as given) and password, counts failures, locks
// after five in a row and records the attempt in the audit trail. Does not
// set the current session. A locked account stays locked whatever password
// is typed.
// Each password check is counted before it is made, so attempts running at
// the same time from several PCs stop at the limit too; an unknown login ID
// takes as long to answer as a known one. A database failure passes to the
// caller; one that stops a right password's success from being stored
// leaves the failure count as it was before the attempt.
AuthResult authenticate(const AppConfig& cfg, const std::string& login_id, const std::string& password);

// The current password asked again of a signed-in user (the password
// change), counted and locked like a login: SUCCESS (the failure count is
// cleared), INVALID_CREDENTIALS (counted and audited as a failed login), or
// ACCOUNT_LOCKED (not checked). A right password whose clearing fails leaves
// the count as it was and passes the error on.
std::string confirm_current_password(const AppConfig& cfg, std::int64_t user_id, const std::string& password);

// True while the first-run setup is needed: no users or no active system
// administrator. Throws when the check cannot be made (a locked or
// unreachable database): a failed check says nothing about an empty site,
// and the setup must never open on a live one.
bool needs_setup(const AppConfig& cfg);

// False without a session.
bool current_user_has_role(const std::string& code);
bool current_user_has_any_role(const std::vector<std::string>& codes);

// They check the roles granted to the current user, not the role the user is
// acting in. On denial: an audit entry when cfg is given, a warning line, and
// PermissionDenied naming the required role labels.
void require_role(const std::string& code, const AppConfig* cfg = nullptr, const std::string& action = {});
void require_any_role(const std::vector<std::string>& codes, const AppConfig* cfg = nullptr,
                      const std::string& action = {});

// The account name in the form case records store: trimmed, the part after
// the first backslash of "DOMAIN\user", lower case.
std::string normalize_account_name(const std::string& raw);

// The operating-system account running the program, normalised; "unknown"
// (with an error line) when no name can be found.
std::string get_current_user();

// Whether the name (normalised; the current account when absent) is among the
// configured legal users.
bool is_legal_user(const AppConfig& cfg, const std::optional<std::string>& username = std::nullopt);

namespace auth_testing {
// Replaces the operating-system queries (account database, terminal login
// name) of get_current_user; the environment fallback still applies. An empty
// function restores the real queries.
void set_os_account_lookup(std::function<std::string()> lookup);
}  // namespace auth_testing

}  // namespace talvern
