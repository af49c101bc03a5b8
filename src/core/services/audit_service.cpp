#include "core/services/audit_service.h"

#include "core/foundation/clock.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"
#include "core/cases/repository.h"

#include <algorithm>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace talvern {

namespace {
const Logger log_audit("audit_service");

// What the analysis of one case reads from the case tables. A read that
// failed leaves its flag false and ends part A there.
struct CaseTables {
    bool history_read = false;
    std::vector<StatusEntry> history;
    bool case_read = false;
    std::optional<Request> owned;      // the per-case read keeps its row here
    const Request* borrowed = nullptr;  // the list lends its row
    const Request* request() const { return owned ? &*owned : borrowed; }
    bool files_read = false;
    std::vector<FileRecord> files;
    std::vector<std::string> unread;  // AUDIT_PART_* whose read failed
};

// What it reads from the engine: each part on its own, so that one that
// cannot be read leaves unknown only what it feeds. Parts not read because
// the engine is absent are not "unread".
struct EngineData {
    bool review_read = false;
    std::optional<mirevo::ReviewLog> first_review;
    bool memo_read = false;
    std::optional<mirevo::DecisionMemo> memo;
    bool decisions_read = false;
    std::vector<mirevo::ApprovalDecision> decisions;
    std::optional<bool> diff_exists;
    std::vector<std::string> unread;
};

std::string fmt_time(const std::optional<DateTime>& t) {
    if (!t) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t->date.year, t->date.month, t->date.day, t->hour,
                  t->minute);
    return buf;
}
// A stored time as the row holds it (YYYY-MM-DD HH:MM:SS), or empty.
std::string raw_time(const std::optional<DateTime>& t) { return t ? t->format_seconds() : std::string(); }
std::string fmt_text(const std::string& t) { return t.substr(0, std::min<size_t>(16, t.size())); }

bool is_legal_status(const std::string& s) {
    return s == Status::IN_REVIEW || s == Status::LEGAL_MANAGER_REVIEW || s == Status::READY_FOR_APPROVAL;
}

// The raised flags without duplicates, by ascending severity; the texts are
// copied once, at the end.
std::vector<std::string> sorted_flags(std::vector<const std::string*> raised) {
    std::stable_sort(raised.begin(), raised.end(),
                     [](const std::string* a, const std::string* b) { return flag_severity(*a) < flag_severity(*b); });
    raised.erase(std::unique(raised.begin(), raised.end()), raised.end());
    std::vector<std::string> out;
    out.reserve(raised.size());
    for (const std::string* f : raised) out.push_back(*f);
    return out;
}

// ---- the analysis of one case from what was read ----

