#include "core/foundation/paths.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <optional>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace talvern::paths {

namespace {
std::optional<std::filesystem::path> g_program_dir;
std::optional<std::filesystem::path> g_resource_dir;
}  // namespace

std::filesystem::path executable_path() {
#ifdef _WIN32
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    return std::filesystem::path(std::wstring(buf, n));
#else
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path() / "talvern";
    return p;
#endif
}

std::filesystem::path program_dir() {
    if (g_program_dir) return *g_program_dir;
    return executable_path().parent_path();
}

std::filesystem::path resource_dir() {
    if (g_resource_dir) return *g_resource_dir;
    return program_dir();
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

void set_program_dir(const std::filesystem::path& dir) {
    if (dir.empty()) g_program_dir.reset();
    else g_program_dir = dir;
}

void set_resource_dir(const std::filesystem::path& dir) {
    if (dir.empty()) g_resource_dir.reset();
    else g_resource_dir = dir;
}

std::filesystem::path make_unique_temp_dir(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%08x%08x", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
        fs::path dir = base / (prefix + suffix);
        // create_directory reports an existing name instead of reusing it.
        if (fs::create_directory(dir)) {
            std::error_code ec;
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
            return dir;
        }
    }
    throw fs::filesystem_error("一時フォルダを作成できません", base, std::make_error_code(std::errc::file_exists));
}

}  // namespace talvern::paths
