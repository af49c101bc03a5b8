// Case copies, contract files, transition and decision logs, review records
// and the checks before approval.
#include "engine/ops.h"
#include "engine/zelvix.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace mirevo {

std::vector<std::string> arg_text_list(const json& args, const char* key) {
    std::vector<std::string> out;
    if (!args.contains(key) || args[key].is_null()) return out;
    if (!args[key].is_array()) throw EngineFailure(std::string(key) + " は配列である必要があります");
    for (const auto& v : args[key]) {
        if (!v.is_string()) throw EngineFailure(std::string(key) + " の要素は文字列である必要があります");
        out.push_back(v.get<std::string>());
    }
    return out;
}

json stored_risk_result(const json& case_row) {
    std::string text = row_text(case_row, "zelvix_result_json");
    if (text.empty()) text = row_text(case_row, "zelvix_result");
    if (text.empty() || text == "{}") return nullptr;
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.empty()) return nullptr;
    return parsed;
}

namespace {
// Receiving happens once, when a case is registered. A copy already held
// under the same ID belongs to an earlier case that had the number (the case
// database restored from a backup while this file stayed), also when its
// folder had the same name (same contract type and counterparty, the earlier
// folder moved aside by the registration): its memos, files and logs are kept
// under a changed ID, so that nothing of it is shown, exported or counted as
// the new case's. Records without a copy count too: a case registered at
// another PC and worked on at this one leaves logs and files here only.
constexpr const char* kCaseTables[] = {"cases", "case_contract_files", "case_transition_logs",
                                       "approval_decision_logs", "contract_review_logs", "audit_pack_diff_records",
                                       "case_zelvix_actions", "decision_memos"};

void set_aside_earlier_case(Db& db, const std::string& case_id, const std::string& now) {
    auto held = [&](const std::string& id) {
        for (const char* table : kCaseTables)
            if (db.first(std::string("SELECT 1 FROM ") + table + " WHERE case_id = ? LIMIT 1", id)) return true;
        return false;
    };
    if (!held(case_id)) return;
    // Unique also when the number went round more than once within a second.
    std::string aside = case_id + "#replaced-" + now;
    for (int n = 2; held(aside); ++n)
        aside = case_id + "#replaced-" + now + "-" + std::to_string(n);
    for (const char* table : kCaseTables)
        db.prepare(std::string("UPDATE ") + table + " SET case_id = ? WHERE case_id = ?").bind_all(aside, case_id).run();
}
}  // namespace

json op_receive_case(const json& args) {
    json rec = {{"case_id", arg_text(args, "case_id", true)}};
    for (const char* f : {"case_name", "contract_type", "counterparty", "department", "requester_name", "folder_path", "notes"})
        if (args.contains(f)) rec[f] = arg_text(args, f);
    if (args.contains("is_sensitive")) rec["is_sensitive"] = args["is_sensitive"].is_boolean() ? (args["is_sensitive"].get<bool>() ? 1 : 0) : arg_int(args, "is_sensitive").value_or(0);
    for (const char* f : {"zelvix_answers_json", "zelvix_result_json"}) {
        if (!args.contains(f) || args[f].is_null()) continue;
        const json& v = args[f];
        if (v.is_string()) {
            const std::string& text = v.get_ref<const std::string&>();
            if (!text.empty() && json::parse(text, nullptr, false).is_discarded())
                throw EngineFailure(std::string(f) + " が JSON として読めません");
            rec[f] = text;
        } else if (v.is_object()) {
            rec[f] = v.dump();
        } else {
            throw EngineFailure(std::string(f) + " は JSON テキストである必要があります");
        }
    }
    SessionLocal s;
    s.begin();
    const std::string now = now_text(s.db(), args);
    set_aside_earlier_case(s.db(), rec["case_id"].get<std::string>(), now);
    std::int64_t id = s.add("Case", rec, now);
    s.commit();
    return {{"ok", true}, {"id", id}, {"case_id", rec["case_id"]}};
}

json op_get_case(const json& args) {
    SessionLocal s;
    auto row = s.db().first("SELECT * FROM cases WHERE case_id = ?", arg_text(args, "case_id", true));
    return row ? *row : json(nullptr);
}

