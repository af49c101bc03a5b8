#pragma once
// Staging of user files: every write of the program that stores a user's file
// in a case folder (registration, the additional upload of the case screen,
// the legal return, the re-submission) copies and fingerprints the file
// BEFORE it opens its write scope, and inside the write scope only moves the
// finished copy into place and writes its rows. The database on the share is
// locked for every user while a write scope is open, so a slow copy (a large
// attachment, a slow network) must never run inside one.
//
// The copy goes to a staging folder under the storage root the case folder
// lies in, so it is on the same file system and the move is a rename:
//
//     <storage root>/_staging/<time>_<pid>_<random>/<n>.part
//
// "_staging" can never be a case folder (those begin with the request ID), and
// it is the one folder under a root that no case points to by design.
//
// How a caller uses it:
//
//     FileStaging staging(cfg, FileStaging::root_for_case_folder(req.folder_path));
//     for (const auto& path : chosen) staging.stage(path);  // copy + SHA-256, no lock held
//     staging.make_durable();                               // the copies on disk, no lock held
//     ShareChanges placed;                                  // what the write scope puts on the share
//     try {
//         with_retry(cfg, [&](Connection& conn) {
//             placed.note_newest_rows(conn);                // what "stored" is judged against
//             for (const StagedFile& f : staging.files()) {
//                 FileRecord rec = staging.place(f, req.folder_path, AREA_REQUEST, &placed);  // a rename
//                 rec.request_id = req.request_id;
//                 rec.kind = FileKind::ORIGINAL;
//                 rec.uploaded_by = actor;
//                 FileRepo::insert(conn, rec);
//             }
//             // ... the other rows of the action
//             placed.sync_entries();  // the moved files' folder entries on disk before the commit
//         });
//     } catch (...) {
//         // The case folder holds nothing of a rolled-back action; what a
//         // commit that reached the disk despite its error placed stays.
//         out.warning = undo_or_note_stored(placed, cfg);
//     }
//     // After the commit: write_files_snapshot(folder, digests of the placed files) etc.
//
// The staging folder and every copy still in it are removed when the
// FileStaging object goes away, on success and on failure alike; "_staging"
// itself stays, empty, for the next upload. A folder
// left by a crash is ignored by everyone; `talvern-admin doctor` lists the
// ones older than a day (stale_staging_folders) for the administrator.
//
// Single files: stage() refuses, with the new request form's own messages, a
// file whose extension is not in `accepted_extensions` or that is larger than
// `max_file_size_mb` (AttachmentRejected). A screen that skips such files and
// goes on with the others asks attachment_problem() first.
#include "core/cases/models.h"
#include "core/foundation/config.h"
#include "core/services/folder_manager.h"
#include "core/services/integrity.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

inline constexpr const char* STAGING_DIR_NAME = "_staging";

// A file the configuration does not allow (extension or size). The text is
// the user's message, e.g. "許可されていないファイル形式です: .exe".
class AttachmentRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One staged copy of a user's file.
struct StagedFile {
    std::string source_path;    // the user's file, as given
    std::string original_name;  // its file name as the user had it (bidirectional controls removed)
    std::string staged_path;    // the copy in the staging folder
    std::string sha256;         // of exactly the bytes copied, 64 lower-case hex digits
    std::int64_t file_size = 0;  // bytes copied
};

// The message that refuses the file, or none when it may be stored:
// NEW_MSG_EXT_BLOCKED for an extension (as it would be stored, lower-cased)
// that is not in accepted_extensions, NEW_MSG_SIZE_OVER for a file larger
// than max_file_size_mb. A file that cannot be read is not judged here.
std::optional<std::string> attachment_problem(const AppConfig& cfg, const std::string& path);

class FileStaging {
public:
    // Called while copying with the bytes done and the file's size, so a
    // long copy can show progress.
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    // `storage_root`: the folder the case folder lies in. Nothing is created
    // until the first stage().
    FileStaging(const AppConfig& cfg, std::string storage_root);
    // Removes the staging folder with whatever is still staged. Never throws.
    ~FileStaging();
    FileStaging(const FileStaging&) = delete;
    FileStaging& operator=(const FileStaging&) = delete;

    // The root a new case's folder goes to: the legal-only root for a
    // sensitive case, else the general one.
    static std::string root_for(const AppConfig& cfg, bool is_sensitive);
    // The root of an existing case folder: the folder it lies in.
    static std::string root_for_case_folder(const std::string& case_folder);

    // Copies the file into the staging folder and fingerprints it on the
    // way. Throws AttachmentRejected (see attachment_problem) or
    // std::filesystem::filesystem_error (source missing or unreadable, share
    // full); a failed copy leaves no partial file.
    const StagedFile& stage(const std::string& source_path);
    // Puts every staged copy's bytes on disk (each copy once; writing out
    // began as it was staged, so the copies are synced together at the end).
    // Call it before the write scope: a committed file row must never point
    // to a file a crash could still empty. place() calls it too, for a
    // caller that did not. Throws std::filesystem::filesystem_error.
    void make_durable();
    void set_progress(Progress progress) { progress_ = std::move(progress); }

    // Everything staged, in the order stage() was called. References to the
    // entries stay valid while the object lives.
    const std::deque<StagedFile>& files() const { return files_; }

    // Inside the write scope: moves a staged file into `case_folder`/`area`
    // under the name copy_file_safe would give it (cleaned, length-limited
    // with the configured path_max_length, the first free one of Name.ext,
    // Name_1.ext … Name_999.ext, taken exclusively so no existing file is
    // ever replaced). The placed file is recorded in `changes`, so the
    // caller's undo removes it when the transaction fails. Returns a file
    // record with original_name, stored_name, stored_path, area, sha256 and
    // file_size filled in; the caller adds request_id, kind, uploaded_by.
    // Each staged file can be placed once.
    FileRecord place(const StagedFile& file, const std::string& case_folder, const std::string& area,
                     ShareChanges* changes);

    // The digests of placed files by stored name, for write_files_snapshot.
    static FileDigests digests_of(const std::vector<FileRecord>& placed);

    // The staging folder of this object (empty before the first stage()).
    const std::string& folder() const { return folder_; }

private:
    const AppConfig& cfg_;
    std::string root_;
    std::string folder_;
    std::deque<StagedFile> files_;
    std::size_t durable_count_ = 0;  // files_[0 .. durable_count_) are on disk
    Progress progress_;
};

// Staging folders under `storage_root`/_staging not modified for longer
// than `older_than`: what a crash (or a killed process) left behind.
std::vector<std::string> stale_staging_folders(const std::string& storage_root,
                                               std::chrono::hours older_than = std::chrono::hours(24));

}  // namespace talvern