// `full`: also the timeline and the histories; the list needs only the
// checklist, warnings, flags and decision, which do not depend on them.
AuditResult analyse(const CaseTables& a, const EngineData& b, const DateTime& now, bool full = true) {
    AuditResult r;
    std::vector<const std::string*> flags;  // the FLAG_* constants raised
    bool legal_touched = false, legal_file = false;
    // A warning of the category; its texts and times (`describe`) only for the
    // full picture: the list shows how many there are, not what they say.
    auto warn = [&](const std::string& category, auto&& describe) {
        AuditWarning w;
        w.category = category;
        if (full) describe(w);
        r.warnings.push_back(std::move(w));
    };

    // Part A.
    if (a.history_read) {
        std::vector<const StatusEntry*> exceptions, returns;
        for (const auto& h : a.history) {
            bool exc = is_exception_transition(h.old_status, h.new_status);
            if (full) {
                r.transition_logs.push_back(
                    {raw_time(h.changed_at), h.changed_by, h.old_status.value_or(""), h.new_status, h.comment, exc});
                r.timeline.push_back({fmt_time(h.changed_at),
                                      transition_event_name(h.old_status, h.new_status) + (exc ? "【例外遷移】" : ""),
                                      h.changed_by, h.comment, ""});
            }
            if (is_legal_status(h.new_status)) legal_touched = true;
            if (exc) exceptions.push_back(&h);
            std::string old = h.old_status.value_or("");
            if ((old == Status::READY_FOR_APPROVAL || old == Status::LEGAL_MANAGER_REVIEW) &&
                (h.new_status == Status::REQUESTER_WAITING || h.new_status == Status::IN_REVIEW))
                returns.push_back(&h);
        }
        if (!exceptions.empty()) flags.push_back(&FLAG_EXCEPTION_TRANS);
        for (const auto* h : exceptions)
            warn(FLAG_EXCEPTION_TRANS, [&](AuditWarning& w) {
                w.description = "許容遷移表にない遷移: " + Status::label(h->old_status.value_or("")) + " → " +
                                Status::label(h->new_status);
                w.detected_at = fmt_time(h->changed_at);
                w.actor = h->changed_by;
                w.comment = h->comment;
            });
        if (!returns.empty()) flags.push_back(&FLAG_RETURNED);
        for (const auto* h : returns)
            warn(FLAG_RETURNED, [&](AuditWarning& w) {
                w.description = "差戻し: " + Status::label(h->old_status.value_or("")) + " → " + Status::label(h->new_status);
                w.detected_at = fmt_time(h->changed_at);
                w.actor = h->changed_by;
                w.comment = h->comment;
            });

        const Request* req = a.request();
        if (a.case_read && req && req->bottleneck_start) {
            long long secs = now.to_epoch_seconds() - req->bottleneck_start->to_epoch_seconds();
            long long days = secs >= 0 ? secs / 86400 : -1;
            if (days >= 3) {
                flags.push_back(&FLAG_LONG_STAY);
                warn(FLAG_LONG_STAY, [&](AuditWarning& w) {
                    w.description = "ボトルネック状態が " + std::to_string(days) + " 日間継続中";
                    w.detected_at = fmt_time(req->bottleneck_start);
                });
            }
        }
        if (a.case_read) {
            if (a.files_read) {
                for (const auto& f : a.files) {
                    if (full) {
                        // The file history keeps the stored time; the timeline shows it to the minute.
                        r.file_logs.push_back(
                            {f.version, f.kind, f.original_name, f.area, raw_time(f.uploaded_at), f.uploaded_by});
                        r.timeline.push_back({fmt_time(f.uploaded_at), "ファイル登録(" + file_kind_name(f.kind) + ")",
                                              f.uploaded_by, "", "v" + std::to_string(f.version)});
                    }
                    if (f.kind == "legal_revision" || f.kind == "legal_redline") legal_file = true;
                }
                r.checklist.has_contract_file = a.files.empty() ? Tri::No : Tri::Yes;
            }
        }
    }

    // Part B: each part of the engine's share feeds its own items only.
    if (b.review_read) {
        if (b.first_review) {
            const auto& rv = *b.first_review;
            r.checklist.review_level = "formal";
            std::string version = rv.version_no ? "v" + std::to_string(*rv.version_no) : std::string();
            if (full) r.timeline.push_back({fmt_text(rv.reviewed_at), "法務レビュー（正式記録）", rv.actor_name, "", version});
        } else {
            r.checklist.review_level = (legal_touched || legal_file) ? "substantive" : "none";
        }
    } else if (legal_touched || legal_file) {
        r.checklist.review_level = "substantive";  // legal work is evident without the record
    }

    const std::string now_text = full ? fmt_time(now) : std::string();
    if (b.memo_read) {
        if (!b.memo) {
            r.checklist.has_decision_memo = Tri::No;
            flags.push_back(&FLAG_MEMO_MISSING);
            warn(FLAG_MEMO_MISSING, [&](AuditWarning& w) {
                w.description = "決裁資料が作成されていません";
                w.detected_at = now_text;
            });
        } else {
            r.checklist.has_decision_memo = Tri::Yes;
            r.checklist.memo_not_stale = b.memo->is_stale ? Tri::No : Tri::Yes;
            if (b.memo->is_stale) {
                flags.push_back(&FLAG_MEMO_STALE);
                warn(FLAG_MEMO_STALE, [&](AuditWarning& w) {
                    w.description = "決裁資料がstale: " + b.memo->stale_reason;
                    w.detected_at = now_text;
                });
            }
        }
    }

    if (b.decisions_read) {
        for (const auto& d : b.decisions) {
            if (!full) break;
            std::string ts = fmt_text(d.timestamp);
            std::string label = decision_label(d.decision);
            r.approval_logs.push_back({ts, label, d.reason_category, d.reason, d.user, d.target_file_name});
            r.timeline.push_back({ts, "決裁判断(" + label + ")", d.user, d.reason, ""});
        }
        if (!b.decisions.empty()) {
            const auto& last = b.decisions.back();
            r.decision_result = decision_label(last.decision);
            r.checklist.has_approval = (last.decision == "approved" || last.decision == "conditional") ? Tri::Yes : Tri::No;
            if (last.decision == "conditional") {
                flags.push_back(&FLAG_CONDITIONAL);
                warn(FLAG_CONDITIONAL, [&](AuditWarning& w) {
                    w.description = "条件付承認: " + (last.reason.empty() ? std::string("(条件不明)") : last.reason);
                    w.detected_at = fmt_text(last.timestamp);
                    w.actor = last.user;
                });
            }
        }
    }

    if (b.diff_exists) {
        r.checklist.has_diff_check = *b.diff_exists ? Tri::Yes : Tri::No;
        if (!*b.diff_exists && r.checklist.has_contract_file == Tri::Yes && a.files.size() >= 2) {
            flags.push_back(&FLAG_DIFF_UNCHECKED);
            warn(FLAG_DIFF_UNCHECKED, [&](AuditWarning& w) { w.description = "複数版ファイルがあるが差分確認記録なし"; });
        }
    }

    // Proceeding with open memo warnings needs the memo and the case's status.
    std::string status = a.case_read && a.request() ? a.request()->status : std::string();
    if (b.memo_read && (status == Status::READY_FOR_APPROVAL || status == Status::COMPLETED)) {
        std::vector<std::string> open;
        if (!b.memo) open.push_back("決裁資料未作成");
        if (b.memo && b.memo->is_stale) open.push_back("決裁資料stale");
        if (!open.empty()) {
            flags.push_back(&FLAG_WARNING_PROCEED);
            warn(FLAG_WARNING_PROCEED, [&](AuditWarning& w) {
                std::string joined;
                for (const auto& o : open) joined += (joined.empty() ? "" : ", ") + o;
                w.description = "warning残置のまま承認フローへ進行（" + joined + "）";
                w.detected_at = now_text;
                for (const auto& h : a.history)
                    if (h.new_status == Status::READY_FOR_APPROVAL) w.detected_at = fmt_time(h.changed_at);
            });
            r.warnings.back().proceeded = true;
            for (auto& w : r.warnings)
                if (w.category == FLAG_MEMO_MISSING || w.category == FLAG_MEMO_STALE) w.proceeded = true;
        }
    }

    r.unread_parts = a.unread;
    r.unread_parts.insert(r.unread_parts.end(), b.unread.begin(), b.unread.end());
    r.flags = sorted_flags(flags);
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
        t.owned = RequestRepo::get_by_request_id(cfg, id);
        t.case_read = true;
    } catch (const std::exception& e) {
        log_audit.debug("監査: 案件DBの読み取りを中断 request_id=%s: %s", id.c_str(), e.what());
        if (!t.history_read) t.unread.push_back(AUDIT_PART_HISTORY);
        t.unread.push_back(AUDIT_PART_CASE);
        t.unread.push_back(AUDIT_PART_FILES);
        return t;
    }
    try {
        t.files = FileRepo::list_by_request(cfg, id);
        t.files_read = true;
    } catch (const std::exception& e) {
        log_audit.debug("監査: ファイルの読み取りに失敗 request_id=%s: %s", id.c_str(), e.what());
        t.unread.push_back(AUDIT_PART_FILES);
    }
    return t;
}

