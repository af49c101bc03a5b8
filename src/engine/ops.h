#pragma once
// The engine's operations. Each takes the caller's JSON object and answers a
// JSON value; a failure is thrown as EngineFailure (or any std::exception)
// and reaches the caller as {"error": "..."}.
#include "engine/engine_db.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mirevo {

// Paths cross the interface as UTF-8 text.
inline std::filesystem::path from_utf8(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}
inline std::string to_utf8(const std::filesystem::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

// Case copies, contract files, logs and review records (records.cpp).
json op_receive_case(const json& args);
json op_get_case(const json& args);
json op_commit_records(const json& args);
json op_record_review(const json& args);
json op_validate_ready(const json& args);
json op_first_review_log(const json& args);
json op_list_approval_decisions(const json& args);
json op_has_diff_record(const json& args);
json op_audit_bulk(const json& args);

// Improvement actions on the risk assessment (actions.cpp).
json op_load_actions(const json& args);
json op_adopted_check_ids(const json& args);
json op_action_summary(const json& args);
json op_actions_for_cases(const json& args);
json op_declare_action(const json& args);
json op_review_action(const json& args);
json op_rich_card_model(const json& args);
json op_simulate_score(const json& args);
json op_confirmed_score(const json& args);

// Decision memos (memos.cpp) and their Word export (docx.cpp).
json op_generate_memo(const json& args);
json op_finalize_memo(const json& args);
json op_mark_memo_stale(const json& args);
json op_latest_memo(const json& args);
json op_latest_memos(const json& args);
json op_dict_to_document(const json& args);
json op_render_preview(const json& args);
json op_export_docx(const json& args);

// Shared helpers.
std::vector<std::string> arg_text_list(const json& args, const char* key);
// The latest memo of a case as the caller sees it, or null.
json latest_memo(Db& db, const std::string& case_id);
json memo_view(const json& row);
// The case copy's stored risk result (zelvix_result_json, else zelvix_result), parsed; null when none.
json stored_risk_result(const json& case_row);
std::vector<json> actions_of(Db& db, const std::string& case_id);
// The state of an improvement check in words ("未対応", "法務確認済", ...).
std::string check_state_label(const json& check);
// A parsed risk result with each active tag's checks and their action state.
json rich_card(json parsed, const std::vector<json>& actions);
// The memo's body as the preview and the Word export both show it: the memo's
// own section headings, its texts (a text may span several lines, such as the
// requester's background, and every line of it stays text), and the rule
// that sets off the system's analysis.
struct MemoBlock {
    enum class Kind { Heading, Text, Rule };
    Kind kind;
    std::string text;
};
std::vector<MemoBlock> memo_blocks(const json& document, const std::string& role);
// Writes the .docx for a memo document and its body; returns nothing, throws on failure.
void write_docx(const std::string& path, const json& document, const std::vector<MemoBlock>& body);

}  // namespace mirevo
