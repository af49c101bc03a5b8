#pragma once
// Case folders on the file share and the copies of the files that take part
// in a case. Names are cleaned for Windows and kept short enough that every
// path stays within the configured limit; lengths are counted in characters
// (code points), not bytes. A copy never overwrites an existing file.
#include "core/foundation/clock.h"
#include "core/foundation/config.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace talvern {

class Connection;

// The sub-folders of a case folder, in the order they are created. Their
// names double as the `area` of a file record.
inline const std::vector<std::string>& SUBFOLDERS() {
    static const std::vector<std::string> v = {"00_Request", "10_Legal_Working", "20_Legal_Return", "90_Log"};
    return v;
}
inline const std::string AREA_REQUEST = "00_Request";
inline const std::string AREA_LEGAL_WORKING = "10_Legal_Working";
inline const std::string AREA_LEGAL_RETURN = "20_Legal_Return";
inline const std::string AREA_LOG = "90_Log";

// The case folder's path would exceed path_max_length even after shortening.
class PathTooLongError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The plain name and all 999 suffixed names are taken.
class FileNameCollisionError : public std::runtime_error {
public:
    FileNameCollisionError() : std::runtime_error("ファイル名の衝突回避に失敗しました。") {}
};

// A new case folder's name is taken already.
class FolderExistsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder could not be opened in the file manager.
class OpenFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one operation put on the share (folders and files it created itself),
// so that a failed registration can take exactly that away again and nothing
// else. Folders are removed only when they are empty.
class ShareChanges {
public:
    void add_dir(const std::string& path) { dirs_.push_back(path); }
    void add_file(const std::string& path) { files_.push_back(path); }
    const std::vector<std::string>& dirs() const { return dirs_; }
    const std::vector<std::string>& files() const { return files_; }
    bool empty() const { return dirs_.empty() && files_.empty(); }
    // Called first thing inside the write scope: remembers the newest `files`
    // and `requests` rows, so that undo_unless_stored counts only rows this
    // scope adds. An older row can name the same path: a file deleted by
    // hand keeps its row and frees its name for the next file.
    void note_newest_rows(Connection& conn);
    // Puts the new entries on disk: every folder that gained one of the
    // recorded files or folders is synced, each once. The files' own bytes
    // are their writer's business (FileStaging::make_durable). Called inside
    // the write scope before its commit, so no committed row can point to an
    // entry a crash could still take away. Throws
    // std::filesystem::filesystem_error.
    void sync_entries() const;
    // Files first, then folders, newest first. Never throws; what cannot be
    // removed is logged and left.
    void undo() noexcept;
    // The same after a write scope failed at or after its commit, where a
    // commit on a share can report an error once it is on disk: when a
    // `files` row the scope stored (newer than note_newest_rows saw; without
    // that call, any row) names one of the files, or such a `requests` row
    // one of the folders, everything stays (Stored). When the database cannot
    // be read to tell, everything stays too (Unknown): a copy nobody uses is
    // found and reported later, while a file a case points to must never go.
    enum class Outcome { Undone, Stored, Unknown };
    Outcome undo_unless_stored(const AppConfig& cfg) noexcept;

private:
    std::vector<std::string> dirs_;
    std::vector<std::string> files_;
    std::int64_t newest_file_row_ = 0;
    std::int64_t newest_request_row_ = 0;
};

// For the catch block of a write scope that placed files on the share:
// removes them and throws the failure on — unless stored rows point to them
// (`undo_unless_stored`: the commit reached the disk, its answer did not).
// Then it returns the warning that tells the user so, and the caller goes on
// as after a commit (its after-commit steps included), the warning in its
// result: nothing may be saved a second time on the strength of the error.
// When the database cannot be read to tell, it throws SaveOutcomeUnknown,
// whose text says so: the same save done again may then be a second one.
std::string undo_or_note_stored(ShareChanges& changes, const AppConfig& cfg);

// The same for a write that placed no files: `stored_rows` tells from the
// rows whether the commit reached the disk despite its error. Stored: the
// warning is returned. Not stored: the failure passes on. The rows cannot be
// read: SaveOutcomeUnknown. For the catch block of the write scope.
std::string note_stored_or_rethrow(const std::function<bool()>& stored_rows);

// A write whose commit reported an error and whose outcome could not be read
// back: stored or not, nobody can tell until the database answers again.
// Made from the commit's error (in its catch block), whose text it quotes.
class SaveOutcomeUnknown : public std::runtime_error {
public:
    explicit SaveOutcomeUnknown(const std::exception_ptr& failure);
};
// The first line of that warning.
extern const char* const SAVED_DESPITE_ERROR;
// The whole warning for a failure whose write was stored all the same.
std::string saved_despite_error_note(const std::exception_ptr& failure);

// Length of UTF-8 text in code points.
std::size_t char_length(const std::string& utf8);

// Windows-safe name: forbidden and control characters become "_", white
// space runs one blank, no trailing dots, at most max_length characters,
// never empty.
std::string sanitize_filename(const std::string& name, int max_length = 60);

// Creates <root>/<ID>_<label>_<counterparty> (shortened as needed) with its
// four sub-folders and returns its path. Throws PathTooLongError before
// creating anything when even the shortest name does not fit. Folders it
// creates are recorded in `changes` when given.
std::string create_request_folder(const AppConfig& cfg, const std::string& request_id, const std::string& type_label,
                                  const std::string& counterparty, bool is_sensitive = false,
                                  ShareChanges* changes = nullptr);

