#include "core/services/return_service.h"

#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/cases/repository.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/foundation/strings.h"
#include "core/review/mirevo_engine.h"
#include "core/services/file_staging.h"
#include "core/services/folder_manager.h"
#include "core/services/status_change.h"
#include "core/services/snapshot.h"

#include <algorithm>
#include <functional>

namespace talvern {

namespace {

const Logger logger("return_service");

// For the catch block of a return or a re-submission. Files placed on the
// share are judged by undo_or_note_stored; without files, `stored_rows`
// tells (the move's history row; for a write without a move, its audit entry).
std::string note_placed_or_stored(ShareChanges& placed, const AppConfig& cfg, const std::function<bool()>& stored_rows) {
    if (!placed.empty()) return undo_or_note_stored(placed, cfg);
    return note_stored_or_rethrow(stored_rows);
}

struct ExpectationText {
    const std::string& code;
    const char* label;
    const char* short_label;
};
const ExpectationText kExpectations[] = {
    {RevisionExpectation::MUST_REVISE, S::DETAIL_REVISION_EXP_MUST_REVISE, "要修正"},
    {RevisionExpectation::EXPLANATION_OK, S::DETAIL_REVISION_EXP_EXPLANATION, "説明可"},
    {RevisionExpectation::EITHER_OK, S::DETAIL_REVISION_EXP_EITHER, "どちら可"},
};

const ExpectationText* find_expectation(const std::string& code) {
    for (const auto& e : kExpectations)
        if (e.code == code) return &e;
    return nullptr;
}

bool is_explanation_only(const std::string& type) { return type == ResubmissionType::EXPLANATION_ONLY; }

// The status stored now, read inside the caller's write scope; none when the
// case does not exist.
std::optional<std::string> stored_status(Connection& conn, const std::string& request_id) {
    Statement st = conn.prepare("SELECT status FROM requests WHERE request_id = ?");
    st.bind_all(request_id);
    if (!st.step()) return std::nullopt;
    return st.get_text(0);
}

Request load_case(const AppConfig& cfg, const std::string& request_id) {
    auto req = RequestRepo::get_by_request_id(cfg, request_id);
    if (!req) throw ReturnRefused("案件が見つかりません: " + request_id);
    return *req;
}

// Inside the write scope: moves a staged copy into the case area (a rename;
// the copy was made before the lock) and stores its row as the next version
// of its kind.
FileRecord place_file(Connection& conn, FileStaging& staging, const StagedFile& staged, const Request& req,
                      const std::string& area, const std::string& kind, const std::string& actor, ShareChanges& placed) {
    FileRecord rec = staging.place(staged, req.folder_path, area, &placed);
    rec.request_id = req.request_id;
    rec.kind = kind;
    rec.uploaded_by = actor;
    rec.version = FileRepo::next_version(conn, rec.request_id, rec.kind);
    rec.id = FileRepo::insert(conn, rec);
    return rec;
}

// The deadline values of a move, as every status change of the case screen writes them.
void move_case(Connection& conn, const AppConfig& cfg, const std::string& request_id, const std::string& from,
               const std::string& to) {
    DeadlineChange d = deadline_change(cfg, from, to, clock::now());
    RequestRepo::update_status(conn, request_id, to, d.eta_mode, d.eta_date, d.eta_relative_days, d.bottleneck_start);
}

StatusEntry history_row(const std::string& request_id, const std::string& from, const std::string& to,
                        const std::string& actor, const std::string& comment) {
    StatusEntry e;
    e.request_id = request_id;
    e.old_status = from;
    e.new_status = to;
    e.changed_by = actor;
    e.comment = comment;
    return e;
}

void auth_event(const AppConfig& cfg, const std::string& event, const AuthDetail& detail) {
    const auto& session = get_current_session();
    if (!session) return;
    try {
        AuthAuditRepo::log_simple(cfg, session->user_id, event, detail);
    } catch (const std::exception& e) {
        logger.warning("認証監査ログ記録失敗 (%s): %s", event.c_str(), e.what());
    }
}

// The permission checks audit their refusals themselves; their text is shown.
template <class F>
std::optional<std::string> permission_refusal(F&& check) {
    try {
        check();
    } catch (const PermissionDenied& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<std::string> legal_return_input_refusal(const AppConfig& cfg, const LegalReturnInput& in) {
    const bool has_file = !in.file_path.empty();
    const std::string memo = trim_text(in.memo);
    if (!has_file && memo.empty()) return std::string(S::DETAIL_MSG_RETURN_EMPTY);
    if (in.expectation.empty()) return std::string(S::DETAIL_MSG_REVISION_EXP_REQUIRED);
    if (!find_expectation(in.expectation))
        return "修正期待タイプが不正です: " + in.expectation;
    if (has_file && in.expectation == RevisionExpectation::EXPLANATION_OK)
        return std::string(S::DETAIL_MSG_REVISION_EXP_CONFLICT_WITH_FILE);
    if (!is_transition_allowed(in.status, Status::REQUESTER_WAITING))
        return fill(S::STATUS_CHANGE_NOT_ALLOWED,
                    {{"old", Status::label(in.status)}, {"new", Status::label(Status::REQUESTER_WAITING)}});
    if (has_file) {
        if (auto problem = attachment_problem(cfg, in.file_path)) return problem;
    }
    return std::nullopt;
}

std::optional<std::string> resubmission_input_refusal(const AppConfig& cfg, const ResubmissionInput& in) {
    const bool explanation = is_explanation_only(in.type);
    if (!explanation && in.file_path.empty()) return std::string(S::SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE);
    if (explanation && trim_text(in.comment).empty()) return std::string(S::SALES_MSG_RESUBMIT_EXPLANATION_NEEDS_COMMENT);
    if (!explanation) {
        if (auto problem = attachment_problem(cfg, in.file_path)) return problem;
    }
    return std::nullopt;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// ---- labels ----

std::string revision_expectation_label(const std::string& code) {
    const auto* e = find_expectation(code);
    return e ? e->label : code;
}

std::string revision_expectation_short_label(const std::string& code) {
    const auto* e = find_expectation(code);
    return e ? e->short_label : code;
}

std::string resubmission_type_label(const std::string& code) {
    if (code == ResubmissionType::REVISED_FILE) return S::SALES_RESUBMIT_TYPE_REVISED;
    if (code == ResubmissionType::EXPLANATION_ONLY) return S::SALES_RESUBMIT_TYPE_EXPLANATION;
    return code;
}

std::string resubmission_prefix(const std::string& code) {
    if (code == ResubmissionType::REVISED_FILE) return "[再送:修正あり]";
    if (code == ResubmissionType::EXPLANATION_ONLY) return "[再送:修正なし]";
    return {};
}

// ---- text helpers ----

std::string trim_text(const std::string& s) {
    // Byte sequences of the white space to strip, longest first where they share a start.
    static const std::vector<std::string> spaces = {"\xE3\x80\x80", "\xC2\xA0", " ", "\t", "\n", "\r", "\v", "\f"};
    size_t b = 0, e = s.size();
    bool more = true;
    while (more && b < e) {
        more = false;
        for (const auto& sp : spaces)
            if (s.compare(b, sp.size(), sp) == 0 && b + sp.size() <= e) {
                b += sp.size();
                more = true;
                break;
            }
    }
    more = true;
    while (more && e > b) {
        more = false;
        for (const auto& sp : spaces)
            if (e - b >= sp.size() && s.compare(e - sp.size(), sp.size(), sp) == 0) {
                e -= sp.size();
                more = true;
                break;
            }
    }
    return s.substr(b, e - b);
}

std::string first_chars(const std::string& s, std::size_t n) {
    size_t count = 0, i = 0;
    while (i < s.size() && count < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        ++count;
    }
    return s.substr(0, std::min(i, s.size()));
}

std::string cut_with_ellipsis(const std::string& s, std::size_t n) {
    std::string head = first_chars(s, n);
    return head.size() < s.size() ? head + "…" : s;
}

// ---- legal return ----

std::optional<std::string> legal_return_refusal(const AppConfig& cfg, const LegalReturnInput& in) {
    if (auto denied = permission_refusal(
            [&] { require_any_role({RoleCode::LEGAL, RoleCode::LEGAL_MANAGER}, &cfg, "legal_return"); }))
        return denied;
    return legal_return_input_refusal(cfg, in);
}

LegalReturnResult execute_legal_return(const AppConfig& cfg, const LegalReturnInput& in, const std::string& actor) {
    if (auto refused = legal_return_input_refusal(cfg, in)) throw ReturnRefused(*refused);
    const std::string memo = trim_text(in.memo);
    const bool has_file = !in.file_path.empty();

    LegalReturnResult out;
    std::string history_comment = LEGAL_RETURN_COMMENT_PREFIX + revision_expectation_short_label(in.expectation) + "]";
    if (!memo.empty()) history_comment += " / " + cut_with_ellipsis(memo, 60);
    out.history_comment = history_comment;

    const Request req = load_case(cfg, in.request_id);
    // The copy is made before the write lock; inside it the file is only moved into place.
    FileStaging staging(cfg, FileStaging::root_for_case_folder(req.folder_path));
    const StagedFile* staged = has_file ? &staging.stage(in.file_path) : nullptr;
    staging.make_durable();
    out.old_status = in.status;

    ShareChanges placed;
    try {
        with_retry(cfg, [&](Connection& conn) {
            placed.note_newest_rows(conn);
            // Another user may have moved the case since the screen read it.
            require_status_unchanged(conn, in.request_id, in.status, in.seen_history_id);
            std::optional<std::int64_t> file_id;
            if (staged) {
                out.file = place_file(conn, staging, *staged, req, AREA_LEGAL_RETURN, FileKind::LEGAL_REVISION, actor, placed);
                file_id = out.file->id;
                AuditRepo::log(conn, in.request_id, "FILE_UPLOAD", actor, "legal revision v?: " + out.file->original_name);
            }

            ReturnNote note;
            note.request_id = in.request_id;
            note.body = memo;
            note.author = actor;
            note.target_file_id = file_id;
            note.revision_expectation_type = in.expectation;
            out.note_id = ReturnNoteRepo::insert(conn, note);

            move_case(conn, cfg, in.request_id, in.status, Status::REQUESTER_WAITING);
            StatusRepo::insert(conn, history_row(in.request_id, in.status, Status::REQUESTER_WAITING, actor, history_comment));

            std::string detail = in.status + " → " + Status::REQUESTER_WAITING + " (法務返却)" +
                                 " | revision_expectation=" + in.expectation;
            if (!memo.empty()) detail += " | memo=" + memo;
            if (out.file) detail += " | file=" + out.file->original_name;
            AuditRepo::log(conn, in.request_id, "STATUS_CHANGE", actor, detail);
            placed.sync_entries();
        });
    } catch (...) {
        const StatusChange move{in.request_id, in.status, Status::REQUESTER_WAITING, actor, history_comment,
                                in.seen_history_id};
        out.warning = note_placed_or_stored(placed, cfg, [&] { return status_change_stored(cfg, move); });
    }

    // After the commit: records beside the case, none of which may undo it.
    if (out.file)
        mirevo::add_contract_file(in.request_id, out.file->original_name, out.file->stored_path, "legal", "legal_redline",
                                  actor);
    std::string reason = "法務返却 [" + in.expectation + "]";
    if (!memo.empty()) reason += " / " + memo;
    mirevo::log_case_transition(in.request_id, out.old_status, Status::REQUESTER_WAITING, "legal_return", actor, reason);
    mirevo::mark_decision_memo_stale(in.request_id, "法務修正版が返却されました");
    auth_event(cfg, AuthEvent::RETURN_EXECUTED,
               {{"request_id", in.request_id},
                {"from", out.old_status},
                {"revision_expectation", in.expectation},
                {"role", in.detail_role}});
    logger.info("法務返却: %s %s → %s [%s]", in.request_id.c_str(), out.old_status.c_str(),
                Status::REQUESTER_WAITING.c_str(), in.expectation.c_str());
    return out;
}

// ---- re-submission ----

std::optional<std::string> resubmission_refusal(const AppConfig& cfg, const ResubmissionInput& in) {
    if (auto denied = permission_refusal([&] { require_role(RoleCode::REQUESTER, &cfg, "sales_resubmit"); }))
        return denied;
    return resubmission_input_refusal(cfg, in);
}

ResubmissionResult execute_resubmission(const AppConfig& cfg, const ResubmissionInput& in, const std::string& actor) {
    if (auto refused = resubmission_input_refusal(cfg, in)) throw ReturnRefused(*refused);
    ResubmissionResult out;
    out.type = is_explanation_only(in.type) ? ResubmissionType::EXPLANATION_ONLY : ResubmissionType::REVISED_FILE;
    const bool revised = out.type == ResubmissionType::REVISED_FILE;
    const std::string kind = in.kind == FileKind::COUNTERPARTY ? FileKind::COUNTERPARTY : FileKind::ORIGINAL;
    const std::string comment = trim_text(in.comment);

    std::string history_comment = resubmission_prefix(out.type);
    if (!comment.empty()) history_comment += " " + comment;

    const Request req = load_case(cfg, in.request_id);
    FileStaging staging(cfg, FileStaging::root_for_case_folder(req.folder_path));
    const StagedFile* staged = revised ? &staging.stage(in.file_path) : nullptr;
    staging.make_durable();

    ShareChanges placed;
    std::optional<std::int64_t> audit_seen;  // set once the scope's work has begun
    try {
        with_retry(cfg, [&](Connection& conn) {
            placed.note_newest_rows(conn);
            audit_seen = AuditRepo::newest_id(conn);
            // The stored status decides whether the case goes back to review.
            auto status = stored_status(conn, in.request_id);
            if (!status) throw ReturnRefused("案件が見つかりません: " + in.request_id);
            if (*status == Status::COMPLETED) throw ReturnRefused("完了済みの案件には再提出できません。");
            if (in.seen_history_id) require_history_unchanged(conn, in.request_id, *in.seen_history_id);
            out.old_status = *status;
            if (staged) out.file = place_file(conn, staging, *staged, req, AREA_REQUEST, kind, actor, placed);

            std::vector<std::string> detail = {"sales resubmit (" + out.type + ")"};
            detail.push_back(out.file ? "file: " + out.file->original_name + " (" + kind + ")"
                                      : std::string("no file (explanation_only)"));
            if (!comment.empty()) detail.push_back("comment: " + comment);
            if (in.urgent) detail.push_back("urgent: true");
            AuditRepo::log(conn, in.request_id, "SALES_RESUBMIT", actor, join(detail, " | "));

            if (*status == Status::REQUESTER_WAITING) {
                move_case(conn, cfg, in.request_id, *status, Status::IN_REVIEW);
                StatusEntry entry = history_row(in.request_id, *status, Status::IN_REVIEW, actor, history_comment);
                entry.resubmission_type = out.type;
                entry.resubmission_comment = comment;
                StatusRepo::insert(conn, entry);
                AuditRepo::log(conn, in.request_id, "STATUS_CHANGE", actor,
                               *status + " → " + Status::IN_REVIEW + " (sales resubmit: " + out.type + ")");
                out.moved = true;
                out.history_comment = history_comment;
            }
            RequestRepo::set_unread_upload(conn, in.request_id, true);
            placed.sync_entries();
        });
    } catch (...) {
        std::optional<StatusChange> move;
        if (out.old_status == Status::REQUESTER_WAITING)
            move = StatusChange{in.request_id, Status::REQUESTER_WAITING, Status::IN_REVIEW, actor, history_comment,
                                in.seen_history_id};
        // Without a move (an explanation outside 営業対応待ち) the entry of
        // the re-submission is all the write leaves to be found by.
        out.warning = note_placed_or_stored(placed, cfg, [&] {
            if (move) return status_change_stored(cfg, *move);
            return audit_seen && AuditRepo::logged_after(cfg, *audit_seen, in.request_id, "SALES_RESUBMIT", actor);
        });
        if (move) {
            out.moved = true;
            out.history_comment = history_comment;
        }
    }

    // After the commit, each on its own.
    try {
        write_files_snapshot(req.folder_path,
                             out.file ? FileStaging::digests_of({*out.file}) : FileDigests{});
    } catch (const std::exception& e) {
        // Without the new file in the snapshot every later opening reports it
        // as added behind the program's back: the user is told now.
        logger.warning("再提出後のスナップショット更新失敗: %s: %s", in.request_id.c_str(), e.what());
        if (!out.warning.empty()) out.warning += "\n";
        out.warning += std::string("再提出は登録しましたが、案件フォルダへのログ書き出しに失敗しました。\n") + e.what();
    }
    if (out.file)
        mirevo::add_contract_file(in.request_id, out.file->original_name, out.file->stored_path, "sales", "resubmit", actor);
    if (out.moved)
        mirevo::log_case_transition(in.request_id, out.old_status, Status::IN_REVIEW, "sales_resubmit:" + out.type, actor,
                                    history_comment);
    if (revised) mirevo::mark_decision_memo_stale(in.request_id, "契約書ファイルが再提出されました");
    logger.info("再提出: %s (%s) moved=%s", in.request_id.c_str(), out.type.c_str(), out.moved ? "true" : "false");
    return out;
}

// ---- readings ----

NextStep next_step(const Request& request, const std::vector<FileRecord>& files) {
    const std::string& s = request.status;
    auto has_kind = [&](const std::string& kind) {
        return std::any_of(files.begin(), files.end(), [&](const FileRecord& f) { return f.kind == kind; });
    };
    if (s == Status::COMPLETED) return NextStep::Completed;
    if (s == Status::LEGAL_MANAGER_REVIEW || s == Status::READY_FOR_APPROVAL) return NextStep::AwaitingLegal;
    if (s == Status::REQUESTER_WAITING) return NextStep::WaitingForYou;
    if (has_kind(FileKind::LEGAL_REVISION)) return NextStep::SendRevision;
    if (has_kind(FileKind::COUNTERPARTY)) return NextStep::CounterpartySent;
    if (s == Status::IN_REVIEW || s == Status::LEGAL_QUESTION) return NextStep::AwaitingReview;
    return NextStep::AwaitingReception;
}

std::string next_step_message(NextStep step) {
    switch (step) {
        case NextStep::Completed: return S::SALES_MSG_NEXT_COMPLETED;
        case NextStep::AwaitingLegal:
        case NextStep::AwaitingReview: return S::SALES_MSG_NEXT_AWAITING;
        case NextStep::WaitingForYou: return S::SALES_MSG_NEXT_WAITING_YOU;
        case NextStep::SendRevision: return S::SALES_MSG_NEXT_REVISION;
        case NextStep::CounterpartySent: return S::SALES_MSG_NEXT_COUNTERPARTY_SENT;
        case NextStep::AwaitingReception: return S::SALES_MSG_NEXT_RECEIVED;
    }
    return {};
}

namespace {
std::optional<FileRecord> last_of_kind(const std::vector<FileRecord>& files, const std::string& kind) {
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (it->kind == kind) return *it;
    return std::nullopt;
}
}  // namespace

std::optional<FileRecord> last_legal_revision(const std::vector<FileRecord>& files) {
    return last_of_kind(files, FileKind::LEGAL_REVISION);
}

std::optional<FileRecord> requester_active_file(const std::vector<FileRecord>& files) {
    if (auto f = last_legal_revision(files)) return f;
    return last_of_kind(files, FileKind::ORIGINAL);
}

std::optional<StatusEntry> latest_send_back_entry(const std::vector<StatusEntry>& history) {
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->new_status == Status::REQUESTER_WAITING) return *it;
    return std::nullopt;
}

SendBack read_send_back(const StatusEntry& entry) {
    SendBack out;
    std::string text = entry.comment;
    const std::string old = entry.old_status.value_or("");
    // The legal manager may return a case that waits for the approver.
    const bool legal_return = starts_with(text, LEGAL_RETURN_COMMENT_PREFIX);
    if (old == Status::READY_FOR_APPROVAL && !legal_return) {
        out.source = S::SALES_LABEL_RETURN_SOURCE_APPROVER;
        const std::string reject = "非承認:", conditional = "条件付承認:";
        if (starts_with(text, conditional)) {
            out.kind = SendBack::Kind::Conditional;
            text = trim_text(text.substr(conditional.size()));
        } else {
            out.kind = SendBack::Kind::Reject;
            if (starts_with(text, reject)) text = trim_text(text.substr(reject.size()));
        }
    } else {
        out.kind = SendBack::Kind::Legal;
        out.source = old == Status::LEGAL_MANAGER_REVIEW || old == Status::READY_FOR_APPROVAL
                         ? S::SALES_LABEL_RETURN_SOURCE_LEGAL_MANAGER
                         : S::SALES_LABEL_RETURN_SOURCE_LEGAL;
    }
    out.kind_label = out.kind == SendBack::Kind::Reject        ? S::SALES_LABEL_RETURN_KIND_REJECT
                     : out.kind == SendBack::Kind::Conditional ? S::SALES_LABEL_RETURN_KIND_CONDITIONAL
                                                               : S::SALES_LABEL_RETURN_KIND_LEGAL;
    if (!entry.changed_by.empty()) out.source += "（" + entry.changed_by + "）";
    const std::string marker = "\n条件:";
    size_t at = text.find(marker);
    if (at == std::string::npos) {
        out.reason = trim_text(text);
    } else {
        out.reason = trim_text(text.substr(0, at));
        out.condition = trim_text(text.substr(at + marker.size()));
    }
    return out;
}

std::optional<ResubmissionAnswer> latest_resubmission(const std::vector<StatusEntry>& history,
                                                      const std::vector<ReturnNote>& notes) {
    const StatusEntry* latest = nullptr;
    for (auto it = history.rbegin(); it != history.rend() && !latest; ++it)  // oldest first: the last is the newest
        if (it->resubmission_type && !it->resubmission_type->empty()) latest = &*it;
    if (!latest) return std::nullopt;
    ResubmissionAnswer out{*latest, std::nullopt};
    for (const auto& n : notes) {  // newest first
        if (n.revision_expectation_type.empty()) continue;
        if (n.created_at && latest->changed_at && *n.created_at > *latest->changed_at) continue;
        out.answered = n;
        break;
    }
    return out;
}

}  // namespace talvern
