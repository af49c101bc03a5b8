#pragma once
// Audit analysis: without writing anything, the audit picture of one case
// (checklist, warnings, flags, timeline, histories), the list of all cases
// with their audit state, the auditor home's counts, the cross-tabulations
// and a case's improvement-action state. Reads the case tables and, guarded,
// the review engine; without the engine the engine-derived parts stay empty
// or unknown.
#include "core/foundation/config.h"
#include "core/cases/models.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvern {

inline const std::string FLAG_WARNING_PROCEED = "WARNING進行";
inline const std::string FLAG_EXCEPTION_TRANS = "例外遷移";
inline const std::string FLAG_RETURNED = "差戻しあり";
inline const std::string FLAG_CONDITIONAL = "条件付承認";
inline const std::string FLAG_MEMO_STALE = "決裁資料STALE";
inline const std::string FLAG_POST_APPROVAL_UPD = "承認後更新";
inline const std::string FLAG_DIFF_UNCHECKED = "差分未確認";
inline const std::string FLAG_MEMO_MISSING = "決裁資料未作成";
inline const std::string FLAG_LONG_STAY = "長期滞留";

// Lower is more severe; a text not in the table has 999.
const std::map<std::string, int>& FLAG_SEVERITY();
int flag_severity(const std::string& flag);
// Severe flags (severity 30 or less) make a case an exception.
bool is_severe_flag(const std::string& flag);
// Without duplicates, by ascending severity (equal severities keep their order).
std::vector<std::string> sort_flags(const std::vector<std::string>& flags);

// A checklist item: confirmed, not done, or not applicable / not determinable.
enum class Tri { Unknown, Yes, No };

struct AuditChecklist {
    Tri has_contract_file = Tri::Unknown;
    std::optional<std::string> review_level;  // "formal", "substantive", "none"; none = unknown
    Tri has_decision_memo = Tri::Unknown;
    Tri memo_not_stale = Tri::Unknown;
    Tri has_diff_check = Tri::Unknown;
    Tri has_approval = Tri::Unknown;
    Tri conditional_resolved = Tri::Unknown;  // no record tells it
    bool operator==(const AuditChecklist&) const = default;
};

struct AuditWarning {
    std::string category;
    std::string description;
    std::string detected_at;
    std::string resolved_at;
    bool resolved = false;
    bool proceeded = false;
    std::string actor;
    std::string comment;
    bool operator==(const AuditWarning&) const = default;
};

struct AuditTimelineEvent {
    std::string timestamp;
    std::string event_type;
    std::string actor;
    std::string detail;
    std::string version_info;
    bool operator==(const AuditTimelineEvent&) const = default;
};

struct AuditTransitionLog {
    std::string timestamp;  // the history row's time as stored
    std::string actor;
    std::string from_status;
    std::string to_status;
    std::string comment;
    bool is_exception = false;
    bool operator==(const AuditTransitionLog&) const = default;
};

struct AuditFileLog {
    int version = 0;
    std::string kind;
    std::string file_name;
    std::string area;
    std::string uploaded_at;
    std::string uploaded_by;
    bool operator==(const AuditFileLog&) const = default;
};

struct AuditApprovalLog {
    std::string timestamp;
    std::string decision;  // label
    std::string reason_category;
    std::string reason;
    std::string user;
    std::string target_file_name;
    bool operator==(const AuditApprovalLog&) const = default;
};

// Names of the records an audit is computed from, as the screens name them
// when one of them could not be read.
inline const std::string AUDIT_PART_HISTORY = "ステータス履歴";
inline const std::string AUDIT_PART_CASE = "案件情報";
inline const std::string AUDIT_PART_FILES = "ファイル履歴";
inline const std::string AUDIT_PART_REVIEWS = "法務レビュー記録";
inline const std::string AUDIT_PART_MEMOS = "決裁資料";
inline const std::string AUDIT_PART_DECISIONS = "決裁判断";
inline const std::string AUDIT_PART_DIFFS = "差分確認記録";

