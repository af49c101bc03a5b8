#include "core/services/snapshot.h"

#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/foundation/durable.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace talvern {

namespace {

const Logger logger("snapshot");

std::string platform_text(const std::string& text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

std::string dump(const ojson& doc) {
    return platform_text(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

ojson opt_date(const std::optional<Date>& d) { return d ? ojson(d->iso()) : ojson(nullptr); }

fs::path log_dir_of(const std::string& case_folder) {
    fs::path dir = paths::from_utf8(get_area_path(case_folder, AREA_LOG));
    fs::create_directories(dir);
    return dir;
}

std::FILE* open_for_write(const fs::path& p, bool exclusive) {
#ifdef _WIN32
    return ::_wfopen(p.c_str(), exclusive ? L"wbx" : L"wb");
#else
    return std::fopen(p.c_str(), exclusive ? "wbx" : "wb");
#endif
}

// Writes all bytes; on failure removes the file and throws.
void write_all(std::FILE* f, const fs::path& p, const std::string& bytes) {
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(p, ignored);
        throw fs::filesystem_error("書き込みに失敗しました", p, std::error_code(err ? err : EIO, std::generic_category()));
    }
}

// Writes the bytes whole into a new file of its own beside `target` and
// returns its path; on failure nothing is left and the error passes on. Its
// name ("~" and eight hex digits) is shorter than any file the log folder
// holds, so a file whose path fits the Windows path limit never fails for
// its temporary file.
fs::path write_aside(const fs::path& target, const std::string& bytes) {
    std::random_device rd;
    const fs::path tmp = target.parent_path() / strfmt("~%08x.tmp", static_cast<unsigned>(rd()));
    std::FILE* f = open_for_write(tmp, true);
    if (!f) throw fs::filesystem_error("書き込みに失敗しました", tmp, std::error_code(errno, std::generic_category()));
    write_all(f, tmp, bytes);
    return tmp;
}

// Replaces the file as a whole: a reader (or a failure half-way) never meets
// a half-written snapshot.
void replace_file(const fs::path& target, const std::string& bytes) {
    const fs::path tmp = write_aside(target, bytes);
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw fs::filesystem_error("書き込みに失敗しました", target, ec);
    }
}

// In the order the folder lists the files.
ojson digests_json(const ListedDigests& files) {
    ojson obj = ojson::object();
    for (const auto& [name, digest] : files) obj[name] = digest;
    return obj;
}

// The members both case snapshots open with.
ojson case_head(const Request& r) {
    ojson doc = ojson::object();
    doc["request_id"] = r.request_id;
    doc["title"] = r.title;
    doc["contract_type"] = r.contract_type;
    doc["counterparty"] = r.counterparty;
    doc["requester_name"] = r.requester_name;
    return doc;
}

// Replaces the file with the document and logs it as `what`.
std::string replace_logged(const fs::path& p, const std::string& bytes, const char* what) {
    replace_file(p, bytes);
    const std::string out = paths::to_utf8(p);
    logger.info("%s 書き出し: %s", what, out.c_str());
    return out;
}

}  // namespace

std::string snapshot_timestamp() {
    std::string s = clock::now().format_seconds();
    s[10] = 'T';
    return s;
}

std::string write_meta_snapshot(const std::string& case_folder, const Request& r) {
    ojson doc = case_head(r);
    doc["requester_dept"] = r.requester_dept;
    doc["status"] = r.status;
    doc["status_label"] = Status::label(r.status);
    doc["eta_mode"] = r.eta_mode;
    doc["eta_date"] = opt_date(r.eta_date);
    doc["eta_relative_days"] = r.eta_relative_days ? ojson(*r.eta_relative_days) : ojson(nullptr);
    doc["external_deadline"] = opt_date(r.external_deadline);
    doc["is_sensitive"] = r.is_sensitive;
    doc["has_dpa"] = r.has_dpa;
    doc["folder_path"] = r.folder_path.empty() ? case_folder : r.folder_path;
    doc["note"] = r.note;
    doc["snapshot_at"] = snapshot_timestamp();
    return replace_logged(log_dir_of(case_folder) / META_SNAPSHOT_NAME, dump(doc), "meta_snapshot");
}

std::string write_files_snapshot(const std::string& case_folder, const FileDigests& known) {
    ojson doc = ojson::object();
    doc["files"] = digests_json(scan_area_listed(get_area_path(case_folder, AREA_REQUEST), known));
    doc["snapshot_at"] = snapshot_timestamp();
    return replace_logged(log_dir_of(case_folder) / FILES_SNAPSHOT_NAME, dump(doc), "files_snapshot");
}

std::string write_final_snapshot(const std::string& case_folder, const Request& r,
                                 const std::vector<RequestItem>& items) {
    const fs::path p = log_dir_of(case_folder) / FINAL_SNAPSHOT_NAME;
    const std::string out = paths::to_utf8(p);
    std::error_code ec;
    if (fs::exists(p, ec)) throw FinalSnapshotExistsError(out);

    ojson doc = case_head(r);
    doc["status"] = Status::COMPLETED;
    doc["completed_at"] = snapshot_timestamp();
    ojson checklist = ojson::array();
    for (const auto& it : items) {
        ojson entry = ojson::object();
        entry["key"] = it.item_key;
        entry["label"] = it.item_label;
        entry["required"] = it.is_required;
        entry["submitted"] = it.is_submitted;
        checklist.push_back(std::move(entry));
    }
    doc["checklist"] = std::move(checklist);
    doc["files_sha256"] = digests_json(scan_area_listed(get_area_path(case_folder, AREA_REQUEST)));

    // Written whole beside its name, on disk, and only then given the name,
    // without replacing: of two PCs completing the case at once, one places
    // it and the other gets the error. The name is never written again, so a
    // write cut short (a crash, a share gone) must not leave half a document
    // under it.
    const fs::path tmp = write_aside(p, dump(doc));
    bool placed = false;
    try {
        durable::sync_file(paths::to_utf8(tmp));
        placed = move_if_absent(paths::to_utf8(tmp), out);
    } catch (...) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw;
    }
    if (!placed) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw FinalSnapshotExistsError(out);
    }
    logger.info("final_snapshot 書き出し: %s", out.c_str());
    return out;
}

std::string write_checklist_txt(const std::string& case_folder, const Request& r,
                                const std::vector<RequestItem>& items) {
    std::string rule;
    for (int i = 0; i < 40; ++i) rule += "─";
    std::string t;
    auto line = [&](const std::string& s) { t += s + "\n"; };
    line("案件番号: " + r.request_id);
    line("件名: " + r.title);
    line("契約類型: " + r.contract_type);
    line("相手方: " + r.counterparty);
    line("依頼者: " + r.requester_name + " (" + r.requester_dept + ")");
    line("ステータス: " + Status::label(r.status));
    line("更新日時: " + snapshot_timestamp());
    line("");
    line(rule);
    line("提出物チェックリスト");
    line(rule);
    for (const auto& it : items) {
        line(std::string("  ") + (it.is_submitted ? "☑" : "☐") + " " + (it.is_required ? "【必須】" : "【任意】") + " " +
             it.item_label);
        if (!it.help_text.empty()) line("      ヒント: " + it.help_text);
    }
    line("");
    line(rule);
    line("※ このファイルはシステムが自動生成した補助用サマリです。");
    line("  正式なデータはアプリケーション (DB / JSON) を参照してください。");
    return replace_logged(log_dir_of(case_folder) / paths::from_utf8(CHECKLIST_TXT_NAME), platform_text(t),
                          "チェックリスト.txt");
}

}  // namespace talvern
