#include "core/audit_service.h"

#include "core/clock.h"
#include "core/db.h"
#include "core/log.h"
#include "core/mirevo_engine.h"
#include "core/repository.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

namespace talvern {

namespace {
const Logger log_audit("audit_service");
using json = nlohmann::json;

// What the analysis of one case reads from the case tables. A read that
// failed leaves its flag false and ends part A there.
struct CaseTables {
    bool history_read = false;
    std::vector<StatusEntry> history;
    bool case_read = false;
    std::optional<Request> request;
    bool files_read = false;
    std::vector<FileRecord> files;
};

// What it reads from the engine, in the order of part B; the first read
// that failed ends part B there. The difference check is guarded alone.
struct EngineData {
    bool review_read = false;
    std::optional<json> first_review;
    bool memo_read = false;
    std::optional<mirevo::DecisionMemo> memo;
    bool decisions_read = false;
    std::vector<json> decisions;
    std::optional<bool> diff_exists;
};

std::string fmt_time(const std::optional<DateTime>& t) {
    if (!t) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t->date.year, t->date.month, t->date.day, t->hour,
                  t->minute);
    return buf;
}
std::string fmt_text(const std::string& t) { return t.substr(0, std::min<size_t>(16, t.size())); }
std::string json_text(const json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

bool is_legal_status(const std::string& s) {
    return s == Status::IN_REVIEW || s == Status::LEGAL_MANAGER_REVIEW || s == Status::READY_FOR_APPROVAL;
}

// ---- the analysis of one case from what was read ----

AuditResult analyse(const CaseTables& a, const EngineData& b, const DateTime& now) {
    AuditResult r;
    std::vector<std::string> flags;
    bool legal_touched = false, legal_file = false;

    // Part A.
    if (a.history_read) {
        std::vector<const StatusEntry*> exceptions, returns;
        for (const auto& h : a.history) {
            bool exc = is_exception_transition(h.old_status, h.new_status);
            std::string ts = fmt_time(h.changed_at);
            r.transition_logs.push_back({h.changed_at ? h.changed_at->format_seconds() : std::string(), h.changed_by,
                                         h.old_status.value_or(""), h.new_status, h.comment, exc});
            r.timeline.push_back({ts, transition_event_name(h.old_status, h.new_status) + (exc ? "【例外遷移】" : ""),
                                  h.changed_by, h.comment, ""});
            if (is_legal_status(h.new_status)) legal_touched = true;
            if (exc) exceptions.push_back(&h);
            std::string old = h.old_status.value_or("");
            if ((old == Status::READY_FOR_APPROVAL || old == Status::LEGAL_MANAGER_REVIEW) &&
                (h.new_status == Status::REQUESTER_WAITING || h.new_status == Status::IN_REVIEW))
                returns.push_back(&h);
        }
        if (!exceptions.empty()) flags.push_back(FLAG_EXCEPTION_TRANS);
        for (const auto* h : exceptions)
            r.warnings.push_back({FLAG_EXCEPTION_TRANS,
                                  "許容遷移表にない遷移: " + Status::label(h->old_status.value_or("")) + " → " +
                                      Status::label(h->new_status),
                                  fmt_time(h->changed_at), "", false, false, h->changed_by, h->comment});
        if (!returns.empty()) flags.push_back(FLAG_RETURNED);
        for (const auto* h : returns)
            r.warnings.push_back({FLAG_RETURNED,
                                  "差戻し: " + Status::label(h->old_status.value_or("")) + " → " + Status::label(h->new_status),
                                  fmt_time(h->changed_at), "", false, false, h->changed_by, h->comment});

        if (a.case_read && a.request && a.request->bottleneck_start) {
            long long secs = now.to_epoch_seconds() - a.request->bottleneck_start->to_epoch_seconds();
            long long days = secs >= 0 ? secs / 86400 : -1;
            if (days >= 3) {
                flags.push_back(FLAG_LONG_STAY);
                r.warnings.push_back({FLAG_LONG_STAY, "ボトルネック状態が " + std::to_string(days) + " 日間継続中",
                                      fmt_time(a.request->bottleneck_start), "", false, false, "", ""});
            }
        }
        if (a.case_read) {
            if (a.files_read) {
                for (const auto& f : a.files) {
                    r.file_logs.push_back({f.version, f.kind, f.original_name, f.area, fmt_time(f.uploaded_at), f.uploaded_by});
                    r.timeline.push_back({fmt_time(f.uploaded_at), "ファイル登録(" + file_kind_name(f.kind) + ")",
                                          f.uploaded_by, f.original_name, "v" + std::to_string(f.version)});
                    if (f.kind == "legal_revision" || f.kind == "legal_redline") legal_file = true;
                }
                r.checklist.has_contract_file = a.files.empty() ? Tri::No : Tri::Yes;
            }
        }
    }

    // Part B.
    bool b_failed = true;
    do {
        if (!b.review_read) break;
        if (b.first_review) {
            const json& rv = *b.first_review;
            r.checklist.review_level = "formal";
            std::string version;
            if (rv.contains("review_target_version_no") && rv["review_target_version_no"].is_number_integer())
                version = "v" + std::to_string(rv["review_target_version_no"].get<long long>());
            r.timeline.push_back({fmt_text(json_text(rv, "reviewed_at")), "法務レビュー（正式記録）",
                                  json_text(rv, "actor_name"), "", version});
        } else {
            r.checklist.review_level = (legal_touched || legal_file) ? "substantive" : "none";
        }

        if (!b.memo_read) break;
        std::string now_text = fmt_time(now);
        if (!b.memo) {
            r.checklist.has_decision_memo = Tri::No;
            flags.push_back(FLAG_MEMO_MISSING);
            r.warnings.push_back({FLAG_MEMO_MISSING, "決裁資料が作成されていません", now_text, "", false, false, "", ""});
        } else {
            r.checklist.has_decision_memo = Tri::Yes;
            r.checklist.memo_not_stale = b.memo->is_stale ? Tri::No : Tri::Yes;
            if (b.memo->is_stale) {
                flags.push_back(FLAG_MEMO_STALE);
                r.warnings.push_back(
                    {FLAG_MEMO_STALE, "決裁資料がstale: " + b.memo->stale_reason, now_text, "", false, false, "", ""});
            }
        }

        if (!b.decisions_read) break;
        for (const auto& d : b.decisions) {
            std::string ts = fmt_text(json_text(d, "timestamp"));
            std::string label = decision_label(json_text(d, "decision"));
            r.approval_logs.push_back({ts, label, json_text(d, "reason_category"), json_text(d, "reason"),
                                       json_text(d, "user"), json_text(d, "target_file_name")});
            r.timeline.push_back({ts, "決裁判断(" + label + ")", json_text(d, "user"), json_text(d, "reason"), ""});
        }
        if (!b.decisions.empty()) {
            const json& last = b.decisions.back();
            std::string code = json_text(last, "decision");
            r.decision_result = decision_label(code);
            r.checklist.has_approval = (code == "approved" || code == "conditional") ? Tri::Yes : Tri::No;
            if (code == "conditional") {
                std::string reason = json_text(last, "reason");
                flags.push_back(FLAG_CONDITIONAL);
                r.warnings.push_back({FLAG_CONDITIONAL, "条件付承認: " + (reason.empty() ? std::string("(条件不明)") : reason),
                                      fmt_text(json_text(last, "timestamp")), "", false, false, json_text(last, "user"), ""});
            }
        }

        if (b.diff_exists) {
            r.checklist.has_diff_check = *b.diff_exists ? Tri::Yes : Tri::No;
            if (!*b.diff_exists && r.checklist.has_contract_file == Tri::Yes && r.file_logs.size() >= 2) {
                flags.push_back(FLAG_DIFF_UNCHECKED);
                r.warnings.push_back({FLAG_DIFF_UNCHECKED, "複数版ファイルがあるが差分確認記録なし", "", "", false, false, "", ""});
            }
        }

        std::string status = a.request ? a.request->status : std::string();
        if (status == Status::READY_FOR_APPROVAL || status == Status::COMPLETED) {
            std::vector<std::string> open;
            if (!b.memo) open.push_back("決裁資料未作成");
            if (b.memo && b.memo->is_stale) open.push_back("決裁資料stale");
            if (!open.empty()) {
                std::string at = now_text;
                for (const auto& h : a.history)
                    if (h.new_status == Status::READY_FOR_APPROVAL) at = fmt_time(h.changed_at);
                std::string joined;
                for (const auto& o : open) joined += (joined.empty() ? "" : ", ") + o;
                flags.push_back(FLAG_WARNING_PROCEED);
                r.warnings.push_back({FLAG_WARNING_PROCEED, "warning残置のまま承認フローへ進行（" + joined + "）", at, "",
                                      false, true, "", ""});
                for (auto& w : r.warnings)
                    if (w.category == FLAG_MEMO_MISSING || w.category == FLAG_MEMO_STALE) w.proceeded = true;
            }
        }
        b_failed = false;
    } while (false);

    if (b_failed && !r.checklist.review_level && (legal_touched || legal_file)) r.checklist.review_level = "substantive";

    r.flags = sort_flags(flags);
    std::stable_sort(r.timeline.begin(), r.timeline.end(),
                     [](const AuditTimelineEvent& x, const AuditTimelineEvent& y) { return x.timestamp < y.timestamp; });
    return r;
}

// ---- reads for one case ----

CaseTables read_case_tables(const AppConfig& cfg, const std::string& id) {
    CaseTables t;
    try {
        t.history = StatusRepo::list_by_request(cfg, id);
        t.history_read = true;
        t.request = RequestRepo::get_by_request_id(cfg, id);
        t.case_read = true;
    } catch (const std::exception& e) {
        log_audit.debug("監査: 案件DBの読み取りを中断 request_id=%s: %s", id.c_str(), e.what());
        return t;
    }
    try {
        t.files = FileRepo::list_by_request(cfg, id);
        t.files_read = true;
    } catch (const std::exception& e) {
        log_audit.debug("監査: ファイルの読み取りに失敗 request_id=%s: %s", id.c_str(), e.what());
    }
    return t;
}

EngineData read_engine(const std::string& id) {
    EngineData e;
    try {
        e.first_review = mirevo::audit_reads::first_review_log(id);
        e.review_read = true;
        e.memo = mirevo::audit_reads::latest_memo(id);
        e.memo_read = true;
        e.decisions = mirevo::audit_reads::approval_decisions(id);
        e.decisions_read = true;
    } catch (const std::exception& ex) {
        log_audit.debug("監査: Mirevo の読み取りを中断 request_id=%s: %s", id.c_str(), ex.what());
        return e;
    }
    try {
        e.diff_exists = mirevo::audit_reads::has_diff_record(id);
    } catch (const std::exception& ex) {
        log_audit.debug("監査: 差分確認記録の読み取りに失敗 request_id=%s: %s", id.c_str(), ex.what());
    }
    return e;
}

// ---- reads for all cases at once ----

struct AllTables {
    std::vector<Request> cases;
    bool history_read = false;
    std::unordered_map<std::string, std::vector<StatusEntry>> history;
    bool files_read = false;
    std::unordered_map<std::string, std::vector<FileRecord>> files;
};

// The same rows the per-case reads give, read in one pass per table and
// grouped by case; the order within a case matches the repository's.
AllTables read_all_tables(const AppConfig& cfg) {
    AllTables all;
    all.cases = RequestRepo::list_all(cfg, true);
    try {
        readonly(cfg, [&](Connection& c) {
            Statement st = c.prepare("SELECT * FROM status_history ORDER BY changed_at, id");
            while (st.step()) {
                StatusEntry e;
                e.id = st.int_or("id", 0);
                e.request_id = st.text_or("request_id");
                std::string old = st.text_or("old_status");
                if (!old.empty()) e.old_status = old;
                e.new_status = st.text_or("new_status");
                e.changed_by = st.text_or("changed_by");
                e.comment = st.text_or("comment");
                if (auto t = st.opt_text("changed_at")) e.changed_at = DateTime::parse(*t);
                all.history[e.request_id].push_back(std::move(e));
            }
        });
        all.history_read = true;
        readonly(cfg, [&](Connection& c) {
            Statement st = c.prepare("SELECT * FROM files");
            while (st.step()) {
                FileRecord f;
                f.id = st.int_or("id", 0);
                f.request_id = st.text_or("request_id");
                f.original_name = st.text_or("original_name");
                f.area = st.text_or("area", f.area);
                f.kind = st.text_or("kind", FileKind::ORIGINAL);
                f.version = static_cast<int>(st.int_or("version", 1));
                f.uploaded_by = st.text_or("uploaded_by");
                if (auto t = st.opt_text("uploaded_at")) f.uploaded_at = DateTime::parse(*t);
                all.files[f.request_id].push_back(std::move(f));
            }
        });
        for (auto& [id, list] : all.files)
            std::stable_sort(list.begin(), list.end(), [](const FileRecord& a, const FileRecord& b) {
                return std::tie(a.kind, a.version, a.uploaded_at, a.id) < std::tie(b.kind, b.version, b.uploaded_at, b.id);
            });
        all.files_read = true;
    } catch (const std::exception& e) {
        log_audit.debug("監査: 案件DBの一括読み取りを中断: %s", e.what());
    }
    return all;
}

CaseTables tables_of(const AllTables& all, const Request& req) {
    CaseTables t;
    if (!all.history_read) return t;  // as a per-case read that failed at its first query
    t.history_read = true;
    if (auto it = all.history.find(req.request_id); it != all.history.end()) t.history = it->second;
    t.case_read = true;
    t.request = req;
    t.files_read = all.files_read;
    if (auto it = all.files.find(req.request_id); it != all.files.end()) t.files = it->second;
    return t;
}

std::vector<std::string> ids_of(const std::vector<Request>& cases) {
    std::vector<std::string> ids;
    ids.reserve(cases.size());
    for (const auto& c : cases) ids.push_back(c.request_id);
    return ids;
}

// The engine's share for all cases in one read; empty when it cannot be read.
std::unordered_map<std::string, EngineData> read_engine_all(const std::vector<std::string>& ids) {
    std::unordered_map<std::string, EngineData> out;
    json bulk;
    try {
        bulk = mirevo::audit_reads::bulk(ids);
    } catch (const std::exception& e) {
        log_audit.debug("監査: Mirevo の一括読み取りに失敗: %s", e.what());
        return out;
    }
    for (auto it = bulk.begin(); it != bulk.end(); ++it) {
        const json& v = it.value();
        EngineData e;
        e.review_read = e.memo_read = e.decisions_read = true;
        if (v["first_review"].is_object()) e.first_review = v["first_review"];
        if (v["latest_memo"].is_object()) e.memo = mirevo::audit_reads::memo_from_json(v["latest_memo"]);
        for (const auto& d : v["decisions"]) e.decisions.push_back(d);
        e.diff_exists = v["diff_exists"].get<bool>();
        out.emplace(it.key(), std::move(e));
    }
    return out;
}

// Improvement-action state of every listed case from one read.
std::unordered_map<std::string, std::string> action_statuses(const std::vector<std::string>& ids) {
    std::unordered_map<std::string, std::string> out;
    for (const auto& id : ids) out[id] = "none";
    auto actions = mirevo::list_actions_for_cases(ids);
    if (!actions) return out;
    for (const auto& a : *actions) {
        auto it = out.find(a.case_id);
        if (it == out.end()) continue;
        if (a.legal_status == "accepted")
            it->second = "legal_confirmed";
        else if (a.sales_status == "done_declared" && it->second == "none")
            it->second = "sales_declared";
    }
    return out;
}

std::string date_only(const std::optional<DateTime>& t) { return t ? t->date.iso() : std::string(); }
}  // namespace

// ---- flags ----

const std::map<std::string, int>& FLAG_SEVERITY() {
    static const std::map<std::string, int> m = {
        {FLAG_WARNING_PROCEED, 10}, {FLAG_EXCEPTION_TRANS, 20}, {FLAG_RETURNED, 30},
        {FLAG_CONDITIONAL, 40},     {FLAG_MEMO_STALE, 50},      {FLAG_POST_APPROVAL_UPD, 60},
        {FLAG_DIFF_UNCHECKED, 70},  {FLAG_MEMO_MISSING, 80},    {FLAG_LONG_STAY, 90},
    };
    return m;
}

int flag_severity(const std::string& flag) {
    auto it = FLAG_SEVERITY().find(flag);
    return it == FLAG_SEVERITY().end() ? 999 : it->second;
}

bool is_severe_flag(const std::string& flag) { return flag_severity(flag) <= 30; }

std::vector<std::string> sort_flags(const std::vector<std::string>& flags) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& f : flags)
        if (seen.insert(f).second) out.push_back(f);
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return flag_severity(a) < flag_severity(b); });
    return out;
}

