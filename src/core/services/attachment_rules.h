#pragma once
// Which files a requester may attach: an accepted extension and at most the
// configured size. The request form checks each file as it is added, so the
// refusal names the file while the user still has it in mind.
#include "core/foundation/config.h"

#include <cstdint>
#include <optional>
#include <string>

namespace talvern {

// The extension of a file name, from its last dot, lower-cased, with the dot
// ("Draft.PDF" → ".pdf", "a.tar.gz" → ".gz"); empty when there is none.
// Leading dots of the name do not start an extension (".profile" → "").
std::string file_extension(const std::string& file_name);

// The largest size the configuration accepts, in bytes (max_file_size_mb MiB).
std::int64_t max_attachment_bytes(const AppConfig& cfg);

// Why the file at `path` (UTF-8) may not be attached, as the message the user
// reads; no value when it may. In order: a folder or a missing file, an
// extension not among accepted_extensions, a size above the limit (a file of
// exactly the limit is accepted).
std::optional<std::string> attachment_refusal(const AppConfig& cfg, const std::string& path);

}  // namespace talvern
