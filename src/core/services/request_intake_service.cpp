#include "core/services/request_intake_service.h"

#include "core/access/auth.h"
#include "core/access/auth_service.h"
#include "core/foundation/db.h"
#include "core/services/eta_calculator.h"
#include "core/services/file_staging.h"
#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/cases/repository.h"
#include "core/services/snapshot.h"

#include <filesystem>
#include <functional>
#include <utility>

namespace fs = std::filesystem;

namespace talvern {

namespace {

const Logger logger("request_intake_service");

const char* py_bool(bool b) { return b ? "True" : "False"; }

// A folder of the ID being issued that no case points to is what an
// interrupted registration left (the database rolled back, the share did
// not): moved aside whole, never adopted, never deleted. The roots were
// listed before the lock; a folder gone since (another registration that
// rolled back and cleared up) is passed over. One made since the listing by a
// registration that then died is not seen here, but the new case folder is
// made only where no folder stands, so it is never adopted either.
void set_aside_leftovers(Connection& conn, const RootFolders& listed, const std::string& id) {
    for (const auto& folder : folders_with_request_id(listed, id)) {
        std::error_code ec;
        if (!fs::is_directory(paths::from_utf8(folder), ec)) continue;
        if (conn.query_int("SELECT 1 FROM requests WHERE folder_path = ? LIMIT 1", folder)) continue;
        set_aside_folder(folder);
    }
}

// The numbering can lag behind the stored IDs (imported cases, a counter
// restored or edited by hand). Then the issued ID's folders are an existing
// case's, whatever spelling its stored path has: nothing may be moved.
void require_unused_id(Connection& conn, const std::string& id) {
    if (!conn.query_int("SELECT 1 FROM requests WHERE request_id = ? LIMIT 1", id)) return;
    logger.error("採番した依頼番号が既存の案件と重複しています: %s", id.c_str());
    throw std::runtime_error("依頼番号 " + id + " は既に使われています。採番を確認してください。");
}

// After the commit the case exists whatever happens here: each file is
// written on its own, and what fails is named in the returned warning
// instead of failing a registration that has taken place.
std::string write_log_files(const IntakeResult& result, const Request& row, const std::vector<RequestItem>& items) {
    const FileDigests known = FileStaging::digests_of(result.stored_files);
    const std::pair<const char*, std::function<void()>> writes[] = {
        {META_SNAPSHOT_NAME, [&] { write_meta_snapshot(result.folder_path, row); }},
        {FILES_SNAPSHOT_NAME, [&] { write_files_snapshot(result.folder_path, known); }},
        {CHECKLIST_TXT_NAME, [&] { write_checklist_txt(result.folder_path, row, items); }},
    };
    std::string failed;
    for (const auto& [name, write] : writes) {
        try {
            write();
        } catch (const std::exception& e) {
            logger.warning("登録後の記録ファイルを書き込めませんでした [%s] %s: %s", result.request_id.c_str(), name, e.what());
            failed += std::string("\n  - ") + name + ": " + e.what();
        }
    }
    if (failed.empty()) return {};
    return "依頼は " + result.request_id + " として登録されましたが、案件フォルダの 90_Log に次の記録を書き込めませんでした。" +
           "再登録はしないでください。" + failed;
}

}  // namespace

std::vector<RequestItem> build_checklist(const IntakeRequest& req, const AppConfig& cfg, const std::string& request_id) {
    std::vector<RequestItem> items;
    auto add = [&](const ChecklistItemDef& def, bool ticked) {
        RequestItem it;
        it.request_id = request_id;
        it.item_key = def.key;
        it.item_label = def.label;
        it.is_required = def.required;
        it.is_submitted = ticked;
        it.help_text = def.help;
        it.sort_order = static_cast<int>(items.size());
        items.push_back(std::move(it));
    };
    if (const ContractTypeDef* type = cfg.find_contract_type(req.type_key)) {
        for (const auto& def : type->items) {
            auto tick = req.checklist_inputs.find(def.key);
            add(def, tick != req.checklist_inputs.end() && tick->second);
        }
    }
    // The data-processing items are checked by legal later, never ticked here.
    if (req.has_dpa)
        for (const auto& def : cfg.dpa_items) add(def, false);
    return items;
}

IntakeResult register_request(const IntakeRequest& req, const AppConfig& cfg, const std::string& actor) {
    const auto& session = get_current_session();
    if (session) require_role(RoleCode::REQUESTER, &cfg, "register_request");

    const Date today = clock::today();
    const Date eta = calc_initial_eta(today, cfg);

    // The slow part first, with no lock held: copy and fingerprint every
    // attachment into a staging folder beside the case folders. Whatever
    // happens below, the staging folder goes when `staging` does.
    FileStaging staging(cfg, FileStaging::root_for(cfg, req.is_sensitive));
    if (req.copy_progress) staging.set_progress(req.copy_progress);
    for (const auto& src : req.attached_files) staging.stage(src);
    staging.make_durable();

    const RootFolders listed = list_root_folders(cfg);

    IntakeResult result;
    Request row;
    std::vector<RequestItem> items;
    ShareChanges created;
    std::string stored_despite;
    try {
        with_retry(cfg, [&](Connection& conn) {
            try {
                created.note_newest_rows(conn);
                const std::string id = SequenceRepo::next_id(conn, today.year, cfg.request_id_prefix);
                require_unused_id(conn, id);
                set_aside_leftovers(conn, listed, id);
                const std::string folder =
                    create_new_request_folder(cfg, id, req.type_label, req.counterparty, req.is_sensitive, &created);

                std::vector<FileRecord> files;
                for (const StagedFile& staged : staging.files()) {
                    FileRecord f = staging.place(staged, folder, AREA_REQUEST, &created);
                    f.request_id = id;
                    f.kind = FileKind::ORIGINAL;
                    f.uploaded_by = actor;
                    files.push_back(std::move(f));
                }

                row.request_id = id;
                row.title = req.title;
                row.contract_type = req.type_key;
                row.counterparty = req.counterparty;
                row.requester_name = actor;
                row.requester_dept = req.dept;
                row.status = Status::RECEIVED;
                row.eta_mode = "fixed";
                row.eta_date = eta;
                row.external_deadline = req.external_deadline;
                row.is_sensitive = req.is_sensitive;
                row.has_dpa = req.has_dpa;
                row.has_unread_upload = false;
                row.folder_path = folder;
                row.note = req.note;
                RequestRepo::insert(conn, row);

                if (session) {
                    if (!session->department_ids.empty())
                        conn.execute(
                            "UPDATE requests SET requester_user_id = ?, owner_department_id = ? WHERE request_id = ?",
                            session->user_id, session->department_ids.front(), id);
                    else
                        conn.execute("UPDATE requests SET requester_user_id = ? WHERE request_id = ?", session->user_id,
                                     id);
                }

                items = build_checklist(req, cfg, id);
                if (!items.empty()) RequestItemRepo::bulk_insert(conn, items);
                for (const auto& f : files) FileRepo::insert(conn, f);

                StatusEntry first;
                first.request_id = id;
                first.new_status = Status::RECEIVED;
                first.changed_by = actor;
                first.comment = "新規依頼作成";
                StatusRepo::insert(conn, first);

                AuditRepo::log(conn, id, "CREATE", actor,
                               "type=" + req.type_key + ", sensitive=" + py_bool(req.is_sensitive) +
                                   ", dpa=" + py_bool(req.has_dpa));

                // The case folder, its sub-folders and the moved files are
                // on disk before the rows that point to them commit.
                created.sync_entries();

                result.request_id = id;
                result.folder_path = folder;
                result.stored_files = std::move(files);
            } catch (...) {
                // Clear the share while the lock is still held, so the next
                // registration (which gets the same ID) never meets our folder.
                created.undo();
                throw;
            }
        });
    } catch (...) {
        // Also when the commit itself failed: nothing of this registration is
        // in the database, so nothing of it stays on the share — unless the
        // commit reached the disk after all: then it all stays and the
        // registration goes on as done, with a warning.
        stored_despite = undo_or_note_stored(created, cfg);
    }

    const std::string log_warning = write_log_files(result, row, items);
    result.warning = stored_despite.empty() || log_warning.empty() ? stored_despite + log_warning
                                                                   : stored_despite + "\n\n" + log_warning;
    logger.info("受付登録完了: %s", result.request_id.c_str());
    return result;
}

}  // namespace talvern
