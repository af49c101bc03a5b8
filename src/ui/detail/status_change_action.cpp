// The status change operation of the detail screen: the checks and
// questions before the write, the write scope, and what follows the commit.
// Every move of a case on this screen goes through it, the approver's
// decision included.
#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/cases/repository.h"
#include "core/foundation/log.h"
#include "core/foundation/strings.h"
#include "core/review/mirevo_engine.h"
#include "core/services/folder_manager.h"
#include "core/services/snapshot.h"
#include "core/services/status_change.h"
#include "ui/detail/detail_frame.h"
#include "ui/detail/status_change_section.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/still_here.h"
#include "ui/widgets/guarded_save.h"

namespace talvern::ui {

namespace {
const Logger log_change("ui.detail_frame");

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString qlabel(const std::string& status) { return qs(Status::label(status)); }

QString bullet_lines(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& l : lines) out << "・" + qs(l);
    return out.join("\n");
}

// The engine checks that the case can go to the approver. False stops the
// change; an engine that cannot answer leaves the decision to the user.
bool approval_validation_passes(QWidget* parent, const std::string& request_id, const std::string& folder) {
    auto result = mirevo::validate_ready_for_approval(request_id, folder);
    if (!result) {
        log_change.warning("validate_ready_for_approval 呼び出し失敗: %s", result.error.c_str());
        return dialogs::ask_yes_no(parent, "検証エラー",
                                   "承認回付の前提条件を検証できませんでした。\n" + qs(result.error) +
                                       "\n\nこのまま続行しますか？");
    }
    if (!result->ok) {
        dialogs::show_error(parent, "承認回付不可",
                            "以下の条件が未充足のため承認回付できません:\n\n" + bullet_lines(result->errors));
        return false;
    }
    if (!result->warnings.empty())
        return dialogs::ask_yes_no(parent, "確認事項",
                                   "以下の点にご留意ください:\n\n" + bullet_lines(result->warnings) +
                                       "\n\nこのまま承認回付を続行しますか？");
    return true;
}

// The staff's review of the latest contract version is recorded when the
// case goes up to the manager; without it the audit misses the review.
void record_escalation_review(const std::string& request_id, const std::string& actor, const std::string& comment) {
    auto r = mirevo::record_review_for_latest_version(request_id, actor,
                                                       comment.empty() ? "法務担当者レビュー完了" : comment);
    if (r && r->ok)
        log_change.info("[REVIEW] 自動記録: %s v%d (review_log_id=%lld)", r->file_name.c_str(), r->version_no,
                        static_cast<long long>(r->review_log_id));
    else
        log_change.warning("レビュー自動記録スキップ（監査証跡欠損リスク）");
}
}  // namespace

