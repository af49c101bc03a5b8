#pragma once
// Files a case gains after its registration ("+ 資料を追加する" on the
// detail screen): each is copied into the case's "00_Request", fingerprinted
// and stored as the next version of the submitted originals, with an audit
// entry, and the case is flagged as having an unread upload.
#include "core/cases/models.h"
#include "core/foundation/config.h"
#include "core/services/integrity.h"

#include <optional>
#include <string>
#include <vector>

namespace talvern {

// Why a chosen file may not be uploaded (extension not accepted, or larger
// than max_file_size_mb), as the message the user reads; none when it may.
std::optional<std::string> upload_refusal(const AppConfig& cfg, const std::string& path);

struct AddedFiles {
    std::vector<FileRecord> files;  // as stored, in the order given
    FileDigests digests;            // stored name → SHA-256 of the bytes copied
};

// One write scope: the copies, their file rows (kind "original", next
// version), one FILE_UPLOAD audit entry each and the unread-upload flag.
// The caller has checked the files with upload_refusal. When anything fails,
// nothing is stored and the copies this call made are removed again.
AddedFiles add_request_files(const AppConfig& cfg, const Request& request, const std::vector<std::string>& paths,
                             const std::string& actor);

}  // namespace talvern