// ---- rules ----

bool is_exception_transition(const std::optional<std::string>& from, const std::string& to) {
    if (!from || from->empty()) return false;
    if (is_transition_allowed(*from, to)) return false;
    // The legal manager may always route to approval or back to the requester.
    if ((to == Status::READY_FOR_APPROVAL || to == Status::REQUESTER_WAITING) && *from != Status::COMPLETED) return false;
    return true;
}

std::string transition_event_name(const std::optional<std::string>& from, const std::string& to) {
    if (!from || from->empty()) return "受付";
    static const std::map<std::string, std::string> names = {
        {Status::IN_REVIEW, "レビュー開始"},   {Status::LEGAL_MANAGER_REVIEW, "責任者レビュー"},
        {Status::READY_FOR_APPROVAL, "決裁依頼"}, {Status::COMPLETED, "完了"},
        {Status::REQUESTER_WAITING, "営業差戻し"}, {Status::LEGAL_QUESTION, "法務確認中"},
    };
    auto it = names.find(to);
    return it != names.end() ? it->second : *from + "→" + to;
}

std::string file_kind_name(const std::string& kind) {
    static const std::map<std::string, std::string> names = {
        {"original", "原本"}, {"legal_revision", "法務修正"}, {"counterparty", "相手方再提示"}, {"formatted", "整形"}};
    auto it = names.find(kind);
    return it != names.end() ? it->second : kind;
}