bool DetailFrame::change_status(const std::optional<std::string>& forced_target, const std::string& forced_comment,
                                const StatusChangeStored& on_stored) {
    if (!view_.found()) return false;
    const std::string from = view_.status();
    const std::string& role = view_.detail_role;

    if (!current_user_has_any_role({RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::APPROVER,
                                    RoleCode::SYSTEM_ADMIN})) {
        dialogs::show_error(app_, "権限がありません。ステータス変更は法務担当・決裁者のみ実行できます。");
        const auto& session = get_current_session();
        try {
            AuthAuditRepo::log_simple(cfg(), session ? std::optional<std::int64_t>(session->user_id) : std::nullopt,
                                      AuthEvent::UNAUTHORIZED_ACCESS_DENIED, {{"attempted_action", "status_change"}});
        } catch (const std::exception& e) {
            log_change.debug("権限拒否の監査ログ記録に失敗: %s", e.what());
        }
        return false;
    }

    std::optional<std::string> target = forced_target;
    std::string comment = forced_comment;
    if (!target) {
        auto* section = qobject_cast<StatusChangeSection*>(this->section(DetailSectionId::StatusChange));
        if (section) {
            target = section->chosen_target();
            comment = section->comment();
        }
    }
    if (!target) {
        dialogs::show_error(app_, "変更先ステータスを選択してください。");
        return false;
    }
    if (!may_change_status(role, view_.flow_type(), from, *target)) {
        dialogs::show_error(app_, qs(fill(S::STATUS_CHANGE_NOT_ALLOWED,
                                          {{"old", Status::label(from)}, {"new", Status::label(*target)}})));
        return false;
    }
    if (!dialogs::confirm_status_change(app_, from, *target)) return false;

    const std::string actor_name = actor();
    const std::optional<std::int64_t> actor_user_id = signed_in_user_id();
    const std::int64_t seen_history = newest_history_id(view_.history);
    const std::string folder = view_.request->folder_path;
    if (*target == Status::READY_FOR_APPROVAL && !approval_validation_passes(app_, view_.request_id, folder)) return false;

    dialogs::SavingOverlay overlay(app_);
    overlay.show();
    // From here on a box may be followed by more work. A box runs an event
    // loop of its own, in which an idle sign-out takes this screen down: after
    // each one, nothing of the screen is used unless it is still there.
    const StillHere still_here(this);
    App* const app = app_;
    const StatusChange change{view_.request_id, from, *target, actor_name, comment, seen_history};
    std::string warning;
    try {
        with_retry(cfg(), [&](Connection& c) { write_status_change(c, cfg(), change); });
    } catch (const CaseChangedError& e) {
        overlay.hide();
        log_change.warning("ステータス変更中止（他のユーザーが更新済み）: %s", view_.request_id.c_str());
        dialogs::show_error(app, QString::fromUtf8(e.what()));
        if (still_here()) show_again();
        return false;
    } catch (const std::exception&) {
        // A commit can reach the disk and still report an error (a share
        // losing its journal): the move then stands, and so must what follows
        // it. When nobody can tell, the user must look before moving it again.
        try {
            warning = note_stored_or_rethrow([&] { return status_change_stored(cfg(), change); });
        } catch (const std::exception& e) {
            overlay.hide();
            log_change.exception(e, "ステータス変更失敗");
            report_write_failure(app, "ステータス変更に失敗しました。", e);
            return false;
        }
    }

    // The engine's review record of an escalation follows the committed move:
    // a move refused or failed must leave no record of a review handed on.
    if (from == Status::IN_REVIEW && *target == Status::LEGAL_MANAGER_REVIEW)
        record_escalation_review(view_.request_id, actor_name, comment);
    mirevo::log_case_transition(view_.request_id, from, *target, "status_change:" + *target, actor_name, comment);
    record_auth_event(AuthEvent::STATUS_CHANGED,
                      {{"request_id", view_.request_id}, {"from", from}, {"to", *target}, {"role", role}});
    // The caller's records of the change (an approver's decision) come here,
    // before the boxes below: in one of them an idle sign-out ends the
    // session, and the records would name nobody.
    if (on_stored) on_stored(actor_name, actor_user_id);
    try {
        write_status_snapshots(*target);
    } catch (const std::exception& e) {
        // The change itself is committed; only its trace in the case folder is missing.
        log_change.exception(e, "ステータス変更失敗");
        overlay.hide();
        dialogs::show_error(app, "ステータスは変更しましたが、案件フォルダへのログ書き出しに失敗しました。\n" +
                                     QString::fromUtf8(e.what()));
    }
    overlay.hide();
    if (!still_here()) return true;
    report_done("ステータスを「" + qlabel(*target) + "」に変更しました。", warning,
                *target == Status::LEGAL_MANAGER_REVIEW || *target == Status::READY_FOR_APPROVAL ||
                    *target == Status::COMPLETED);
    return true;
}

void DetailFrame::write_status_snapshots(const std::string& new_status) {
    auto fresh = RequestRepo::get_by_request_id(cfg(), view_.request_id);
    if (!fresh || fresh->folder_path.empty()) return;
    // Each record on its own: a meta snapshot that cannot be written must not
    // cost a completed case its final snapshot, which nothing writes later.
    std::vector<std::string> failed;
    auto attempt = [&](const char* what, auto&& write) {
        try {
            write();
        } catch (const FinalSnapshotExistsError&) {
            throw;
        } catch (const std::exception& e) {
            log_change.warning("%s の書き出しに失敗: %s", what, e.what());
            failed.push_back(e.what());
        }
    };
    attempt("meta_snapshot", [&] { write_meta_snapshot(fresh->folder_path, *fresh); });
    std::optional<std::vector<RequestItem>> read_items;
    if (new_status == Status::COMPLETED)
        attempt("checklist items", [&] { read_items = RequestItemRepo::list_by_request(cfg(), view_.request_id); });
    // The final snapshot is written once and kept for good: without its
    // checklist it is not written at all rather than written wrong.
    if (read_items) {
        const std::vector<RequestItem>& items = *read_items;
        try {
            attempt("final_snapshot", [&] { write_final_snapshot(fresh->folder_path, *fresh, items); });
        } catch (const FinalSnapshotExistsError& e) {
            log_change.warning("%s", e.what());
            dialogs::show_error(app_, QString::fromUtf8(S::ERR_FINAL_SNAPSHOT_EXISTS));
        }
        attempt("checklist_txt", [&] { write_checklist_txt(fresh->folder_path, *fresh, items); });
    }
    if (!failed.empty()) {
        std::string all;
        for (const auto& f : failed) all += (all.empty() ? "" : "\n") + f;
        throw std::runtime_error(all);
    }
}

}  // namespace talvern::ui
