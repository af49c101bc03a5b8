#include "core/services/file_staging.h"

#include "core/foundation/clock.h"
#include "core/foundation/durable.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/foundation/strings.h"
#include "core/services/integrity.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace talvern {

namespace {

const Logger logger("file_staging");

constexpr std::int64_t kMiB = 1048576;

long process_id() {
#ifdef _WIN32
    return static_cast<long>(::_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// <time>_<pid>_<random>: unique across PCs and processes, and the time tells
// the administrator when a leftover was made.
std::string staging_folder_name() {
    const DateTime now = clock::now();
    std::random_device rd;
    return strfmt("%04d%02d%02d-%02d%02d%02d_%ld_%08x", now.date.year, now.date.month, now.date.day, now.hour,
                  now.minute, now.second, process_id(), static_cast<unsigned>(rd()));
}

}  // namespace

std::optional<std::string> attachment_problem(const AppConfig& cfg, const std::string& path) {
    const fs::path p = paths::from_utf8(path);
    const std::string name = paths::to_utf8(p.filename());
    const std::string ext = stored_extension(name);
    if (std::find(cfg.accepted_extensions.begin(), cfg.accepted_extensions.end(), ext) == cfg.accepted_extensions.end())
        return fill(S::NEW_MSG_EXT_BLOCKED, {{"ext", ext.empty() ? "（拡張子なし）" : ext}});
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (!ec && static_cast<std::int64_t>(size) > static_cast<std::int64_t>(cfg.max_file_size_mb) * kMiB)
        return fill(S::NEW_MSG_SIZE_OVER, {{"max_mb", std::to_string(cfg.max_file_size_mb)}, {"name", strip_bidi_controls(name)}});
    return std::nullopt;
}

FileStaging::FileStaging(const AppConfig& cfg, std::string storage_root) : cfg_(cfg), root_(std::move(storage_root)) {}

FileStaging::~FileStaging() {
    if (folder_.empty()) return;
    const fs::path dir = paths::from_utf8(folder_);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec) {
        logger.warning("ステージングフォルダを削除できませんでした: %s – %s", folder_.c_str(), ec.message().c_str());
    }
    // "_staging" itself stays: every upload of every PC uses it, and making
    // and removing it each time cost two more round trips to the share.
}

std::string FileStaging::root_for(const AppConfig& cfg, bool is_sensitive) {
    return is_sensitive ? cfg.storage_root_legal_only : cfg.storage_root_general;
}

std::string FileStaging::root_for_case_folder(const std::string& case_folder) {
    return paths::to_utf8(paths::from_utf8(case_folder).parent_path());
}

const StagedFile& FileStaging::stage(const std::string& source_path) {
    if (auto problem = attachment_problem(cfg_, source_path)) throw AttachmentRejected(*problem);
    if (folder_.empty()) {
        const fs::path base = paths::from_utf8(root_) / STAGING_DIR_NAME;
        fs::path dir;
        std::error_code ec;
        // A name is taken only by a process of the same pid in the same
        // second with the same random number; another process may remove the
        // emptied "_staging" between our two steps. Either way: try again.
        for (int attempt = 0; attempt < 10 && dir.empty(); ++attempt) {
            fs::create_directories(base);
            fs::path candidate = base / staging_folder_name();
            if (fs::create_directory(candidate, ec)) dir = candidate;
            else if (ec && ec != std::errc::no_such_file_or_directory) break;
        }
        if (dir.empty())
            throw fs::filesystem_error("ステージングフォルダを作成できません", base,
                                       ec ? ec : std::make_error_code(std::errc::file_exists));
        folder_ = paths::to_utf8(dir);
    }

    StagedFile f;
    f.source_path = source_path;
    f.original_name = strip_bidi_controls(paths::to_utf8(paths::from_utf8(source_path).filename()));
    f.staged_path = paths::to_utf8(paths::from_utf8(folder_) / (std::to_string(files_.size()) + ".part"));
    copy_to_new_file(source_path, f.staged_path, &f.sha256, progress_);
    f.file_size = static_cast<std::int64_t>(fs::file_size(paths::from_utf8(f.staged_path)));
    // The file may have grown since it was judged.
    if (f.file_size > static_cast<std::int64_t>(cfg_.max_file_size_mb) * kMiB) {
        std::error_code ec;
        fs::remove(paths::from_utf8(f.staged_path), ec);
        throw AttachmentRejected(fill(S::NEW_MSG_SIZE_OVER, {{"max_mb", std::to_string(cfg_.max_file_size_mb)},
                                                             {"name", f.original_name}}));
    }
    // Writing out begins now, while the next file is copied; make_durable()
    // then mostly finds it done.
    durable::start_writeback(f.staged_path);
    logger.info("ステージング: %s → %s", source_path.c_str(), f.staged_path.c_str());
    files_.push_back(std::move(f));
    return files_.back();
}

void FileStaging::make_durable() {
    for (; durable_count_ < files_.size(); ++durable_count_) durable::sync_file(files_[durable_count_].staged_path);
}

FileRecord FileStaging::place(const StagedFile& file, const std::string& case_folder, const std::string& area,
                              ShareChanges* changes) {
    make_durable();
    const std::string dest_dir = get_area_path(case_folder, area);
    // The stored name is derived from the user's file name, as a copy would be.
    const std::string source_name = paths::to_utf8(paths::from_utf8(file.source_path).filename());
    ReservedName reserved;
    try {
        // A rename to the first free name: exclusive, so nothing is ever
        // replaced, and no byte is copied while the caller holds its lock.
        reserved = claim_stored_name(source_name, dest_dir, cfg_.path_max_length,
                                     [&](const std::string& target) { return move_if_absent(file.staged_path, target); });
    } catch (const fs::filesystem_error& e) {
        if (e.code() != std::errc::cross_device_link) throw;
        // Not the same file system after all (a root mounted in pieces): copy
        // under the lock rather than fail, and say so.
        logger.warning("ステージングから移動できないためコピーします: %s – %s", file.staged_path.c_str(), e.what());
        std::string digest;
        reserved = claim_stored_name(source_name, dest_dir, cfg_.path_max_length, [&](const std::string& target) {
            try {
                copy_to_new_file(file.staged_path, target, &digest);
                return true;
            } catch (const fs::filesystem_error& copy_error) {
                if (copy_error.code() == std::errc::file_exists) return false;
                throw;
            }
        });
        if (digest != file.sha256) {
            std::error_code ignored;
            fs::remove(paths::from_utf8(reserved.path), ignored);
            throw std::runtime_error("ステージングしたファイルが変化しました: " + file.original_name);
        }
        try {
            durable::sync_file(reserved.path);
        } catch (...) {
            std::error_code ignored;
            fs::remove(paths::from_utf8(reserved.path), ignored);
            throw;
        }
        std::error_code ignored;
        fs::remove(paths::from_utf8(file.staged_path), ignored);
    }
    if (changes) changes->add_file(reserved.path);
    logger.info("ファイルコピー: %s → %s", file.source_path.c_str(), reserved.path.c_str());

    FileRecord rec;
    rec.original_name = file.original_name;
    rec.stored_name = reserved.name;
    rec.stored_path = reserved.path;
    rec.area = area;
    rec.sha256 = file.sha256;
    rec.file_size = file.file_size;
    return rec;
}

FileDigests FileStaging::digests_of(const std::vector<FileRecord>& placed) {
    FileDigests out;
    for (const auto& f : placed) out[f.stored_name] = f.sha256;
    return out;
}

std::vector<std::string> stale_staging_folders(const std::string& storage_root, std::chrono::hours older_than) {
    std::vector<std::string> out;
    const fs::path base = paths::from_utf8(storage_root) / STAGING_DIR_NAME;
    std::error_code ec;
    if (storage_root.empty() || !fs::is_directory(base, ec)) return out;
    const auto limit = fs::file_time_type::clock::now() - older_than;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec)) continue;
        const auto modified = fs::last_write_time(it->path(), entry_ec);
        if (!entry_ec && modified < limit) out.push_back(paths::to_utf8(it->path()));
    }
    if (ec) throw fs::filesystem_error("ステージングフォルダを一覧できません", base, ec);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace talvern