struct AuditResult {
    AuditChecklist checklist;
    std::vector<AuditWarning> warnings;
    std::vector<std::string> flags;
    std::string decision_result = "—";
    std::vector<AuditTimelineEvent> timeline;
    std::vector<AuditTransitionLog> transition_logs;
    std::vector<AuditFileLog> file_logs;
    std::vector<AuditApprovalLog> approval_logs;
    // The records whose read failed (AUDIT_PART_*), in reading order; the
    // picture is incomplete when there is any. An absent review engine is a
    // normal state and is not listed.
    std::vector<std::string> unread_parts;
    bool operator==(const AuditResult&) const = default;
};

// The audit state of a case whose records could not all be read.
inline constexpr const char* AUDIT_STATUS_UNKNOWN = "算出不可";

struct AuditCaseInfo {
    Request request;
    std::string contract_type_label;
    std::string decision_result = "—";
    int warning_count = 0;
    bool has_exception = false;
    std::vector<std::string> flags;
    std::string audit_status = "正常";  // "正常", "warningあり", "例外あり", "算出不可"
    std::string last_updated;
    std::string action_status = "none";  // "legal_confirmed", "sales_declared", "none"
    std::vector<std::string> unread_parts;  // as in AuditResult
};

// "例外あり" with a severe flag, else "warningあり" with warnings, else
// "算出不可" when a record could not be read (nothing found is then no proof
// that nothing is wrong), else "正常".
std::string audit_status_of(const std::vector<std::string>& flags, std::size_t warning_count,
                            const std::vector<std::string>& unread_parts);

// Filter codes of the auditor's case list.
namespace AuditFilter {
inline const std::string ALL = "__ALL__";
inline const std::string WARNING = "__AUDIT_WARNING__";
inline const std::string EXCEPTION = "__AUDIT_EXCEPTION__";
inline const std::string CONDITIONAL = "__AUDIT_CONDITIONAL__";
inline const std::string STALE = "__AUDIT_STALE__";
inline const std::string LONG_STAY = "__AUDIT_LONG_STAY__";
inline const std::string LEGAL_UNCONFIRMED = "__AUDIT_LEGAL_UNCONFIRMED__";
inline const std::string RETURNED = "__AUDIT_RETURNED__";
inline const std::string COMPLETED = "__AUDIT_COMPLETED__";
inline const std::string ACTIVE = "__AUDIT_ACTIVE__";
}  // namespace AuditFilter
// Whether the case is listed under the filter; an unknown code lists every case.
bool audit_case_matches(const AuditCaseInfo& info, const std::string& filter_code);

struct CrossTabRow {
    std::string label;
    int total = 0;
    int warning = 0;
    int exception = 0;
    int conditional = 0;
    int long_stay = 0;
    int completed = 0;
    // Cases whose records could not be read ("算出不可"): their warnings and
    // exceptions are unknown, not none.
    int unknown = 0;
};

// The rules the analysis is built from, open for the screens and tests.
bool is_exception_transition(const std::optional<std::string>& from, const std::string& to);
std::string transition_event_name(const std::optional<std::string>& from, const std::string& to);
std::string file_kind_name(const std::string& kind);
std::string decision_label(const std::string& code);

AuditResult compute_audit_for_case(const AppConfig& cfg, const std::string& request_id);
// Every case, sensitive ones included, newest change first.
std::vector<AuditCaseInfo> list_audit_cases(const AppConfig& cfg);
// Keys: total, warning, exception, conditional, stale, long_stay, completed, active, legal_unconfirmed.
// A count whose records could not be read is left out (the cards show "?"
// for it); without the review engine its counts are 0.
std::map<std::string, int> compute_audit_summary_counts(const AppConfig& cfg);
// Keys: "dept", "contract_type", "requester".
std::map<std::string, std::vector<CrossTabRow>> compute_cross_tabs(const std::vector<AuditCaseInfo>& cases);
std::string get_action_status_for_case(const std::string& request_id);

}  // namespace talvern