std::string decision_label(const std::string& code) {
    static const std::map<std::string, std::string> labels = {
        {"approved", "承認可"}, {"conditional", "条件付き承認"}, {"rejected", "差戻し"}, {"pending", "保留"}};
    auto it = labels.find(code);
    return it != labels.end() ? it->second : code;
}

// ---- operations ----

AuditResult compute_audit_for_case(const AppConfig& cfg, const std::string& request_id) {
    CaseTables a = read_case_tables(cfg, request_id);
    EngineData b = read_engine(request_id);
    return analyse(a, b, clock::now());
}

std::vector<AuditCaseInfo> list_audit_cases(const AppConfig& cfg) {
    AllTables all = read_all_tables(cfg);
    std::vector<std::string> ids = ids_of(all.cases);
    auto engine = read_engine_all(ids);
    auto actions = action_statuses(ids);
    DateTime now = clock::now();
    std::vector<AuditCaseInfo> out;
    out.reserve(all.cases.size());
    static const EngineData no_engine;
    for (const auto& req : all.cases) {
        AuditCaseInfo info;
        info.request = req;
        info.last_updated = date_only(req.updated_at);
        info.contract_type_label = cfg.contract_type_label(req.contract_type);
        try {
            auto it = engine.find(req.request_id);
            AuditResult r = analyse(tables_of(all, req), it != engine.end() ? it->second : no_engine, now);
            info.decision_result = r.decision_result;
            info.flags = r.flags;
            info.warning_count = static_cast<int>(r.warnings.size());
            info.has_exception = std::any_of(r.flags.begin(), r.flags.end(), is_severe_flag);
            info.audit_status = info.has_exception ? "例外あり" : (info.warning_count > 0 ? "warningあり" : "正常");
        } catch (const std::exception& e) {
            log_audit.debug("監査: 算出失敗 request_id=%s: %s", req.request_id.c_str(), e.what());
            info.audit_status = "算出不可";
        }
        info.action_status = actions[req.request_id];
        out.push_back(std::move(info));
    }
    return out;
}

