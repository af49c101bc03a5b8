#pragma once
// Which of a case's files the people working on it should pick up: the
// working file (the newest legal revision, else the newest submission, else
// the newest counterparty draft) and the source contract (the first version
// the requester submitted, which the revisions are compared with). Formatted
// copies are only a fallback: they are reference renderings, not versions.
#include "core/cases/models.h"

#include <optional>
#include <vector>

namespace talvern {

// Kind "formatted", or an original name ending in "_formatted.docx" (any case).
bool is_formatted_copy(const FileRecord& file);

// The working file, or none. Logs each step of the choice ("[ACTIVE_FILE]").
std::optional<FileRecord> choose_working_file(const std::vector<FileRecord>& files);

// The source contract among the submitted originals in "00_Request", or none.
std::optional<FileRecord> choose_source_contract(const std::vector<FileRecord>& files);

}  // namespace talvern
