#pragma once
// The application's typed side of the review engine. One function per
// operation the screens use, each guarded on its own: the engine's absence
// or failure is logged and read as "no data" (an empty optional, false, or an
// Outcome carrying the error text where the screen shows it).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvern::mirevo {

using json = nlohmann::json;

// A call whose failure text the screen shows ("生成失敗: …"): either a value
// or the error.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

bool available();
// Points the engine at its database and brings the schema up to date.
bool init_db(const std::string& db_path);

// ---- Risk assessment (Zelvix) ----
using Answers = std::map<std::string, std::string>;
std::optional<json> build_zelvix_answers(const std::string& contract_type, const std::string& our_role,
                                         const Answers& common_answers, const Answers& type_answers);
std::optional<json> evaluate_zelvix_answers(const json& answers);

struct ZelvixResult {
    double score = 0;
    std::string level;
    json active_tags = json::array();  // mappings with "key" and "label", or plain texts
    // Keys of the tags that are mappings with a non-empty key.
    std::vector<std::string> tag_keys() const;
    // The points each of those tags added to the score, where the result says.
    std::map<std::string, int> tag_points() const;
};
std::optional<ZelvixResult> parse_zelvix_result(const json& result);
// The risk result the engine keeps for the case (zelvix_result_json, else
// zelvix_result), parsed; no value when there is none, "{}" included.
std::optional<json> get_risk_result(const std::string& case_id);
// A tag's checks take off at most the points the tag added (`tag_points`).
std::optional<int> simulate_score(int score, const std::vector<std::string>& tag_keys,
                                  const std::vector<std::string>& check_ids,
                                  const std::map<std::string, int>& tag_points = {});
std::optional<int> calculate_confirmed_score(int score, const std::vector<std::string>& tag_keys,
                                             const std::vector<std::string>& check_ids,
                                             const std::map<std::string, int>& tag_points = {});

// ---- Improvement actions ----
struct ZelvixAction {
    std::string case_id;
    std::string tag_key;
    std::string check_id;
    std::string sales_status;  // "none", "done_declared"
    std::string sales_note;
    std::string legal_status;  // "pending", "accepted", "need_more_evidence", "rejected"
    std::string legal_note;
};
std::optional<std::vector<ZelvixAction>> load_actions(const std::string& case_id);
std::optional<std::vector<std::string>> get_adopted_check_ids(const std::string& case_id);
struct ActionSummary {
    int legal_accepted = 0;
    int sales_declared = 0;
};
std::optional<ActionSummary> get_action_summary(const std::string& case_id);
// All improvement-action records of the given cases, read at once.
std::optional<std::vector<ZelvixAction>> list_actions_for_cases(const std::vector<std::string>& case_ids);
// What the diagnosis card shows: the parsed result with each tag's checks
// and their state, and the projected and confirmed scores.
std::optional<json> rich_card_model(const json& result, const std::string& case_id);
// An improvement check as a screen showed it (the card model's fields). Given
// to a declaration or a review, the engine refuses when the stored check has
// changed since: a legal user does not accept a declaration they never saw,
// a requester does not wipe out a request for evidence they never read.
struct CheckSeen {
    std::string sales_status, sales_note, legal_status, legal_note;
    json to_json() const;
};
Outcome<bool> declare_action(const std::string& case_id, const std::string& tag_key, const std::string& check_id,
                             const std::string& note, const std::string& actor,
                             const std::optional<CheckSeen>& seen = std::nullopt);
Outcome<bool> review_action(const std::string& case_id, const std::string& check_id, const std::string& legal_status,
                            const std::string& note, const std::string& actor,
                            const std::optional<CheckSeen>& seen = std::nullopt);

// ---- Case copy and records ----
struct CaseCopy {
    std::string case_id;
    std::string case_name;
    std::string contract_type;
    std::string counterparty;
    std::string department;
    std::string requester_name;
    bool is_sensitive = false;
    std::string folder_path;
    std::string notes;
    std::string zelvix_answers_json = "{}";
    std::string zelvix_result_json = "{}";
};
bool receive_talvern_case_auto(const CaseCopy& c);

// A unit of work in the engine's database: records added here are stored
// together at commit, or not at all.
class MirevoSession {
public:
    MirevoSession& add(const std::string& type, const json& fields);
    // Throws on failure (EngineUnavailable, EngineError); answers one result per record.
    std::vector<json> commit();
    void close() { pending_.clear(); }
    ~MirevoSession() { close(); }

private:
    std::vector<json> pending_;
};

