#pragma once
// The writes of the administration screen: user accounts with their role
// grants, password resets and the approval-route settings. Each runs in one
// write scope together with the authentication audit entries that record it,
// written under the acting administrator's user ID (none without a session).
//
// Input checks come first and raise AdminRefusal with the message the screen
// shows as it is; nothing is written then. Database failures reach the caller
// unchanged and roll the whole scope back.
#include "core/access/auth_models.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

// An input check that stops a save; its text is shown to the administrator.
class AdminRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int MIN_PASSWORD_CHARS = 8;

namespace AdminText {
inline constexpr const char* DISPLAY_NAME_REQUIRED = "表示名を入力してください。";
inline constexpr const char* ROLE_REQUIRED = "ロールを1つ以上選択してください。";
inline constexpr const char* DEPARTMENT_REQUIRED =
    "部署依存ロール（営業担当・法務担当・法務責任者・監査担当）を付与する場合は、所属部署の選択が必要です。";
inline constexpr const char* LOGIN_ID_REQUIRED = "ログインIDを入力してください。";
inline constexpr const char* INITIAL_PASSWORD_TOO_SHORT = "パスワードは8文字以上で入力してください。";
inline constexpr const char* RESET_PASSWORD_TOO_SHORT = "8文字以上で入力してください。";
inline constexpr const char* LAST_ADMIN =
    "システム管理者が1名以上必要です。最後のシステム管理者を無効化・ロール剥奪することはできません。";
inline constexpr const char* NOT_ADMIN = "権限がありません。必要なロール: システム管理者";
inline constexpr const char* USER_CHANGED_ELSEWHERE =
    "他の管理者がこのユーザーを変更しました。一覧を読み込み直してから編集してください。";
inline constexpr const char* ROUTE_CHANGED_ELSEWHERE =
    "他の管理者が承認経路を変更しました。「リセット」で読み込み直してから変更してください。";
inline constexpr const char* ROUTE_INCOMPLETE = "すべての設定を選択してください。";
inline constexpr const char* ROUTE_STANDARD_FLOW =
    "分業運用モードでは「法務責任者→決裁者」「決裁者なし」フローは選択できません。";
inline constexpr const char* ROUTE_SINGLE_LEGAL_FLOW = "一人法務モードでは「法務担当→」起点のフローは選択できません。";
inline constexpr const char* ROUTE_NO_APPROVAL_FIXED = "決裁者なしフローでは固定決裁者を指定できません。";
inline constexpr const char* ROUTE_FIXED_WITHOUT_APPROVER = "固定決裁者を選択してください。";
}  // namespace AdminText

// What the user dialog hands over on "保存".
struct UserForm {
    std::optional<std::int64_t> user_id;  // none: a new user
    std::string login_id;                 // new users only
    std::string initial_password;         // new users only
    std::string display_name;
    std::string email;
    std::string job_title;
    bool is_active = true;                // edited users only; a new user is active
    std::vector<std::string> role_codes;  // the ticked roles, any order
    // The ticked departments in the dialog's order (by name). Department-
    // dependent grants carry the first; the others are not stored.
    std::vector<std::int64_t> department_ids;
    std::optional<std::string> primary_role;  // no primary grant when not among role_codes
    // An edited user as the dialog showed it (its row and grants). The save
    // writes only over that: a user changed at another PC since (disabled, a
    // role taken away) is refused, not silently put back.
    std::optional<User> shown;
    std::vector<UserRole> shown_grants;
};

// In an administrator's write scope, before its writes: refuses unless the
// acting user is, in the database at this moment, an active user holding
// "system_admin". Rights taken away since the screen was opened (by the user
// themselves or at another PC) end its powers at the next save. Nobody
// acting (the first-run setup, before any account exists) is not checked.
void require_acting_admin(Connection& conn, std::optional<std::int64_t> actor_id);

// The first input check the form fails, in the dialog's order, or none.
std::optional<std::string> user_form_problem(const UserForm& form);

// Creates or updates the user and replaces the grants as a whole: one grant
// per ticked role in role order, the audit entries of the change alongside.
// Refuses (writing nothing) when the result would leave no active user holding
// "system_admin"; that check reads inside the write scope, so two
// administrators demoting each other at the same moment cannot both succeed.
// Returns the user's ID.
std::int64_t save_user(const AppConfig& cfg, const UserForm& form, std::optional<std::int64_t> actor_id);

// Sets a new password typed by the administrator and makes the user change it
// at the next sign-in. The password is neither returned nor logged.
void reset_password(const AppConfig& cfg, std::int64_t user_id, const std::string& new_password,
                    std::optional<std::int64_t> actor_id);

// Every message that applies to the settings, in a fixed order; empty when
// they can be saved. Mode, flow or assignment left empty gives only the
// message asking for all of them.
std::vector<std::string> approval_settings_problems(const ApprovalSettings& settings);

// The route as a screen read it (the stored row, or none when there was
// none): a save given it goes only over that route, and is refused
// (ROUTE_CHANGED_ELSEWHERE) when another administrator saved one since.
struct RouteAsShown {
    std::optional<ApprovalSettings> row;
};

// Checks, then saves the route with the administrator as its updater and
// records the saved values. A refusal carries all messages, one per line.
void save_approval_settings(const AppConfig& cfg, const ApprovalSettings& settings,
                            std::optional<std::int64_t> actor_id,
                            const std::optional<RouteAsShown>& shown = std::nullopt);

// Number of characters (Unicode code points) of UTF-8 text.
std::size_t utf8_char_count(const std::string& text);

// One row of the administration screen's user list.
struct UserOverview {
    User user;
    std::string roles_text;        // role names in grant order, ", "; "?" for an unknown role
    std::string departments_text;  // distinct department names, sorted, ", "; "―" or empty, see below
};

// All users by login ID with their grants' roles and departments. A user whose
// grants carry no department and are all department-independent shows "―";
// one without grants, or with a department-dependent grant lacking a
// department, shows nothing.
std::vector<UserOverview> list_user_overviews(const AppConfig& cfg);

}  // namespace talvern
