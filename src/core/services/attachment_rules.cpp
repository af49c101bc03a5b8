#include "core/services/attachment_rules.h"

#include "core/foundation/paths.h"
#include "core/foundation/strings.h"
#include "core/services/file_staging.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace talvern {

std::optional<std::string> attachment_refusal(const AppConfig& cfg, const std::string& path) {
    const fs::path p = paths::from_utf8(path);
    const std::string name = paths::to_utf8(p.filename());
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) return fill("フォルダは添付できません: {name}", {{"name", name}});
    if (!fs::is_regular_file(st)) return fill("ファイルが見つかりません: {name}", {{"name", name}});
    // Extension and size by the very rule the intake service and the other
    // uploads apply, so the form never accepts what the save then refuses.
    return attachment_problem(cfg, path);
}

}  // namespace talvern
