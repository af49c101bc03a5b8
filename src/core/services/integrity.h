#pragma once
// Fingerprints of the files a requester submitted ("00_Request") and the
// comparison with the last stored fingerprints, so that changes made behind
// the system's back on the share are noticed.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvern {

// File name (no path) → SHA-256 as 64 lower-case hex digits, ordered by name.
using FileDigests = std::map<std::string, std::string>;

struct IntegrityDiff {
    std::vector<std::string> added;     // in the current scan only; sorted
    std::vector<std::string> removed;   // in the stored scan only; sorted
    std::vector<std::string> modified;  // in both with different fingerprints; sorted

    bool has_changes() const { return !added.empty() || !removed.empty() || !modified.empty(); }
    // One line per name: "追加: ", then "削除: ", then "変更: "; joined by "\n".
    std::string summary() const;
};

// SHA-256 fed piece by piece, for data that passes by anyway (a copy).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t n);
    std::string hex_digest();  // 64 lower-case hex digits; ends the hash

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// SHA-256 of a file's raw bytes, read in 64 KiB blocks. Throws
// std::filesystem::filesystem_error when the file cannot be read.
std::string compute_sha256(const std::string& path);

// File name → SHA-256 in the order the directory lists the files, as the
// snapshot files record them.
using ListedDigests = std::vector<std::pair<std::string, std::string>>;

// Files that programs put beside the submitted ones, not a user: Office's
// lock files ("~$Name.docx", while a stored file is open in Word) and the
// file manager's "Thumbs.db", "desktop.ini", ".DS_Store" (any case). They
// are left out of the scans and of the checks, on both sides.
bool is_system_litter(const std::string& file_name);

// Fingerprints of the regular files directly in `folder` (no sub-folders),
// system litter left out. A missing folder gives an empty result; an
// unreadable file is left out with a warning.
FileDigests scan_area(const std::string& folder);
// The same, taking the digest of a file from `known` instead of reading it
// again (a registration has just hashed the bytes it copied).
FileDigests scan_area(const std::string& folder, const FileDigests& known);
// The same scan in listing order.
ListedDigests scan_area_listed(const std::string& folder, const FileDigests& known = {});

// The `files` of "request_files_snapshot.json" in the given "90_Log" folder;
// none when there is no file or it cannot be read (with a warning).
std::optional<FileDigests> load_snapshot(const std::string& log_dir);

IntegrityDiff diff_snapshots(const FileDigests& stored, const FileDigests& current);

// Compares "00_Request" of a case folder with its stored snapshot; none when
// the case has no stored snapshot.
std::optional<IntegrityDiff> check_integrity(const std::string& case_folder);

// A case's "00_Request" checked against both records of what was stored: the
// snapshot in "90_Log" and the fingerprints the database took when each file
// was stored (`recorded`, file name → digest). The snapshot sits on the same
// writable share as the files, so a file changed together with its snapshot
// entry only shows against the database; a snapshot entry that disagrees with
// the database counts as a change too. A name is added when a record lacks
// it, removed when a record holds it and the folder does not, modified when
// the file, the snapshot entry and the recorded digest are not all the same.
// A recorded empty digest only says that the file belongs there.
struct AreaVerification {
    bool has_snapshot = false;
    IntegrityDiff diff;
};
AreaVerification verify_request_area(const std::string& case_folder, const FileDigests& recorded);

inline constexpr const char* FILES_SNAPSHOT_NAME = "request_files_snapshot.json";

}  // namespace talvern
