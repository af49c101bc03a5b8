// The additional upload of the detail screen ("+ 資料を追加する"): files the
// requester or legal add to the case's submitted originals after the fact.
#include "core/access/auth_models.h"
#include "core/access/auth_service.h"
#include "core/foundation/log.h"
#include "core/review/mirevo_engine.h"
#include "core/services/additional_upload.h"
#include "core/services/file_staging.h"
#include "core/services/snapshot.h"
#include "ui/detail/detail_frame.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/still_here.h"
#include "ui/widgets/guarded_save.h"

namespace talvern::ui {

namespace {
const Logger log_upload("ui.detail_frame");
}

void DetailFrame::add_files() {
    if (!view_.found()) return;
    if (!current_user_has_any_role({RoleCode::REQUESTER, RoleCode::LEGAL, RoleCode::LEGAL_MANAGER,
                                    RoleCode::SYSTEM_ADMIN})) {
        dialogs::show_error(app_, "ファイルアップロードの権限がありません。");
        return;
    }
    const QStringList chosen = dialogs::get_open_file_names(app_, "追加資料を選択");
    if (chosen.isEmpty()) return;

    // Every file is checked before the write scope opens, so no message box
    // waits for the user while the database is locked. A refused file is
    // skipped; the others go on — unless the user was signed out inside its
    // box: then nothing they began goes on.
    const StillHere still_here(this);
    std::vector<std::string> accepted;
    for (const QString& path : chosen) {
        const std::string p = path.toStdString();
        if (auto refusal = attachment_problem(cfg(), p)) {
            dialogs::show_error(app_, QString::fromStdString(*refusal));
            if (!still_here()) return;
            continue;
        }
        accepted.push_back(p);
    }
    if (accepted.empty()) return;

    // What follows the stored write needs none of the screen, which a box on
    // the way may take down.
    const std::string request_id = view_.request_id;
    const std::string folder = view_.request->folder_path;
    const std::string actor_name = actor();
    dialogs::SavingOverlay overlay(app_);
    overlay.show();
    AddedFiles added;
    try {
        added = add_request_files(cfg(), *view_.request, accepted, actor_name);
    } catch (const std::exception& e) {
        overlay.hide();
        log_upload.exception(e, "アップロード失敗");
        report_write_failure(app_, "アップロードに失敗しました。", e);
        return;
    }
    try {
        // The new files become the reference of the integrity check.
        write_files_snapshot(folder, added.digests);
    } catch (const std::exception& e) {
        log_upload.exception(e, "アップロード失敗");
        overlay.hide();
        dialogs::show_error(app_, "資料は登録しましたが、案件フォルダへのログ書き出しに失敗しました。\n" +
                                      QString::fromUtf8(e.what()));
    }
    for (const auto& f : added.files)
        mirevo::add_contract_file(request_id, f.original_name, f.stored_path, "sales", "initial", actor_name);
    overlay.hide();
    if (still_here()) report_done("追加資料をアップロードしました。", added.warning, false);
}

}  // namespace talvern::ui
