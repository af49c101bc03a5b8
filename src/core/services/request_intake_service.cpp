#include "core/services/request_intake_service.h"

#include "core/access/auth.h"
#include "core/access/auth_service.h"
#include "core/foundation/db.h"
#include "core/services/eta_calculator.h"
#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/cases/repository.h"
#include "core/services/snapshot.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace talvern {

namespace {

const Logger logger("request_intake_service");

const char* py_bool(bool b) { return b ? "True" : "False"; }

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

    IntakeResult result;
    Request row;
    std::vector<RequestItem> items;
    ShareChanges created;
    FileDigests known;
    try {
        with_retry(cfg, [&](Connection& conn) {
            const std::string id = SequenceRepo::next_id(conn, today.year, cfg.request_id_prefix);
            const std::string folder =
                create_request_folder(cfg, id, req.type_label, req.counterparty, req.is_sensitive, &created);
            const std::string area = get_area_path(folder, AREA_REQUEST);

            std::vector<FileRecord> files;
            for (const auto& src : req.attached_files) {
                std::string digest;
                auto [stored_name, stored_path] = copy_file_safe(src, area, cfg.path_max_length, &created, &digest);
                FileRecord f;
                f.request_id = id;
                f.original_name = paths::to_utf8(paths::from_utf8(src).filename());
                f.stored_name = stored_name;
                f.stored_path = stored_path;
                f.area = AREA_REQUEST;
                f.kind = FileKind::ORIGINAL;
                // The digest of exactly the bytes written to the stored copy,
                // taken while copying instead of reading the copy back.
                f.sha256 = digest;
                known[stored_name] = digest;
                f.file_size = static_cast<std::int64_t>(fs::file_size(paths::from_utf8(stored_path)));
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
                    conn.execute("UPDATE requests SET requester_user_id = ?, owner_department_id = ? WHERE request_id = ?",
                                 session->user_id, session->department_ids.front(), id);
                else
                    conn.execute("UPDATE requests SET requester_user_id = ? WHERE request_id = ?", session->user_id, id);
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

            result.request_id = id;
            result.folder_path = folder;
            result.stored_files = std::move(files);
        });
    } catch (...) {
        // Nothing of this registration is in the database; leave no orphan
        // folder or copy on the share either.
        created.undo();
        throw;
    }

    // After the commit: the case exists whatever happens to these files.
    write_meta_snapshot(result.folder_path, row);
    write_files_snapshot(result.folder_path, known);
    write_checklist_txt(result.folder_path, row, items);

    logger.info("受付登録完了: %s", result.request_id.c_str());
    return result;
}

}  // namespace talvern