// Runs one guarded read of the engine. False when it did not answer: absent
// (a normal state) or failed (then `part` is recorded as unread).
template <class F>
bool engine_read(const std::string& part, const std::string& what, std::vector<std::string>& unread, bool& absent,
                 F&& read) {
    if (absent) return false;
    try {
        read();
        return true;
    } catch (const EngineUnavailable& ex) {
        absent = true;
        log_audit.debug("監査: Mirevo なし (%s): %s", what.c_str(), ex.what());
    } catch (const std::exception& ex) {
        unread.push_back(part);
        log_audit.debug("監査: Mirevo の%sを読み取れません (%s): %s", part.c_str(), what.c_str(), ex.what());
    }
    return false;
}

EngineData read_engine(const std::string& id) {
    EngineData e;
    bool absent = false;
    const std::string what = "request_id=" + id;
    e.review_read = engine_read(AUDIT_PART_REVIEWS, what, e.unread, absent,
                                [&] { e.first_review = mirevo::audit_reads::first_review_log(id); });
    e.memo_read = engine_read(AUDIT_PART_MEMOS, what, e.unread, absent, [&] { e.memo = mirevo::audit_reads::latest_memo(id); });
    e.decisions_read = engine_read(AUDIT_PART_DECISIONS, what, e.unread, absent,
                                   [&] { e.decisions = mirevo::audit_reads::approval_decisions(id); });
    bool diff = false;
    if (engine_read(AUDIT_PART_DIFFS, what, e.unread, absent, [&] { diff = mirevo::audit_reads::has_diff_record(id); }))
        e.diff_exists = diff;
    return e;
}