// The same, but the case folder itself must be new: an existing folder of
// that name is never adopted (FolderExistsError, nothing created). Missing
// parents and the sub-folders are created as above. Registration uses this,
// after moving any leftover of an interrupted registration aside.
std::string create_new_request_folder(const AppConfig& cfg, const std::string& request_id,
                                      const std::string& type_label, const std::string& counterparty,
                                      bool is_sensitive, ShareChanges* changes);

// Copies a file into dest_dir under a cleaned, length-limited name that no
// file there has yet (Name.ext, Name_1.ext, … Name_999.ext). The target is
// created exclusively, so two writers choosing the same name at once never
// overwrite each other; a copy that fails removes its partial target.
// Returns the stored name and the full stored path. With `sha256`, the
// SHA-256 of the bytes written is computed on the way (no second read).
std::pair<std::string, std::string> copy_file_safe(const std::string& src, const std::string& dest_dir,
                                                   int max_path = 240, ShareChanges* changes = nullptr,
                                                   std::string* sha256 = nullptr);

// The name a file is stored under in dest_dir and its full path, reserved by
// creating it (empty) exclusively: the first free one of Name.ext,
// Name_1.ext … Name_999.ext, where Name.ext is the file name cleaned (also a
// Windows device name such as CON or LPT1 gets a "_" in front), with the
// extension lower-cased and the stem cut so the path fits max_path. The
// caller fills the file or replaces it (a rename onto it); no other writer
// can take the name meanwhile. Throws FileNameCollisionError.
struct ReservedName {
    std::string name;
    std::string path;
};
ReservedName reserve_stored_name(const std::string& file_name, const std::string& dest_dir, int max_path);

// The same names, each offered in turn to `claim` (with its full path), which
// returns true when it has put the file there and false when the name is
// taken; any other failure it throws. Throws FileNameCollisionError when
// all 1000 names are taken.
ReservedName claim_stored_name(const std::string& file_name, const std::string& dest_dir, int max_path,
                               const std::function<bool(const std::string& path)>& claim);

// Renames `from` to `to` unless a file is there already (false then): never
// replaces anything. Throws std::filesystem::filesystem_error otherwise, with
// std::errc::cross_device_link when the two are on different file systems.
bool move_if_absent(const std::string& from, const std::string& to);

// The extension as a stored name carries it: from the last dot, lower-cased,
// cleaned; empty when the name has none.
std::string stored_extension(const std::string& file_name);

// Text without the bidirectional control characters (U+202A–U+202E,
// U+2066–U+2069), which can make a name read differently from what it is
// ("契約書\u202excod.exe" shows as "契約書exe.docx").
std::string strip_bidi_controls(const std::string& text);

// Copies the regular file src into target, which must not exist yet (it is
// created exclusively), keeping the source's modification time and
// permissions. With `sha256`, the digest of the bytes written; `progress` is
// told the bytes done and the source's size while copying. On failure no
// partial target remains and std::filesystem::filesystem_error is thrown.
void copy_to_new_file(const std::string& src, const std::string& target, std::string* sha256 = nullptr,
                      const std::function<void(std::int64_t, std::int64_t)>& progress = {});

// ---- Leftovers of interrupted registrations ----
// A registration that dies half-way (power loss, a killed process) leaves its
// case folder while the database rolls back, and the next registration is
// issued the same request ID. Such a folder is moved aside whole under a name
// that says so, never deleted and never reused.

// The folders directly under both storage roots, listed once. A registration
// lists them before it takes the database's lock (listing the root of a share
// that holds thousands of cases takes a while) and picks those of the number
// it is given once it holds the lock. Folders already moved aside are left out.
struct RootFolders {
    std::vector<std::pair<std::string, std::string>> folders;  // name, path
};
RootFolders list_root_folders(const AppConfig& cfg);
// Folders that carry the request ID: named exactly so, or beginning with it
// and "_", in path order.
std::vector<std::string> folders_with_request_id(const RootFolders& listed, const std::string& request_id);
// "<name>_中断_<YYYYMMDD-HHMMSS>": the name a leftover folder is moved to.
std::string set_aside_name(const std::string& folder_name, const DateTime& at);
bool is_set_aside_name(const std::string& folder_name);
// Moves the folder aside (same parent, a free set-aside name, the clock's
// now as time stamp), logs a WARNING with both paths and returns the new path.
std::string set_aside_folder(const std::string& folder);

std::string get_area_path(const std::string& folder_path, const std::string& area = AREA_REQUEST);
// Whether a file row's stored path is a file in its case's folder: in the
// area the row names (any area of the case for a row without one), the case
// folder in one of the storage roots. The paths are text in a database every
// user can write; a file elsewhere (a program, another case's file) is never
// opened for a row of this case.
bool is_stored_in_case(const AppConfig& cfg, const std::string& case_folder, const std::string& area,
                       const std::string& stored_path);

// Opening a folder in the file manager goes through this hook, which the
// user interface installs (core has no access to the desktop). It returns
// false or throws when the operating system refuses.
using FolderOpener = std::function<bool(const std::string& path)>;
void set_folder_opener(FolderOpener opener);

// Without an installed opener: a warning, nothing else. A refusal is logged
// and thrown as OpenFolderError.
void open_folder_in_explorer(const std::string& folder_path);

}  // namespace talvern
