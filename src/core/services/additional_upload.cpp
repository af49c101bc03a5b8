#include "core/services/additional_upload.h"

#include "core/cases/repository.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/foundation/strings.h"
#include "core/services/folder_manager.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <filesystem>

namespace fs = std::filesystem;

namespace talvern {

namespace {
const Logger log_upload("additional_upload");

std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

struct PlacedFile {
    std::string stored_name;
    std::string stored_path;
    std::string sha256;
};

// Puts one chosen file into the case's request area under a name no file
// there has, with the digest of the bytes written.
PlacedFile place_in_request_area(const AppConfig& cfg, const std::string& src, const std::string& area,
                                 ShareChanges& changes) {
    PlacedFile p;
    std::tie(p.stored_name, p.stored_path) = copy_file_safe(src, area, cfg.path_max_length, &changes, &p.sha256);
    return p;
}
}  // namespace

std::optional<std::string> upload_refusal(const AppConfig& cfg, const std::string& path) {
    const fs::path p = paths::from_utf8(path);
    const std::string ext = lower_ascii(paths::to_utf8(p.extension()));
    const auto& accepted = cfg.accepted_extensions;
    if (std::find(accepted.begin(), accepted.end(), ext) == accepted.end())
        return fill(S::NEW_MSG_EXT_BLOCKED, {{"ext", ext}});
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (!ec && static_cast<double>(size) / 1048576.0 > cfg.max_file_size_mb)
        return fill(S::NEW_MSG_SIZE_OVER,
                    {{"max_mb", std::to_string(cfg.max_file_size_mb)}, {"name", paths::to_utf8(p.filename())}});
    return std::nullopt;
}

AddedFiles add_request_files(const AppConfig& cfg, const Request& request, const std::vector<std::string>& paths_in,
                             const std::string& actor) {
    AddedFiles out;
    ShareChanges created;
    try {
        with_retry(cfg, [&](Connection& conn) {
            out = AddedFiles{};
            const std::string area = get_area_path(request.folder_path, AREA_REQUEST);
            for (const auto& src : paths_in) {
                PlacedFile placed = place_in_request_area(cfg, src, area, created);
                FileRecord f;
                f.request_id = request.request_id;
                f.original_name = paths::to_utf8(paths::from_utf8(src).filename());
                f.stored_name = placed.stored_name;
                f.stored_path = placed.stored_path;
                f.area = AREA_REQUEST;
                f.kind = FileKind::ORIGINAL;
                f.version = 0;  // the next version of the case's originals
                f.sha256 = placed.sha256;
                f.file_size = static_cast<std::int64_t>(fs::file_size(paths::from_utf8(placed.stored_path)));
                f.uploaded_by = actor;
                f.id = FileRepo::insert(conn, f);
                AuditRepo::log(conn, request.request_id, "FILE_UPLOAD", actor,
                               "additional upload (original): " + f.original_name);
                out.digests[f.stored_name] = f.sha256;
                out.files.push_back(std::move(f));
            }
            RequestRepo::set_unread_upload(conn, request.request_id, true);
        });
    } catch (...) {
        created.undo();
        throw;
    }
    log_upload.info("追加資料アップロード: %s %zu件", request.request_id.c_str(), out.files.size());
    return out;
}

}  // namespace talvern