// ---- reads for all cases at once ----

// Where each listed case stands in the list, by request ID (the views point
// into the list's own IDs).
class CaseIndex {
public:
    explicit CaseIndex(const std::vector<Request>& cases) : cases_(cases) {
        pos_.reserve(cases.size());
        for (size_t i = 0; i < cases.size(); ++i) pos_.emplace(cases[i].request_id, i);
    }
    std::optional<size_t> find(std::string_view id) const {
        auto it = pos_.find(id);
        return it == pos_.end() ? std::nullopt : std::optional<size_t>(it->second);
    }
    // The same for rows that often come grouped by case: a row of the case
    // looked up last needs no search.
    std::optional<size_t> find_next(std::string_view id, std::optional<size_t>& last) const {
        if (last && cases_[*last].request_id == id) return last;
        return last = find(id);
    }
    // Positions in the order of their request IDs.
    std::vector<size_t> by_id() const {
        std::vector<size_t> order(cases_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return cases_[a].request_id < cases_[b].request_id; });
        return order;
    }

private:
    const std::vector<Request>& cases_;
    std::unordered_map<std::string_view, size_t> pos_;
};

struct AllTables {
    // The index refers to `cases`: a copy or a move would leave it pointing
    // at the vector it came from, so the tables stay where they were read.
    AllTables() = default;
    AllTables(const AllTables&) = delete;
    AllTables& operator=(const AllTables&) = delete;

    std::vector<Request> cases;
    std::unique_ptr<CaseIndex> index;
    bool history_read = false;
    std::vector<std::vector<StatusEntry>> history;  // by position in `cases`
    bool files_read = false;
    std::vector<std::vector<FileRecord>> files;
    std::vector<std::string> unread;  // as the per-case read would name them
};

// Reads `sql` and hands each row with the indexes of the named columns
// (-1 for a column an older table lacks).
template <class F>
void scan(Connection& c, const std::string& sql, const std::vector<std::string>& names, F&& take) {
    Statement st = c.prepare(sql);
    std::vector<int> idx;
    for (const auto& n : names) idx.push_back(st.column_index(n));
    while (st.step()) take(st, idx);
}
std::string col_text(const Statement& st, int i, const std::string& fallback = {}) {
    return i < 0 || st.is_null(i) ? fallback : st.get_text(i);
}
// The text of a column without a copy, valid until the next step.
std::string_view col_view(const Statement& st, int i) {
    if (i < 0) return {};
    const unsigned char* text = sqlite3_column_text(st.handle(), i);
    return text ? std::string_view(reinterpret_cast<const char*>(text), sqlite3_column_bytes(st.handle(), i))
                : std::string_view();
}

