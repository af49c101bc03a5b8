/*
 * Backs the role and event vocabularies with two code-to-label tables. ALL builds its code list
 * once, on first call, in table order, and label searches the table linearly, returning the code
 * itself when no entry matches. The table order is what callers see, for example the order in
 * which the migration seeds roles.
 */
#include "core/access/auth_models.h"

#include <utility>

namespace talvern {

namespace {
using Pair = std::pair<const char*, const char*>;
// On a new database roles are seeded in this order, so requester gets the lowest role ID and
// system_admin the highest.
const Pair kRoles[] = {
    {"requester", "営業担当"}, {"legal", "法務担当"},   {"legal_manager", "法務責任者"},
    {"approver", "決裁者"},    {"auditor", "監査担当"}, {"system_admin", "システム管理者"},
};
const Pair kEvents[] = {
    {"setup_completed", "初期設定完了"},
    {"login_success", "ログイン成功"},
    {"login_failed", "ログイン失敗"},
    {"logout", "ログアウト"},
    {"password_changed", "パスワード変更"},
    {"password_reset", "パスワードリセット"},
    {"user_created", "ユーザー作成"},
    {"user_updated", "ユーザー更新"},
    {"user_disabled", "ユーザー無効化"},
    {"role_granted", "ロール付与"},
    {"role_revoked", "ロール剥奪"},
    {"unauthorized_access_denied", "権限不足アクセス拒否"},
    {"approval_route_changed", "承認経路変更"},
    {"role_switch", "ロール切替"},
    {"export_executed", "出力実行"},
    {"forced_password_change_completed", "初回パスワード変更完了"},
    {"approval_executed", "決裁実行"},
    {"return_executed", "差戻し実行"},
    {"status_changed", "ステータス変更"},
    {"file_opened", "ファイル開封"},
};

template <size_t N>
std::vector<std::string> codes_of(const Pair (&table)[N]) {
    std::vector<std::string> v;
    for (const auto& p : table) v.emplace_back(p.first);
    return v;
}
template <size_t N>
std::string label_of(const Pair (&table)[N], const std::string& code) {
    for (const auto& p : table)
        if (code == p.first) return p.second;
    // No match: the code comes back unchanged, so label("x") gives "x".
    return code;
}
}  // namespace

namespace RoleCode {
const std::vector<std::string>& ALL() {
    static const std::vector<std::string> v = codes_of(kRoles);
    return v;
}
std::string label(const std::string& code) { return label_of(kRoles, code); }
const std::vector<std::string>& DEPT_INDEPENDENT_ROLES() {
    // Only approver and system_admin; every other role counts as department-dependent.
    static const std::vector<std::string> v = {APPROVER, SYSTEM_ADMIN};
    return v;
}
bool is_dept_independent(const std::string& code) {
    const auto& v = DEPT_INDEPENDENT_ROLES();
    return std::find(v.begin(), v.end(), code) != v.end();
}
}  // namespace RoleCode

namespace AuthEvent {
const std::vector<std::string>& ALL() {
    static const std::vector<std::string> v = codes_of(kEvents);
    return v;
}
std::string label(const std::string& code) { return label_of(kEvents, code); }
}  // namespace AuthEvent

}  // namespace talvern