json op_commit_records(const json& args) {
    if (!args.contains("records") || !args["records"].is_array())
        throw EngineFailure("records は配列である必要があります");
    SessionLocal s;
    std::string now = now_text(s.db(), args);
    json results = json::array();
    for (const auto& r : args["records"]) {
        if (!r.is_object()) throw EngineFailure("records の要素はオブジェクトである必要があります");
        std::string type = arg_text(r, "type", true);
        json fields = r.contains("fields") ? r["fields"] : json::object();
        std::int64_t id = s.add(type, fields, now);
        json res = {{"id", id}, {"type", type}};
        if (type == "CaseContractFile") {
            auto row = s.db().first("SELECT version_no FROM case_contract_files WHERE id = ?", id);
            res["version_no"] = (*row)["version_no"];
        }
        results.push_back(res);
    }
    s.commit();
    return {{"ok", true}, {"results", results}};
}

json op_record_review(const json& args) {
    std::string case_id = arg_text(args, "case_id", true);
    SessionLocal s;
    s.begin();
    auto file = s.db().first(
        "SELECT id, file_name, version_no FROM case_contract_files WHERE case_id = ? ORDER BY version_no DESC LIMIT 1",
        case_id);
    if (!file) return {{"ok", false}, {"reason", "レビュー対象の契約書ファイルがありません"}};
    std::string actor = arg_text(args, "actor");
    json rec = {{"case_id", case_id},
                {"contract_file_id", (*file)["id"]},
                {"review_target_version_no", (*file)["version_no"]},
                {"actor_name", actor.empty() ? "system" : actor},
                {"comment", arg_text(args, "comment")}};
    std::int64_t id = s.add("ContractReviewLog", rec, now_text(s.db(), args));
    s.commit();
    return {{"ok", true}, {"file_name", (*file)["file_name"]}, {"version_no", (*file)["version_no"]}, {"review_log_id", id}};
}

namespace {
bool folder_has_request_file(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::path area = from_utf8(folder) / "00_Request";
    if (!fs::is_directory(area, ec)) return false;
    for (const auto& e : fs::directory_iterator(area, ec))
        if (e.is_regular_file(ec)) return true;
    return false;
}
}  // namespace

json op_validate_ready(const json& args) {
    std::string case_id = arg_text(args, "case_id", true);
    SessionLocal s;
    Db& db = s.db();
    json errors = json::array(), warnings = json::array();
    auto case_row = db.first("SELECT * FROM cases WHERE case_id = ?", case_id);

    auto files = db.first("SELECT COUNT(*) AS n FROM case_contract_files WHERE case_id = ?", case_id);
    std::string folder = arg_text(args, "folder_path");
    if (folder.empty() && case_row) folder = row_text(*case_row, "folder_path");
    if ((*files)["n"].get<long long>() == 0 && !folder_has_request_file(folder))
        errors.push_back("契約書ファイルが登録されていません（00_Request にもファイルがありません）");

    json memo = latest_memo(db, case_id);
    if (memo.is_null())
        warnings.push_back("稟議書（決裁資料）が作成されていません");
    else if (memo["is_stale"].get<bool>())
        warnings.push_back("稟議書が最新ではありません（要再作成）: " + memo["stale_reason"].get<std::string>());
    else if (memo["status"] == "draft")
        warnings.push_back("稟議書が下書きのままです（確定版になっていません）");

    json risk = case_row ? zelvix::parse_result(stored_risk_result(*case_row)) : json(nullptr);
    if (!risk.is_null() && risk["level"] == "red") {
        auto accepted = db.first(
            "SELECT COUNT(*) AS n FROM case_zelvix_actions WHERE case_id = ? AND legal_status = 'accepted'", case_id);
        if ((*accepted)["n"].get<long long>() == 0)
            warnings.push_back("リスク判定が RED ですが、法務が確認した改善策がありません");
    }
    return {{"ok", errors.empty()}, {"errors", errors}, {"warnings", warnings}};
}

json op_first_review_log(const json& args) {
    SessionLocal s;
    auto row = s.db().first(
        "SELECT id, case_id, reviewed_at, actor_name, review_target_version_no, comment FROM contract_review_logs "
        "WHERE case_id = ? ORDER BY reviewed_at, id LIMIT 1",
        arg_text(args, "case_id", true));
    return row ? *row : json(nullptr);
}

json op_list_approval_decisions(const json& args) {
    SessionLocal s;
    json out = json::array();
    for (auto& r : s.db().rows("SELECT id, case_id, decision, reason, reason_category, user, target_file_name, timestamp "
                               "FROM approval_decision_logs WHERE case_id = ? ORDER BY timestamp, id",
                               arg_text(args, "case_id", true)))
        out.push_back(std::move(r));
    return out;
}