// What the list's analysis of every case uses from the case tables, read in
// one pass per table and grouped by case. The list reports flags, warning
// counts and the decision, which depend on the statuses of each change and on
// the kinds of the files, not on times, texts or order; the rest of each row
// is left unread.
void read_all_tables(const AppConfig& cfg, AllTables& all) {
    try {
        all.cases = RequestRepo::list_all(cfg, true);
    } catch (const std::exception& e) {
        log_audit.debug("監査: 案件一覧の読み取りに失敗: %s", e.what());
        return;  // no cases to list
    }
    all.index = std::make_unique<CaseIndex>(all.cases);
    all.history.resize(all.cases.size());
    all.files.resize(all.cases.size());
    try {
        std::optional<size_t> last;
        readonly(cfg, [&](Connection& c) {
            scan(c, "SELECT * FROM status_history", {"request_id", "old_status", "new_status"},
                 [&](const Statement& st, const std::vector<int>& i) {
                     auto at = all.index->find_next(col_view(st, i[0]), last);
                     if (!at) return;  // a case the list does not show
                     StatusEntry e;
                     std::string old = col_text(st, i[1]);
                     if (!old.empty()) e.old_status = std::move(old);
                     e.new_status = col_text(st, i[2]);
                     auto& rows = all.history[*at];
                     if (rows.empty()) rows.reserve(8);  // a case has a handful of changes
                     rows.push_back(std::move(e));
                 });
        });
        all.history_read = true;
        readonly(cfg, [&](Connection& c) {
            scan(c, "SELECT * FROM files", {"request_id", "kind"}, [&](const Statement& st, const std::vector<int>& i) {
                auto at = all.index->find_next(col_view(st, i[0]), last);
                if (!at) return;
                FileRecord f;
                f.kind = col_text(st, i[1], FileKind::ORIGINAL);
                all.files[*at].push_back(std::move(f));
            });
        });
        all.files_read = true;
    } catch (const std::exception& e) {
        log_audit.debug("監査: 案件DBの一括読み取りを中断: %s", e.what());
        // A failed history read ends part A before the case row and the files.
        if (!all.history_read) all.unread = {AUDIT_PART_HISTORY, AUDIT_PART_CASE};
        all.unread.push_back(AUDIT_PART_FILES);
    }
}

// Hands the rows of the case at `pos` over (each case is analysed once).
CaseTables tables_of(AllTables& all, size_t pos) {
    CaseTables t;
    t.unread = all.unread;
    if (!all.history_read) return t;  // as a per-case read that failed at its first query
    t.history_read = true;
    t.history = std::move(all.history[pos]);
    t.case_read = true;
    t.borrowed = &all.cases[pos];
    t.files_read = all.files_read;
    if (all.files_read) t.files = std::move(all.files[pos]);
    return t;
}

std::vector<std::string> ids_of(const std::vector<Request>& cases) {
    std::vector<std::string> ids;
    ids.reserve(cases.size());
    for (const auto& c : cases) ids.push_back(c.request_id);
    return ids;
}

// The engine's share for all listed cases, one read per part: a part that
// cannot be read leaves only what it feeds unknown, for every case. The light
// reads carry no texts or times, which the list and the counts do not show.
struct EngineAll {
    std::vector<EngineData> by_case;  // by position in the list
    bool absent = false;
    bool memos_read = false;
    bool decisions_read = false;
    bool diffs_read = false;
    std::vector<std::string> unread;
};

