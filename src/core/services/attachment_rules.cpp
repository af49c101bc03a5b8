#include "core/services/attachment_rules.h"

#include "core/foundation/paths.h"
#include "core/foundation/strings.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace talvern {

std::string file_extension(const std::string& file_name) {
    const size_t first = file_name.find_first_not_of('.');
    if (first == std::string::npos) return {};
    const size_t dot = file_name.rfind('.');
    if (dot == std::string::npos || dot < first) return {};
    std::string ext = file_name.substr(dot);
    // Extensions are ASCII in practice; other bytes stay as they are.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    return ext;
}

std::int64_t max_attachment_bytes(const AppConfig& cfg) {
    return static_cast<std::int64_t>(cfg.max_file_size_mb) * 1048576;
}

std::optional<std::string> attachment_refusal(const AppConfig& cfg, const std::string& path) {
    const fs::path p = paths::from_utf8(path);
    const std::string name = paths::to_utf8(p.filename());
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) return fill("フォルダは添付できません: {name}", {{"name", name}});
    if (!fs::is_regular_file(st)) return fill("ファイルが見つかりません: {name}", {{"name", name}});

    const std::string ext = file_extension(name);
    const auto& accepted = cfg.accepted_extensions;
    if (std::find(accepted.begin(), accepted.end(), ext) == accepted.end())
        return fill(S::NEW_MSG_EXT_BLOCKED, {{"ext", ext}});

    const auto size = fs::file_size(p, ec);
    if (ec) return fill("ファイルが見つかりません: {name}", {{"name", name}});
    if (static_cast<std::int64_t>(size) > max_attachment_bytes(cfg))
        return fill(S::NEW_MSG_SIZE_OVER, {{"max_mb", std::to_string(cfg.max_file_size_mb)}, {"name", name}});
    return std::nullopt;
}

}  // namespace talvern
