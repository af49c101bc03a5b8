/*
 * Implements the typed engine operations by turning each one into a single JSON call through the
 * shared client, building the arguments as JSON objects and reading each answer field by field
 * with defaults. Failures pass through one of two wrappers. guarded turns any exception into an
 * empty optional, logging the engine's absence at debug level and other errors at the chosen
 * level. outcome keeps the exception text for the screen. Record writes queue into a MirevoSession
 * and go out in one commit_records call. The audit_reads functions call the engine unguarded, so
 * their exceptions reach the caller; bulk gathers several tables in one read and spreads the row
 * arrays over a map keyed by case ID.
 */
#include "core/review/mirevo_engine.h"

#include "core/foundation/clock.h"
#include "core/foundation/log.h"
#include "core/review/mirevo_client.h"

#include <algorithm>
#include <set>

namespace talvern::mirevo {

namespace {
const Logger log_engine("mirevo_engine");

// Forwards to the process-wide client; it throws EngineUnavailable when no library is loaded and
// EngineError when the engine reports a failure, so every caller here sits inside a wrapper or
// documents that it throws.
json call(const std::string& op, const json& args) { return MirevoClient::instance().call(op, args); }

// Runs one engine use; its failure is logged under `what` and read as no value.
// The engine's absence is a normal state and is logged at debug level only.
template <class F>
auto guarded(const char* what, F&& f, LogLevel level = LogLevel::Warning) -> std::optional<decltype(f())> {
    // The result type wraps whatever f returns, so an f that already answers an optional gives an
    // optional of an optional; get_latest_decision_memo flattens that case.
    try {
        return f();
    } catch (const EngineUnavailable& e) {
        log_engine.debug("%s: %s", what, e.what());
    } catch (const std::exception& e) {
        // Every other exception, JSON type errors from reading an odd answer included, is logged
        // at `level`; the reads used by the audit analysis pass Debug so a failing engine does not
        // flood the log.
        log_engine.log(level, strfmt("%s に失敗しました: %s", what, e.what()));
    }
    return std::nullopt;
}

// As guarded, keeping the error text for the screen.
template <class T, class F>
Outcome<T> outcome(const char* what, F&& f) {
    // The value stays empty on failure and error stays empty on success, so operator bool on the
    // Outcome tells the two apart.
    Outcome<T> out;
    try {
        out.value = f();
    } catch (const EngineUnavailable& e) {
        log_engine.debug("%s: %s", what, e.what());
        out.error = e.what();
    } catch (const std::exception& e) {
        // Unlike guarded, the level is fixed at warning, because these calls back screen actions
        // whose failure the user sees.
        log_engine.warning("%s に失敗しました: %s", what, e.what());
        out.error = e.what();
    }
    return out;
}

// Each write sends the program's own clock as "now", so the times the engine stores come from the
// program's clock.
std::string now() { return clock::now().format_seconds(); }

// A text field of an engine answer; absent, NULL (an older engine file) or
// not a text reads as empty.
std::string text_of(const json& j, const char* key) {
    // contains is checked before the const lookup, so a missing key never reaches operator[]; a
    // number, null or mapping under the key all read as "".
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Entries that are not texts are dropped rather than converted, so ["a", 3, null, "b"] gives {"a",
// "b"}; a non-array answer gives an empty list.
std::vector<std::string> strings_of(const json& j) {
    std::vector<std::string> out;
    if (j.is_array())
        for (const auto& v : j)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// Missing fields take the states of an untouched check, "none" for sales and "pending" for legal,
// so a sparse row reads as a check nobody has acted on; a row that is not a mapping throws inside
// the caller's guard.
ZelvixAction action_from(const json& j) {
    return {j.value("case_id", ""),     j.value("tag_key", ""),      j.value("check_id", ""),  j.value("sales_status", "none"),
            j.value("sales_note", ""),  j.value("legal_status", "pending"), j.value("legal_note", "")};
}

// A null answer iterates as an empty range and gives no actions.
std::vector<ZelvixAction> actions_from(const json& rows) {
    std::vector<ZelvixAction> out;
    for (const auto& r : rows) out.push_back(action_from(r));
    return out;
}

json args_for_score(int score, const std::vector<std::string>& tag_keys, const std::vector<std::string>& check_ids,
                    const std::map<std::string, int>& tag_points) {
    json args = {{"score", score}, {"tag_keys", tag_keys}, {"check_ids", check_ids}};
    // The key is left out entirely when there are no points, rather than sent as an empty mapping.
    if (!tag_points.empty()) args["tag_points"] = tag_points;
    return args;
}
}  // namespace

bool available() { return MirevoClient::instance().available(); }

bool init_db(const std::string& db_path) {
    // migrate_db runs only after init_db succeeds; a throw from either skips the rest and the
    // whole call answers false.
    return guarded("Mirevo DB 初期化", [&] {
               call("init_db", {{"db_path", db_path}});
               call("migrate_db", {{"db_path", db_path}});
               return true;
           }).value_or(false);
}

// ---- Risk assessment ----

std::optional<json> build_zelvix_answers(const std::string& contract_type, const std::string& our_role,
                                         const Answers& common_answers, const Answers& type_answers) {
    return guarded("build_zelvix_answers", [&] {
        return call("build_zelvix_answers", {{"contract_type", contract_type},
                                             {"our_role", our_role},
                                             {"common_answers", common_answers},
                                             {"type_answers", type_answers}});
    });
}

std::optional<json> evaluate_zelvix_answers(const json& answers) {
    return guarded("evaluate_zelvix_answers", [&] { return call("evaluate_zelvix_answers", {{"answers", answers}}); });
}

// Plain-text tags and mappings whose key is missing, not a text or empty are skipped, so the list
// can be shorter than active_tags.
std::vector<std::string> ZelvixResult::tag_keys() const {
    std::vector<std::string> keys;
    for (const auto& t : active_tags)
        if (t.is_object() && t.contains("key") && t["key"].is_string() && !t["key"].get<std::string>().empty())
            keys.push_back(t["key"].get<std::string>());
    return keys;
}

std::map<std::string, int> ZelvixResult::tag_points() const {
    std::map<std::string, int> points;
    for (const auto& t : active_tags)
        if (t.is_object() && t.contains("key") && t["key"].is_string() && t.contains("points") && t["points"].is_number())
            points[t["key"].get<std::string>()] = static_cast<int>(t["points"].get<double>());
    return points;
}

std::optional<ZelvixResult> parse_zelvix_result(const json& result) {
    auto parsed = guarded("parse_zelvix_result", [&] { return call("parse_zelvix_result", {{"result", result}}); });
    // The engine's answer must be a mapping with a numeric score; on this non-const object a
    // missing score reads as null and gives no result.
    if (!parsed || !parsed->is_object() || !(*parsed)["score"].is_number()) return std::nullopt;
    ZelvixResult r;
    r.score = (*parsed)["score"].get<double>();
    r.level = parsed->value("level", "");
    // Anything but an array leaves active_tags as its default empty array.
    if (parsed->contains("active_tags") && (*parsed)["active_tags"].is_array()) r.active_tags = (*parsed)["active_tags"];
    return r;
}

std::optional<json> get_risk_result(const std::string& case_id) {
    // The newer column is preferred; when it is empty or null, for example on a row written by an
    // older engine, the older zelvix_result column is read instead.
    auto text = guarded("Zelvix 結果の読み取り", [&] {
        json row = call("get_case", {{"case_id", case_id}});
        std::string t = text_of(row, "zelvix_result_json");
        return t.empty() ? text_of(row, "zelvix_result") : t;
    });
    // Only the read of the row is guarded; the parse below runs outside the guard and therefore
    // uses the non-throwing form.
    if (!text || text->empty() || *text == "{}") return std::nullopt;
    // With exceptions off, unreadable text yields a discarded value instead of throwing, so a
    // corrupt stored result reads as "no result".
    json parsed = json::parse(*text, nullptr, false);
    // Besides the literal "{}" text, an empty object written with spaces or line breaks is also
    // caught here after parsing.
    if (parsed.is_discarded() || (parsed.is_object() && parsed.empty())) return std::nullopt;
    return parsed;
}

std::optional<int> simulate_score(int score, const std::vector<std::string>& tag_keys,
                                  const std::vector<std::string>& check_ids,
                                  const std::map<std::string, int>& tag_points) {
    auto r = guarded("simulate_score",
                     [&] { return call("simulate_score", args_for_score(score, tag_keys, check_ids, tag_points)); });
    // The projected score must be a number; a missing key reads as null and gives no value.
    if (!r || !(*r)["projected_score"].is_number()) return std::nullopt;
    // A fractional answer is converted to int by cutting toward zero, so 41.7 becomes 41.
    return (*r)["projected_score"].get<int>();
}

std::optional<int> calculate_confirmed_score(int score, const std::vector<std::string>& tag_keys,
                                             const std::vector<std::string>& check_ids,
                                             const std::map<std::string, int>& tag_points) {
    auto r = guarded("calculate_confirmed_score", [&] {
        return call("calculate_confirmed_score", args_for_score(score, tag_keys, check_ids, tag_points));
    });
    // The same shape as simulate_score, reading "confirmed_score" instead.
    if (!r || !(*r)["confirmed_score"].is_number()) return std::nullopt;
    return (*r)["confirmed_score"].get<int>();
}

// ---- Improvement actions ----

std::optional<std::vector<ZelvixAction>> load_actions(const std::string& case_id) {
    // A malformed row throws inside action_from and the guard turns the whole list into no value,
    // rather than a partial list.
    return guarded("load_actions", [&] { return actions_from(call("load_actions", {{"case_id", case_id}})); });
}

std::optional<std::vector<std::string>> get_adopted_check_ids(const std::string& case_id) {
    return guarded("get_adopted_check_ids",
                   [&] { return strings_of(call("get_adopted_check_ids", {{"case_id", case_id}})); });
}

// Read by the audit analysis, whose engine failures are debug lines only.
std::optional<ActionSummary> get_action_summary(const std::string& case_id) {
    return guarded(
        "get_action_summary",
        [&] {
            json s = call("get_action_summary", {{"case_id", case_id}});
            // Counts missing from the answer read as 0, so a case with no actions summarises as
            // {0, 0}.
            return ActionSummary{s.value("legal_accepted", 0), s.value("sales_declared", 0)};
        },
        LogLevel::Debug);
}

namespace {
// Long lists are read whole and kept here: matching thousands of IDs in the
// engine costs more than reading the few records of cases not asked for.
constexpr size_t kReadAllAbove = 200;
// Example: 150 IDs are sent as a list, while 201 IDs become {"all": true}, and the engine then
// answers rows for every case, which callers must filter.
json case_list_args(const std::vector<std::string>& case_ids) {
    // The test is strictly greater, so exactly 200 IDs still go as a list.
    if (case_ids.size() > kReadAllAbove) return {{"all", true}};
    return {{"case_ids", case_ids}};
}
}  // namespace

std::optional<std::vector<ZelvixAction>> list_actions_for_cases(const std::vector<std::string>& case_ids) {
    return guarded(
        "list_actions_for_cases",
        [&] {
            // The filter is needed because the read-all form returns every case's rows; duplicate
            // IDs in the request collapse, so no row is added twice.
            std::set<std::string> wanted(case_ids.begin(), case_ids.end());
            std::vector<ZelvixAction> out;
            for (const auto& r : call("list_actions_for_cases", case_list_args(case_ids)))
                if (wanted.count(r.value("case_id", ""))) out.push_back(action_from(r));
            return out;
        },
        LogLevel::Debug);
}

std::optional<json> rich_card_model(const json& result, const std::string& case_id) {
    auto m = guarded("rich_card_model", [&] { return call("rich_card_model", {{"result", result}, {"case_id", case_id}}); });
    // The engine answers null when it cannot build a card, and that is read as no model.
    if (!m || m->is_null()) return std::nullopt;
    return m;
}

// The four stored fields of a check, named as the engine's action rows name them, so the engine
// can compare them with what it holds.
json CheckSeen::to_json() const {
    return {{"sales_status", sales_status}, {"sales_note", sales_note}, {"legal_status", legal_status}, {"legal_note", legal_note}};
}

Outcome<bool> declare_action(const std::string& case_id, const std::string& tag_key, const std::string& check_id,
                             const std::string& note, const std::string& actor, const std::optional<CheckSeen>& seen) {
    // The value is true whenever the engine accepts; a refusal, such as a stale `seen`, arrives as
    // EngineError and shows up only as the Outcome's error text.
    return outcome<bool>("改善チェックの申告", [&] {
        json args = {{"case_id", case_id}, {"tag_key", tag_key}, {"check_id", check_id},
                     {"note", note},       {"actor", actor},     {"now", now()}};
        // The engine compares against the stored check only when `seen` is given; without it the
        // declaration is applied whatever the check's current state.
        if (seen) args["seen"] = seen->to_json();
        call("declare_action", args);
        return true;
    });
}

Outcome<bool> review_action(const std::string& case_id, const std::string& check_id, const std::string& legal_status,
                            const std::string& note, const std::string& actor, const std::optional<CheckSeen>& seen) {
    return outcome<bool>("改善チェックの確認", [&] {
        json args = {{"case_id", case_id}, {"check_id", check_id}, {"legal_status", legal_status},
                     {"note", note},       {"actor", actor},       {"now", now()}};
        if (seen) args["seen"] = seen->to_json();
        call("review_action", args);
        return true;
    });
}

// ---- Case copy and records ----

bool receive_talvern_case_auto(const CaseCopy& c) {
    // The stored answers and result are sent as JSON text, not parsed, so the engine receives the
    // strings as CaseCopy holds them, "{}" by default.
    return guarded("receive_talvern_case_auto", [&] {
               call("receive_talvern_case_auto",
                    {{"case_id", c.case_id},
                     {"case_name", c.case_name},
                     {"contract_type", c.contract_type},
                     {"counterparty", c.counterparty},
                     {"department", c.department},
                     {"requester_name", c.requester_name},
                     {"is_sensitive", c.is_sensitive},
                     {"folder_path", c.folder_path},
                     {"notes", c.notes},
                     {"zelvix_answers_json", c.zelvix_answers_json},
                     {"zelvix_result_json", c.zelvix_result_json},
                     {"now", now()}});
               return true;
           }).value_or(false);
}

MirevoSession& MirevoSession::add(const std::string& type, const json& fields) {
    // Nothing reaches the engine here; records only queue until commit, so a session dropped or
    // closed without commit writes nothing.
    pending_.push_back({{"type", type}, {"fields", fields}});
    return *this;
}

std::vector<json> MirevoSession::commit() {
    // The queue is cleared before the call, so after a throwing commit the session is empty and a
    // second commit sends an empty batch.
    json records = pending_;
    pending_.clear();
    json r = call("commit_records", {{"records", records}, {"now", now()}});
    std::vector<json> out;
    // An answer without a "results" array gives an empty vector, which callers read as "no
    // per-record result".
    if (r.contains("results") && r["results"].is_array())
        for (const auto& x : r["results"]) out.push_back(x);
    return out;
}

std::optional<int> add_contract_file(const std::string& case_id, const std::string& file_name,
                                     const std::string& file_path, const std::string& role, const std::string& kind,
                                     const std::string& actor) {
    return guarded(
        "case_contract_files 連携",
        [&] {
            MirevoSession s;
            // No version number: the engine draws the next one under its write lock.
            s.add("CaseContractFile", {{"case_id", case_id},
                                       {"file_name", file_name},
                                       {"file_path", file_path},
                                       {"role", role},
                                       {"created_by_role", role},
                                       {"kind", kind},
                                       {"storage_status", file_path.empty() ? "logical_only" : "present"},
                                       {"uploaded_by", actor}});
            auto results = s.commit();
            // The version the engine drew comes back in the first result; with no result or no
            // version_no the function answers 0 rather than no value.
            int version = results.empty() ? 0 : results.front().value("version_no", 0);
            log_engine.info("[SYNC] case_contract_files inserted: case_id=%s v%d %s (%s/%s)", case_id.c_str(), version,
                            file_name.c_str(), role.c_str(), kind.c_str());
            return version;
        },
        LogLevel::Debug);
}

bool add_contract_files_on_create(const std::string& case_id, const std::vector<CreatedFile>& files,
                                  const std::string& actor) {
    // An empty list succeeds without contacting the engine, so it answers true even when the
    // engine is absent.
    if (files.empty()) return true;
    return guarded(
               "case_contract_files 連携（新規）",
               [&] {
                   MirevoSession s;
                   int n = 0;
                   for (const auto& f : files)
                       s.add("CaseContractFile", {{"case_id", case_id},
                                                  {"version_no", ++n},
                                                  {"file_name", f.file_name},
                                                  {"file_path", f.file_path},
                                                  {"role", "sales"},
                                                  {"kind", "incoming_draft"},
                                                  {"storage_status", "present"},
                                                  {"uploaded_by", actor},
                                                  {"created_by_role", "sales"}});
                   // The per-record results are ignored; a commit that does not throw counts as
                   // success.
                   s.commit();
                   log_engine.info("[SYNC] case_contract_files inserted (create): case_id=%s %d files", case_id.c_str(), n);
                   return true;
               },
               LogLevel::Debug)
        .value_or(false);
}

bool log_case_transition(const std::string& case_id, const std::string& from_status, const std::string& to_status,
                         const std::string& action, const std::string& actor, const std::string& reason) {
    return guarded(
               "case_transition_logs 連携",
               [&] {
                   MirevoSession s;
                   s.add("CaseTransitionLog", {{"case_id", case_id},
                                               {"from_status", from_status},
                                               {"to_status", to_status},
                                               {"action", action},
                                               {"actor_name", actor.empty() ? "system" : actor},
                                               {"reason", reason},
                                               {"source", "talvern_ui"}});
                   s.commit();
                   log_engine.info("[SYNC] case_transition_logs inserted: case_id=%s %s→%s (%s)", case_id.c_str(),
                                   from_status.c_str(), to_status.c_str(), action.c_str());
                   return true;
               },
               LogLevel::Debug)
        .value_or(false);
}

bool log_approval_decision(const std::string& case_id, const std::string& decision, const std::string& reason,
                           const std::string& user) {
    return guarded(
               "approval_decision_logs 連携",
               [&] {
                   MirevoSession s;
                   s.add("ApprovalDecisionLog", {{"case_id", case_id},
                                                 {"decision", decision},
                                                 {"reason", reason},
                                                 {"user", user.empty() ? "system" : user}});
                   s.commit();
                   log_engine.info("[SYNC] approval_decision_logs inserted: case_id=%s decision=%s", case_id.c_str(),
                                   decision.c_str());
                   return true;
               },
               LogLevel::Debug)
        .value_or(false);
}

// ---- Decision memos ----

DecisionMemo audit_reads::memo_from_json(const json& j) {
    DecisionMemo m;
    // The default is a 64-bit zero so that value() reads large IDs as int64 and not as int.
    m.id = j.value("id", std::int64_t{0});
    m.status = text_of(j, "status");
    m.version_no = j.value("version_no", 0);
    m.created_at = text_of(j, "created_at");
    // Both booleans and numbers are accepted as the flag: true and 1 read as stale, false and 0 as
    // not stale, and a text such as "1" or a missing key as not stale.
    m.is_stale = j.contains("is_stale") && ((j["is_stale"].is_boolean() && j["is_stale"].get<bool>()) ||
                                            (j["is_stale"].is_number() && j["is_stale"].get<double>() != 0));
    m.stale_reason = text_of(j, "stale_reason");
    m.preview_text = text_of(j, "preview_text");
    m.memo_json = text_of(j, "memo_json");
    return m;
}

std::optional<DecisionMemo> audit_reads::latest_memo(const std::string& case_id) {
    json j = call("get_latest_decision_memo", {{"case_id", case_id}});
    // A null or other non-mapping answer means the case has no memo; engine failures are not
    // caught here and reach the caller.
    if (!j.is_object()) return std::nullopt;
    return memo_from_json(j);
}

std::optional<DecisionMemo> get_latest_decision_memo(const std::string& case_id) {
    auto m = guarded("get_latest_decision_memo", [&] { return audit_reads::latest_memo(case_id); });
    // guarded wraps latest_memo's optional in another; a failure and a case without a memo both
    // end as no value.
    return m ? *m : std::nullopt;
}

std::optional<std::map<std::string, DecisionMemo>> get_latest_decision_memos(const std::vector<std::string>& case_ids) {
    return guarded("get_latest_decision_memos", [&] {
        std::map<std::string, DecisionMemo> out;
        json j = call("get_latest_decision_memos", {{"case_ids", case_ids}});
        // The answer is expected to map case IDs to memo mappings; a case without a memo is simply
        // absent. An array answer throws at key() and the guard turns the whole read into no
        // value.
        for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = audit_reads::memo_from_json(it.value());
        return out;
    });
}

bool mark_decision_memo_stale(const std::string& case_id, const std::string& reason) {
    return guarded(
               "mark_decision_memo_stale",
               [&] {
                   // Failures log at debug only and answer false, so marking a memo stale never
                   // interrupts the caller.
                   call("mark_decision_memo_stale", {{"case_id", case_id}, {"reason", reason}, {"now", now()}});
                   return true;
               },
               LogLevel::Debug)
        .value_or(false);
}

Outcome<GeneratedMemo> generate_decision_memo(const std::string& case_id, const std::string& author,
                                              const std::string& background, const std::string& contract_type_label) {
    return outcome<GeneratedMemo>("generate_decision_memo", [&] {
        json r = call("generate_decision_memo", {{"case_id", case_id},
                                                 {"author", author},
                                                 {"background", background},
                                                 {"contract_type_label", contract_type_label},
                                                 {"now", now()}});
        // Two kinds of failure: the engine can answer ok false with its own error text inside the
        // value, while a thrown failure leaves the value empty and fills the Outcome's error.
        return GeneratedMemo{r.value("ok", false), r.value("error", ""), r.value("id", std::int64_t{0}),
                             r.value("version_no", 0)};
    });
}

Outcome<bool> finalize_decision_memo(std::int64_t memo_id, const std::string& actor) {
    return outcome<bool>("finalize_decision_memo", [&] {
        // The Outcome holds false when the engine answers ok false or leaves ok out, and holds no
        // value only when the call throws.
        return call("finalize_decision_memo", {{"id", memo_id}, {"actor", actor}, {"now", now()}}).value("ok", false);
    });
}

Outcome<std::string> export_ringi_docx(std::int64_t memo_id) {
    return outcome<std::string>("export_ringi_docx",
                                [&] { return call("export_ringi_docx", {{"id", memo_id}}).value("path", ""); });
}

std::optional<json> dict_to_document(const json& memo_json) {
    return guarded("_dict_to_document", [&] { return call("_dict_to_document", {{"memo_json", memo_json}}); });
}

std::optional<std::string> render_ringi_preview(const json& document, const std::string& role) {
    auto r = guarded("render_ringi_preview",
                     [&] { return call("render_ringi_preview", {{"document", document}, {"role", role}}); });
    // Only a text answer is a preview; any other JSON type gives no value.
    if (!r || !r->is_string()) return std::nullopt;
    return r->get<std::string>();
}

// ---- Review and approval ----

std::optional<ReviewRecord> record_review_for_latest_version(const std::string& case_id, const std::string& actor,
                                                             const std::string& comment) {
    return guarded("record_review_for_latest_version", [&] {
        json r = call("record_review_for_latest_version",
                      {{"case_id", case_id}, {"actor", actor}, {"comment", comment}, {"now", now()}});
        // A refusal by the engine comes back as ok false with a reason, not as a throw, and is
        // still a value here.
        return ReviewRecord{r.value("ok", false), r.value("reason", ""), r.value("file_name", ""),
                            r.value("version_no", 0), r.value("review_log_id", std::int64_t{0})};
    });
}

Outcome<ApprovalValidation> validate_ready_for_approval(const std::string& case_id, const std::string& folder_path) {
    return outcome<ApprovalValidation>("validate_ready_for_approval", [&] {
        json r = call("validate_ready_for_approval", {{"case_id", case_id}, {"folder_path", folder_path}});
        // Missing lists read as empty, and non-text entries are dropped, so ok true with no errors
        // or warnings is the clean result.
        return ApprovalValidation{r.value("ok", false), strings_of(r.value("errors", json::array())),
                                  strings_of(r.value("warnings", json::array()))};
    });
}

// ---- Reads of the audit analysis ----

namespace {
// Past the end of the row or a non-text cell reads as "", so short rows from the engine do not
// throw here.
std::string text_at(const json& row, size_t i) {
    return i < row.size() && row[i].is_string() ? row[i].get<std::string>() : std::string();
}
ApprovalDecision decision_from(const json& j) {
    // Missing or non-text fields read as "", so a sparse decision row still yields a complete
    // record.
    return {text_of(j, "decision"), text_of(j, "reason"),           text_of(j, "reason_category"),
            text_of(j, "user"),     text_of(j, "target_file_name"), text_of(j, "timestamp")};
}
}  // namespace

std::optional<ReviewLog> audit_reads::first_review_log(const std::string& case_id) {
    json j = call("get_first_review_log", {{"case_id", case_id}});
    if (!j.is_object()) return std::nullopt;
    ReviewLog r{text_of(j, "reviewed_at"), text_of(j, "actor_name"), std::nullopt};
    // Only an integer sets the version; a null, a text or a fractional number leaves version_no
    // empty.
    if (j.contains("review_target_version_no") && j["review_target_version_no"].is_number_integer())
        r.version_no = j["review_target_version_no"].get<int>();
    return r;
}

std::vector<ApprovalDecision> audit_reads::approval_decisions(const std::string& case_id) {
    std::vector<ApprovalDecision> out;
    // Decisions keep the order the engine answers in; a null answer gives an empty list.
    for (const auto& d : call("list_approval_decisions", {{"case_id", case_id}})) out.push_back(decision_from(d));
    return out;
}

bool audit_reads::has_diff_record(const std::string& case_id) {
    // Any answer other than a JSON boolean throws, like every audit read.
    return call("has_diff_record", {{"case_id", case_id}}).get<bool>();
}

std::map<std::string, CaseAuditData> audit_reads::bulk(const std::vector<std::string>& case_ids, bool light,
                                                      const std::vector<AuditPart>& parts) {
    // Large requests switch to read-all here too, which is why rows are filtered through slot
    // below.
    json args = case_list_args(case_ids);
    if (light) args["light"] = true;
    // An empty parts list means every part, so the same test serves both the request and the
    // reading of the answer.
    auto wanted = [&](AuditPart p) { return parts.empty() || std::find(parts.begin(), parts.end(), p) != parts.end(); };
    if (!parts.empty()) {
        json names = json::array();
        // Names are sent in this fixed order, not the caller's: parts {Diffs, Reviews} send
        // ["reviews", "diffs"].
        for (auto [part, name] : {std::pair{AuditPart::Reviews, "reviews"}, {AuditPart::Memos, "memos"},
                                  {AuditPart::Decisions, "decisions"}, {AuditPart::Diffs, "diffs"}})
            if (wanted(part)) names.push_back(name);
        args["parts"] = names;
    }
    json j = call("audit_bulk", args);
    std::map<std::string, CaseAuditData> out;
    // Every requested case gets an entry up front, so a case with no rows still appears with empty
    // fields; repeated IDs keep one entry.
    for (const auto& id : case_ids) out.try_emplace(id);
    // Rows of cases not asked for are skipped.
    auto slot = [&](const json& row) -> CaseAuditData* {
        // Column 0 of every row is the case ID; rows for cases outside the map, from a read-all
        // answer, give null and are dropped.
        auto it = out.find(text_at(row, 0));
        return it == out.end() ? nullptr : &it->second;
    };
    // Rows are arrays in a fixed column order (see the engine's audit_bulk).
    if (wanted(AuditPart::Reviews))
        for (const auto& r : j.at("reviews")) {
            // Review columns: 1 the time, 2 the actor, 3 the optional target version.
            ReviewLog log{text_at(r, 1), text_at(r, 2), std::nullopt};
            if (r.size() > 3 && r[3].is_number_integer()) log.version_no = r[3].get<int>();
            // When several rows name one case, each overwrites the last, so the row read last is
            // the one kept.
            if (auto* d = slot(r)) d->first_review = std::move(log);
        }
    if (wanted(AuditPart::Memos))
        for (const auto& r : j.at("memos")) {
            DecisionMemo m;
            // Memo cells go through at() and typed get, so unlike memo_from_json a short row, a
            // null cell or a numeric staleness flag throws here; the memo's preview and JSON texts
            // are not read in bulk.
            m.id = r.at(1).get<std::int64_t>();
            m.status = text_at(r, 2);
            m.version_no = r.at(3).get<int>();
            m.created_at = text_at(r, 4);
            m.is_stale = r.at(5).get<bool>();
            m.stale_reason = text_at(r, 6);
            if (auto* d = slot(r)) d->latest_memo = std::move(m);
        }
    if (wanted(AuditPart::Decisions))
        for (const auto& r : j.at("decisions"))
            if (auto* d = slot(r))
                d->decisions.push_back(
                    {text_at(r, 1), text_at(r, 2), text_at(r, 3), text_at(r, 4), text_at(r, 5), text_at(r, 6)});
    if (wanted(AuditPart::Diffs))
        for (const auto& id : j.at("diffs"))
            if (auto it = out.find(id.get<std::string>()); it != out.end()) it->second.diff_exists = true;
    return out;
}

}  // namespace talvern::mirevo