std::map<std::string, int> compute_audit_summary_counts(const AppConfig& cfg) {
    std::map<std::string, int> c;
    for (const char* k : {"total", "warning", "exception", "conditional", "stale", "long_stay", "completed", "active",
                          "legal_unconfirmed"})
        c[k] = 0;
    std::vector<Request> cases;
    std::set<std::string> returned;
    try {
        cases = RequestRepo::list_all(cfg, true);
        c["total"] = static_cast<int>(cases.size());
        DateTime limit = clock::now().add_seconds(-3LL * 86400);
        for (const auto& r : cases) {
            if (r.status == Status::COMPLETED)
                ++c["completed"];
            else
                ++c["active"];
            if (is_bottleneck_status(r.status) && r.bottleneck_start && *r.bottleneck_start < limit) ++c["long_stay"];
        }
        readonly(cfg, [&](Connection& conn) {
            Statement st = conn.prepare(
                "SELECT DISTINCT request_id FROM status_history WHERE old_status = ? AND new_status = ?");
            st.bind_all(Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
            while (st.step()) returned.insert(st.get_text(0));
        });
    } catch (const std::exception& e) {
        log_audit.debug("監査集計: 案件DBの読み取りを中断: %s", e.what());
        return c;
    }
    std::vector<std::string> ids = ids_of(cases);
    auto engine = read_engine_all(ids);
    if (!engine.empty()) {
        for (const auto& r : cases) {
            const EngineData& e = engine[r.request_id];
            if (std::any_of(e.decisions.begin(), e.decisions.end(),
                            [](const json& d) { return json_text(d, "decision") == "conditional"; }))
                ++c["conditional"];
            bool stale = e.memo && e.memo->is_stale;
            bool missing_late = !e.memo && (r.status == Status::READY_FOR_APPROVAL || r.status == Status::COMPLETED);
            if (stale) ++c["stale"];
            if (stale || missing_late) ++c["warning"];
            if (returned.count(r.request_id) || missing_late) ++c["exception"];
        }
    } else {
        for (const auto& r : cases)
            if (returned.count(r.request_id)) ++c["exception"];
    }
    for (const auto& [id, status] : action_statuses(ids))
        if (status == "sales_declared") ++c["legal_unconfirmed"];
    return c;
}

std::map<std::string, std::vector<CrossTabRow>> compute_cross_tabs(const std::vector<AuditCaseInfo>& cases) {
    std::map<std::string, std::vector<CrossTabRow>> out;
    std::map<std::string, std::unordered_map<std::string, size_t>> index;  // table → key → row
    auto key_or_unset = [](const std::string& k) { return k.empty() ? std::string("(未設定)") : k; };
    for (const auto& info : cases) {
        const Request& r = info.request;
        auto has_flag = [&](const std::string& f) {
            return std::find(info.flags.begin(), info.flags.end(), f) != info.flags.end();
        };
        std::string type = info.contract_type_label.empty() ? r.contract_type : info.contract_type_label;
        for (const auto& [table, key] : {std::pair<std::string, std::string>{"dept", key_or_unset(r.requester_dept)},
                                         {"contract_type", key_or_unset(type)},
                                         {"requester", key_or_unset(r.requester_name)}}) {
            auto& rows = out[table];
            auto [pos, added] = index[table].try_emplace(key, rows.size());
            if (added) rows.push_back(CrossTabRow{key});
            CrossTabRow& row = rows[pos->second];
            row.total += 1;
            if (info.warning_count > 0) row.warning += 1;
            if (info.has_exception) row.exception += 1;
            if (has_flag(FLAG_CONDITIONAL)) row.conditional += 1;
            if (has_flag(FLAG_LONG_STAY)) row.long_stay += 1;
            if (r.status == Status::COMPLETED) row.completed += 1;
        }
    }
    for (const char* t : {"dept", "contract_type", "requester"}) {
        auto& rows = out[t];  // present even when there are no cases
        std::stable_sort(rows.begin(), rows.end(), [](const CrossTabRow& a, const CrossTabRow& b) { return a.total > b.total; });
    }
    return out;
}

std::string get_action_status_for_case(const std::string& request_id) {
    auto s = mirevo::get_action_summary(request_id);
    if (!s) return "none";
    if (s->legal_accepted > 0) return "legal_confirmed";
    if (s->sales_declared > 0) return "sales_declared";
    return "none";
}

}  // namespace talvern
