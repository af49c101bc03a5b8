#include "core/services/additional_upload.h"

#include "core/cases/repository.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/services/file_staging.h"
#include "core/services/folder_manager.h"

#include <stdexcept>

namespace talvern {

namespace {
const Logger log_upload("additional_upload");
}  // namespace

AddedFiles add_request_files(const AppConfig& cfg, const Request& request, const std::vector<std::string>& paths,
                             const std::string& actor) {
    // Without a case folder the files would land beside the program.
    if (request.folder_path.empty()) throw std::runtime_error("案件フォルダが登録されていません: " + request.request_id);

    // The copies are made before the database is locked for everybody.
    FileStaging staging(cfg, FileStaging::root_for_case_folder(request.folder_path));
    for (const auto& path : paths) staging.stage(path);
    staging.make_durable();

    AddedFiles out;
    ShareChanges placed;
    try {
        with_retry(cfg, [&](Connection& conn) {
            out = AddedFiles{};
            placed.note_newest_rows(conn);
            // The screen may have been opened before the case was completed;
            // a completed case's originals are sealed by its final snapshot.
            if (conn.query_int("SELECT 1 FROM requests WHERE request_id = ? AND status = ?", request.request_id,
                               Status::COMPLETED))
                throw std::runtime_error("この案件は完了しています。画面を開き直してください。");
            for (const StagedFile& staged : staging.files()) {
                FileRecord f = staging.place(staged, request.folder_path, AREA_REQUEST, &placed);
                f.request_id = request.request_id;
                f.kind = FileKind::ORIGINAL;
                f.version = 0;  // the next version of the case's originals
                f.uploaded_by = actor;
                f.id = FileRepo::insert(conn, f);
                AuditRepo::log(conn, request.request_id, "FILE_UPLOAD", actor,
                               "additional upload (original): " + f.original_name);
                out.files.push_back(std::move(f));
            }
            RequestRepo::set_unread_upload(conn, request.request_id, true);
            placed.sync_entries();
        });
    } catch (...) {
        out.warning = undo_or_note_stored(placed, cfg);
    }
    out.digests = FileStaging::digests_of(out.files);
    log_upload.info("追加資料アップロード: %s %zu件", request.request_id.c_str(), out.files.size());
    return out;
}

}  // namespace talvern