EngineAll read_engine_all(const std::vector<std::string>& ids, const CaseIndex& index,
                          const std::vector<mirevo::audit_reads::AuditPart>& parts) {
    using mirevo::audit_reads::AuditPart;
    EngineAll all;
    all.by_case.resize(ids.size());
    // The engine answers in the order of the IDs: walked beside the list's
    // positions in that order, each case is found without a search.
    const std::vector<size_t> by_id = index.by_id();
    auto read_part = [&](AuditPart part, const std::string& name, auto&& take) {
        if (std::find(parts.begin(), parts.end(), part) == parts.end()) return false;
        return engine_read(name, "一括", all.unread, all.absent, [&] {
            size_t k = 0;
            for (auto& [id, data] : mirevo::audit_reads::bulk(ids, true, {part})) {
                std::optional<size_t> at;
                if (k < by_id.size() && ids[by_id[k]] == id)
                    at = by_id[k++];
                else
                    at = index.find(id);
                if (at) take(all.by_case[*at], data);
            }
        });
    };
    all.memos_read = read_part(AuditPart::Memos, AUDIT_PART_MEMOS, [](EngineData& e, mirevo::CaseAuditData& d) {
        e.memo = std::move(d.latest_memo);
    });
    all.decisions_read = read_part(AuditPart::Decisions, AUDIT_PART_DECISIONS,
                                   [](EngineData& e, mirevo::CaseAuditData& d) { e.decisions = std::move(d.decisions); });
    all.diffs_read =
        read_part(AuditPart::Diffs, AUDIT_PART_DIFFS, [](EngineData& e, mirevo::CaseAuditData& d) { e.diff_exists = d.diff_exists; });
    for (auto& e : all.by_case) {
        e.memo_read = all.memos_read;
        e.decisions_read = all.decisions_read;
        if (!all.diffs_read) e.diff_exists.reset();
        e.unread = all.unread;
    }
    return all;
}

