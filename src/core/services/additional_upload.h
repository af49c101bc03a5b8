#pragma once
// Files a case gains after its registration ("+ 資料を追加する" on the
// detail screen): each is staged (copied and fingerprinted before the write
// scope, see file_staging.h), then moved into the case's "00_Request" and
// stored as the next version of the submitted originals with an audit entry,
// and the case is flagged as having an unread upload.
#include "core/cases/models.h"
#include "core/foundation/config.h"
#include "core/services/integrity.h"

#include <string>
#include <vector>

namespace talvern {

struct AddedFiles {
    std::vector<FileRecord> files;  // as stored, in the order given
    FileDigests digests;            // stored name → SHA-256 of the bytes copied
    // Not empty when the commit reported an error although the rows are
    // stored (see undo_or_note_stored): what to tell the user.
    std::string warning;
};

// The caller has checked the files with attachment_problem (file_staging.h);
// a refused file still throws AttachmentRejected here, before anything is
// written. One write scope: the moves into place, the file rows (kind
// "original", next version), one FILE_UPLOAD audit entry each and the
// unread-upload flag. A case completed by then (its screen was opened
// before) is refused with std::runtime_error before anything is placed.
// When anything fails nothing is stored and the case folder holds none of
// the files.
AddedFiles add_request_files(const AppConfig& cfg, const Request& request, const std::vector<std::string>& paths,
                             const std::string& actor);

}  // namespace talvern
