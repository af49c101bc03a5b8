#pragma once
// Where the program and its shipped read-only files live.
#include <filesystem>
#include <optional>
#include <string>

namespace talvern::paths {

// Paths as UTF-8 text and back, the same on every platform.
inline std::string to_utf8(const std::filesystem::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}
inline std::filesystem::path from_utf8(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// The folder holding the running executable. Relative paths in the
// configuration resolve against it.
std::filesystem::path program_dir();
// The folder holding the files shipped with the program (schema.sql, the
// default configuration). Installed as one folder, this is the program folder.
std::filesystem::path resource_dir();

// Tests and the admin tool point these elsewhere; an empty path restores the default.
void set_program_dir(const std::filesystem::path& dir);
void set_resource_dir(const std::filesystem::path& dir);

// A text file's contents as UTF-8 with a leading byte-order mark dropped;
// none when the file cannot be opened (callers name the file in their error).
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// Path of the running executable itself.
std::filesystem::path executable_path();

// A new, empty folder of this process alone under the system's temporary
// folder, named `prefix` and a random part (readable by its owner only).
// A fixed name there could be taken in advance by another user, or shared
// by two runs at once.
std::filesystem::path make_unique_temp_dir(const std::string& prefix);

}  // namespace talvern::paths