json op_has_diff_record(const json& args) {
    SessionLocal s;
    auto row = s.db().first("SELECT EXISTS(SELECT 1 FROM audit_pack_diff_records WHERE case_id = ?) AS e",
                            arg_text(args, "case_id", true));
    return (*row)["e"].get<long long>() != 0;
}

// The engine's share of the audit of many cases, read in one unit of work
// and answered as compact rows (arrays, not mappings): per case its first
// review record, its latest memo, its decisions in time order, and the cases
// that have a difference check.
json op_audit_bulk(const json& args) {
    // "all": every case the engine knows (the caller keeps the ones it lists),
    // which spares matching a long list of IDs.
    bool all = args.value("all", false);
    // "light": only what counts and flags need (no texts, no review records).
    bool light = args.value("light", false);
    // "parts": which of "reviews", "memos", "decisions", "diffs" to read (all
    // when absent), so that a caller can read each on its own and a table that
    // cannot be read spoils only its own part. The answer holds the parts read.
    std::vector<std::string> parts = args.contains("parts")
                                         ? arg_text_list(args, "parts")
                                         : std::vector<std::string>{"reviews", "memos", "decisions", "diffs"};
    auto wanted = [&](const char* part) { return std::find(parts.begin(), parts.end(), part) != parts.end(); };
    json id_list = all ? json::array() : json(arg_text_list(args, "case_ids"));
    std::string list_text = id_list.dump();
    SessionLocal s;
    Db& db = s.db();
    if (parts.size() > 1) s.begin();  // one consistent picture across the reads
    const std::string in_list = all ? " WHERE ? IS NOT NULL " : " WHERE case_id IN (SELECT value FROM json_each(?)) ";
    auto read = [&](const std::string& sql, auto&& take) {
        Stmt st = db.prepare(sql);
        st.bind(1, list_text);
        while (st.step()) take(st);
    };
    auto text_or_null = [](const Stmt& st, int i) { return st.is_null(i) ? json(nullptr) : json(st.get_text(i)); };
    json out = json::object();
    if (wanted("reviews")) {
        json reviews = json::array();
        std::string last;
        if (!light)
            read(std::string("SELECT case_id, reviewed_at, actor_name, review_target_version_no FROM contract_review_logs") +
                     in_list + "ORDER BY case_id, reviewed_at, id",
                 [&](const Stmt& st) {
                     std::string id = st.get_text(0);
                     if (id == last) return;  // only the first record of each case
                     last = id;
                     reviews.push_back(
                         {id, st.get_text(1), st.get_text(2), st.is_null(3) ? json(nullptr) : json(st.get_int(3))});
                 });
        out["reviews"] = std::move(reviews);
    }
    if (wanted("memos")) {
        json memos = json::array();
        // In version order: the last row of each case is its latest memo.
        read(std::string("SELECT case_id, id, status, version_no, created_at, is_stale, stale_reason FROM decision_memos") +
                 in_list + "ORDER BY case_id, version_no",
             [&](const Stmt& st) {
                 json row = light ? json{st.get_text(0), st.get_int(1), st.get_text(2), st.get_int(3), nullptr,
                                         st.get_int(5) != 0, ""}
                                  : json{st.get_text(0), st.get_int(1), st.get_text(2), st.get_int(3), text_or_null(st, 4),
                                         st.get_int(5) != 0, st.get_text(6)};
                 if (!memos.empty() && memos.back()[0] == row[0])
                     memos.back() = std::move(row);
                 else
                     memos.push_back(std::move(row));
             });
        out["memos"] = std::move(memos);
    }
    if (wanted("decisions")) {
        json decisions = json::array();
        read(std::string("SELECT case_id, decision, reason, reason_category, user, target_file_name, timestamp "
                         "FROM approval_decision_logs") + in_list + "ORDER BY case_id, timestamp, id",
             [&](const Stmt& st) {
                 if (light)
                     decisions.push_back({st.get_text(0), st.get_text(1)});
                 else
                     decisions.push_back({st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3),
                                          st.get_text(4), st.get_text(5), st.get_text(6)});
             });
        out["decisions"] = std::move(decisions);
    }
    if (wanted("diffs")) {
        json diffs = json::array();
        read(std::string("SELECT DISTINCT case_id FROM audit_pack_diff_records") + in_list,
             [&](const Stmt& st) { diffs.push_back(st.get_text(0)); });
        out["diffs"] = std::move(diffs);
    }
    return out;
}

}  // namespace mirevo
