#pragma once
// Case folders on the file share and the copies of the files that take part
// in a case. Names are cleaned for Windows and kept short enough that every
// path stays within the configured limit; lengths are counted in characters
// (code points), not bytes. A copy never overwrites an existing file.
#include "core/foundation/config.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace talvern {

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
    // Files first, then folders, newest first. Never throws; what cannot be
    // removed is logged and left.
    void undo() noexcept;

private:
    std::vector<std::string> dirs_;
    std::vector<std::string> files_;
};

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

// Copies a file into dest_dir under a cleaned, length-limited name that no
// file there has yet (Name.ext, Name_1.ext, … Name_999.ext). The target is
// created exclusively, so two writers choosing the same name at once never
// overwrite each other; a copy that fails removes its partial target.
// Returns the stored name and the full stored path. With `sha256`, the
// SHA-256 of the bytes written is computed on the way (no second read).
std::pair<std::string, std::string> copy_file_safe(const std::string& src, const std::string& dest_dir,
                                                   int max_path = 240, ShareChanges* changes = nullptr,
                                                   std::string* sha256 = nullptr);

std::string get_area_path(const std::string& folder_path, const std::string& area = AREA_REQUEST);

// Opening a folder in the file manager goes through this hook, which the
// user interface installs (core has no access to the desktop). It returns
// false or throws when the operating system refuses.
using FolderOpener = std::function<bool(const std::string& path)>;
void set_folder_opener(FolderOpener opener);

// Without an installed opener: a warning, nothing else. A refusal is logged
// and thrown as OpenFolderError.
void open_folder_in_explorer(const std::string& folder_path);

}  // namespace talvern