// Improvement-action state of every listed case from one read, by position.
std::vector<std::string> action_statuses(const std::vector<std::string>& ids, const CaseIndex& index) {
    std::vector<std::string> out(ids.size(), "none");
    auto actions = mirevo::list_actions_for_cases(ids);
    if (!actions) return out;
    for (const auto& a : *actions) {
        auto at = index.find(a.case_id);
        if (!at) continue;
        if (a.legal_status == "accepted")
            out[*at] = "legal_confirmed";
        else if (a.sales_status == "done_declared" && out[*at] == "none")
            out[*at] = "sales_declared";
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
    out.reserve(flags.size());
    for (const auto& f : flags)  // a handful at most: a search beats a set
        if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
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
    using mirevo::audit_reads::AuditPart;
    AllTables all;
    read_all_tables(cfg, all);
    if (all.cases.empty()) return {};
    std::vector<std::string> ids = ids_of(all.cases);
    // The list shows no review level, so the review records are not read.
    EngineAll engine = read_engine_all(ids, *all.index, {AuditPart::Memos, AuditPart::Decisions, AuditPart::Diffs});
    auto actions = action_statuses(ids, *all.index);
    DateTime now = clock::now();
    std::vector<AuditCaseInfo> out;
    out.reserve(all.cases.size());
    for (size_t pos = 0; pos < all.cases.size(); ++pos) {
        Request& req = all.cases[pos];
        AuditCaseInfo info;
        info.last_updated = date_only(req.updated_at);
        info.contract_type_label = cfg.contract_type_label(req.contract_type);
        try {
            AuditResult r = analyse(tables_of(all, pos), engine.by_case[pos], now, false);
            info.decision_result = r.decision_result;
            info.flags = std::move(r.flags);
            info.warning_count = static_cast<int>(r.warnings.size());
            info.has_exception = std::any_of(info.flags.begin(), info.flags.end(), is_severe_flag);
            info.unread_parts = std::move(r.unread_parts);
            info.audit_status = audit_status_of(info.flags, r.warnings.size(), info.unread_parts);
        } catch (const std::exception& e) {
            log_audit.debug("監査: 算出失敗 request_id=%s: %s", req.request_id.c_str(), e.what());
            info.audit_status = AUDIT_STATUS_UNKNOWN;
        }
        info.action_status = std::move(actions[pos]);
        info.request = std::move(req);
        out.push_back(std::move(info));
    }
    return out;
}

std::map<std::string, int> compute_audit_summary_counts(const AppConfig& cfg) {
    using mirevo::audit_reads::AuditPart;
    std::map<std::string, int> c;
    for (const char* k : {"total", "warning", "exception", "conditional", "stale", "long_stay", "completed", "active",
                          "legal_unconfirmed"})
        c[k] = 0;
    std::vector<Request> cases;
    try {
        cases = RequestRepo::list_all(cfg, true);
    } catch (const std::exception& e) {
        log_audit.debug("監査集計: 案件一覧の読み取りに失敗: %s", e.what());
        return {};  // nothing can be counted
    }
    c["total"] = static_cast<int>(cases.size());
    DateTime limit = clock::now().add_seconds(-3LL * 86400);
    for (const auto& r : cases) {
        if (r.status == Status::COMPLETED)
            ++c["completed"];
        else
            ++c["active"];
        if (is_bottleneck_status(r.status) && r.bottleneck_start && *r.bottleneck_start < limit) ++c["long_stay"];
    }
    // Returns from approval to the requester; unknown when the history cannot be read.
    std::optional<std::set<std::string>> returned;
    try {
        returned = readonly(cfg, [&](Connection& conn) {
            std::set<std::string> ids;
            Statement st = conn.prepare(
                "SELECT DISTINCT request_id FROM status_history WHERE old_status = ? AND new_status = ?");
            st.bind_all(Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
            while (st.step()) ids.insert(st.get_text(0));
            return ids;
        });
    } catch (const std::exception& e) {
        log_audit.debug("監査集計: 差戻し履歴の読み取りに失敗: %s", e.what());
    }

    std::vector<std::string> ids = ids_of(cases);
    CaseIndex index(cases);
    EngineAll engine = read_engine_all(ids, index, {AuditPart::Memos, AuditPart::Decisions});
    // Without the engine its counts stay 0; a part that failed leaves its counts unknown.
    for (size_t pos = 0; pos < cases.size(); ++pos) {
        const Request& r = cases[pos];
        const EngineData& e = engine.by_case[pos];
        if (engine.decisions_read &&
            std::any_of(e.decisions.begin(), e.decisions.end(),
                        [](const mirevo::ApprovalDecision& d) { return d.decision == "conditional"; }))
            ++c["conditional"];
        bool stale = engine.memos_read && e.memo && e.memo->is_stale;
        bool missing_late = engine.memos_read && !e.memo &&
                            (r.status == Status::READY_FOR_APPROVAL || r.status == Status::COMPLETED);
        if (stale) ++c["stale"];
        if (stale || missing_late) ++c["warning"];
        if ((returned && returned->count(r.request_id)) || missing_late) ++c["exception"];
    }
    if (!engine.absent && !engine.decisions_read) c.erase("conditional");
    if (!engine.absent && !engine.memos_read) {
        c.erase("stale");
        c.erase("warning");
        c.erase("exception");
    }
    if (!returned) c.erase("exception");
    for (const auto& status : action_statuses(ids, index))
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
            if (info.audit_status == AUDIT_STATUS_UNKNOWN) row.unknown += 1;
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

std::string audit_status_of(const std::vector<std::string>& flags, std::size_t warning_count,
                            const std::vector<std::string>& unread_parts) {
    if (std::any_of(flags.begin(), flags.end(), is_severe_flag)) return "例外あり";
    if (warning_count > 0) return "warningあり";
    // The review records feed the review level only, never a flag or warning.
    if (std::any_of(unread_parts.begin(), unread_parts.end(),
                    [](const std::string& p) { return p != AUDIT_PART_REVIEWS; }))
        return AUDIT_STATUS_UNKNOWN;
    return "正常";
}

bool audit_case_matches(const AuditCaseInfo& info, const std::string& code) {
    auto has_flag = [&](const std::string& f) { return std::find(info.flags.begin(), info.flags.end(), f) != info.flags.end(); };
    if (code == AuditFilter::WARNING) return info.warning_count > 0;
    if (code == AuditFilter::EXCEPTION) return info.has_exception;
    if (code == AuditFilter::CONDITIONAL) return has_flag(FLAG_CONDITIONAL);
    if (code == AuditFilter::STALE) return has_flag(FLAG_MEMO_STALE);
    if (code == AuditFilter::LONG_STAY) return has_flag(FLAG_LONG_STAY);
    if (code == AuditFilter::LEGAL_UNCONFIRMED) return info.action_status == "sales_declared";
    if (code == AuditFilter::RETURNED) return has_flag(FLAG_RETURNED);
    if (code == AuditFilter::COMPLETED) return info.request.status == Status::COMPLETED;
    if (code == AuditFilter::ACTIVE) return info.request.status != Status::COMPLETED;
    return true;  // __ALL__ and any other code
}

}  // namespace talvern
