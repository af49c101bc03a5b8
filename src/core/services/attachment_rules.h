#pragma once
// Which files a requester may attach from the request form: a file (not a
// folder, still there), then extension and size by the rule every upload
// obeys (attachment_problem). The form checks each file as it is added, so
// the refusal names the file while the user still has it in mind.
#include "core/foundation/config.h"

#include <optional>
#include <string>

namespace talvern {

// Why the file at `path` (UTF-8) may not be attached, as the message the user
// reads; no value when it may. In order: a folder or a missing file, an
// extension not among accepted_extensions, a size above the limit (a file of
// exactly the limit is accepted).
std::optional<std::string> attachment_refusal(const AppConfig& cfg, const std::string& path);

}  // namespace talvern