// The shared guarded writes; each logs its "[SYNC]" line on success and a
// debug line on failure.
// The contract-file record with the next version number; the stored version when written.
std::optional<int> add_contract_file(const std::string& case_id, const std::string& file_name,
                                     const std::string& file_path, const std::string& role, const std::string& kind,
                                     const std::string& actor);
struct CreatedFile {
    std::string file_name;
    std::string file_path;
};
// The files of a new request, numbered from 1 in list order, in one unit of work.
bool add_contract_files_on_create(const std::string& case_id, const std::vector<CreatedFile>& files,
                                  const std::string& actor);
bool log_case_transition(const std::string& case_id, const std::string& from_status, const std::string& to_status,
                         const std::string& action, const std::string& actor, const std::string& reason);
bool log_approval_decision(const std::string& case_id, const std::string& decision, const std::string& reason,
                           const std::string& user);

// ---- Decision memos ----
struct DecisionMemo {
    std::int64_t id = 0;
    std::string status;  // "draft", "final"
    int version_no = 0;
    std::string created_at;
    bool is_stale = false;
    std::string stale_reason;
    std::string preview_text;
    std::string memo_json;
};
std::optional<DecisionMemo> get_latest_decision_memo(const std::string& case_id);
// One read for many cases; cases without a memo are absent. No value on failure.
std::optional<std::map<std::string, DecisionMemo>> get_latest_decision_memos(const std::vector<std::string>& case_ids);
bool mark_decision_memo_stale(const std::string& case_id, const std::string& reason);
struct GeneratedMemo {
    bool ok = false;
    std::string error;
    std::int64_t id = 0;
    int version_no = 0;
};
Outcome<GeneratedMemo> generate_decision_memo(const std::string& case_id, const std::string& author,
                                              const std::string& background,
                                              const std::string& contract_type_label = {});
Outcome<bool> finalize_decision_memo(std::int64_t memo_id, const std::string& actor);
Outcome<std::string> export_ringi_docx(std::int64_t memo_id);
std::optional<json> dict_to_document(const json& memo_json);
std::optional<std::string> render_ringi_preview(const json& document, const std::string& role);

// ---- Review and approval ----
struct ReviewRecord {
    bool ok = false;
    std::string reason;
    std::string file_name;
    int version_no = 0;
    std::int64_t review_log_id = 0;
};
std::optional<ReviewRecord> record_review_for_latest_version(const std::string& case_id, const std::string& actor,
                                                             const std::string& comment);
struct ApprovalValidation {
    bool ok = false;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};
// folder_path: the case folder, whose "00_Request" also counts as a contract file.
Outcome<ApprovalValidation> validate_ready_for_approval(const std::string& case_id, const std::string& folder_path = {});

// ---- Reads of the audit analysis (throwing; the analysis guards them itself) ----
struct ReviewLog {
    std::string reviewed_at;
    std::string actor_name;
    std::optional<int> version_no;
};
struct ApprovalDecision {
    std::string decision;
    std::string reason;
    std::string reason_category;
    std::string user;
    std::string target_file_name;
    std::string timestamp;
};
// The engine's share of one case's audit.
struct CaseAuditData {
    std::optional<ReviewLog> first_review;
    std::optional<DecisionMemo> latest_memo;
    std::vector<ApprovalDecision> decisions;  // in time order
    bool diff_exists = false;
};
namespace audit_reads {
std::optional<ReviewLog> first_review_log(const std::string& case_id);
std::vector<ApprovalDecision> approval_decisions(const std::string& case_id);
bool has_diff_record(const std::string& case_id);
std::optional<DecisionMemo> latest_memo(const std::string& case_id);
// The engine's tables behind an audit, each readable on its own.
enum class AuditPart { Reviews, Memos, Decisions, Diffs };
// Every listed case, present in the map, from one read. `light`: only the
// codes and flags that counts need (memo status and staleness, decision
// codes, difference checks), without texts, times or review records.
// `parts`: only these (all when empty); the others stay empty.
std::map<std::string, CaseAuditData> bulk(const std::vector<std::string>& case_ids, bool light = false,
                                          const std::vector<AuditPart>& parts = {});
DecisionMemo memo_from_json(const json& j);
}  // namespace audit_reads

}  // namespace talvern::mirevo
