#include "core/services/folder_manager.h"

#include "core/services/integrity.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/foundation/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace talvern {

namespace {

const Logger logger("folder_manager");

// ---- UTF-8 as code points ----

using utf8::decode;
using utf8::encode;

bool is_forbidden(char32_t c) {
    return c < 0x20 || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' || c == U'\\' || c == U'|' ||
           c == U'?' || c == U'*';
}

// Unicode white space outside the control range (controls are replaced first).
bool is_space(char32_t c) {
    return c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void rstrip(std::u32string& s, const std::u32string& chars) {
    while (!s.empty() && chars.find(s.back()) != std::u32string::npos) s.pop_back();
}

// First n characters with blanks, dots and underscores cut from the end.
std::u32string cut_and_trim(const std::u32string& s, size_t n) {
    std::u32string out = s.substr(0, n);
    rstrip(out, U" ._");
    return out;
}

std::string join(const std::string& dir, const std::string& name) {
    return paths::to_utf8(paths::from_utf8(dir) / paths::from_utf8(name));
}

// Creates `dir` and any missing parents, recording each one it created.
void create_dirs_recorded(const fs::path& dir, ShareChanges* changes) {
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && !fs::exists(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (fs::create_directory(*it) && changes) changes->add_dir(paths::to_utf8(*it));
}

std::FILE* open_file(const fs::path& p, bool exclusive_write) {
#ifdef _WIN32
    return ::_wfopen(p.c_str(), exclusive_write ? L"wbx" : L"rb");
#else
    return std::fopen(p.c_str(), exclusive_write ? "wbx" : "rb");
#endif
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void throw_errno(const char* what, const fs::path& p, int err) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Writes everything from `in` into `out`, feeding the hasher when given;
// false with errno set on failure.
bool copy_stream(std::FILE* in, std::FILE* out, Sha256* sha) {
    std::vector<char> buf(1 << 20);
    for (;;) {
        size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n > 0 && std::fwrite(buf.data(), 1, n, out) != n) return false;
        if (sha) sha->update(buf.data(), n);
        if (n < buf.size()) return !std::ferror(in);
    }
}

FolderOpener g_opener;

}  // namespace

std::size_t char_length(const std::string& utf8) { return decode(utf8).size(); }

void ShareChanges::undo() noexcept {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        std::error_code ec;
        fs::remove(paths::from_utf8(*it), ec);
        if (ec) logger.warning("作成したファイルを削除できませんでした: %s – %s", it->c_str(), ec.message().c_str());
    }
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) {
        std::error_code ec;
        // remove() refuses a folder that is not empty: what others put there stays.
        fs::remove(paths::from_utf8(*it), ec);
        if (ec == std::errc::directory_not_empty)
            logger.info("空でないフォルダは残しました: %s", it->c_str());
        else if (ec)
            logger.warning("作成したフォルダを削除できませんでした: %s – %s", it->c_str(), ec.message().c_str());
    }
    files_.clear();
    dirs_.clear();
}

std::string sanitize_filename(const std::string& name, int max_length) {
    std::u32string in = decode(name);
    std::u32string s;
    s.reserve(in.size());
    bool in_space = false;
    for (char32_t c : in) {
        if (is_forbidden(c)) c = U'_';
        if (is_space(c)) {
            if (!in_space) s.push_back(U' ');
            in_space = true;
            continue;
        }
        in_space = false;
        s.push_back(c);
    }
    size_t start = s.find_first_not_of(U' ');
    s = start == std::u32string::npos ? std::u32string() : s.substr(start);
    // Windows drops trailing dots and blanks from names, so none may remain.
    rstrip(s, U". ");
    if (max_length < 0) max_length = 0;
    if (s.size() > static_cast<size_t>(max_length)) s = cut_and_trim(s, static_cast<size_t>(max_length));
    if (s.empty()) return "_";
    return encode(s);
}

std::string create_request_folder(const AppConfig& cfg, const std::string& request_id, const std::string& type_label,
                                  const std::string& counterparty, bool is_sensitive, ShareChanges* changes) {
    // The ID comes from the numbering, but a prefix with a separator in it
    // must not lead outside the root.
    if (request_id.empty() || sanitize_filename(request_id, 1 << 20) != request_id)
        throw std::invalid_argument("案件番号をフォルダ名に使えません: " + request_id);

    const std::string& root = is_sensitive ? cfg.storage_root_legal_only : cfg.storage_root_general;
    const long longest_sub = static_cast<long>(char_length(AREA_LEGAL_WORKING));
    // One separator, the longest sub-folder name and 40 characters for a file name.
    const long reserve = 1 + longest_sub + 1 + 40;
    long room = cfg.path_max_length - static_cast<long>(char_length(root)) - 1 - reserve;
    if (room < 20) room = 20;

    const std::u32string id = decode(request_id);
    const std::u32string label = decode(sanitize_filename(type_label, 30));
    const std::u32string party = counterparty.empty() ? std::u32string() : decode(sanitize_filename(counterparty, 40));

    std::u32string name = party.empty() ? id + U"_" + label : id + U"_" + label + U"_" + party;
    if (static_cast<long>(name.size()) > room) {
        const long m = room - static_cast<long>(id.size()) - 1 - static_cast<long>(label.size()) - 1;
        const long m2 = room - static_cast<long>(id.size()) - 1;
        // The room alone decides the form; a cut that trims down to nothing
        // still keeps its separator.
        if (!party.empty() && m >= 5)
            name = id + U"_" + label + U"_" + cut_and_trim(party, static_cast<size_t>(m));
        else if (m2 >= 5)
            name = id + U"_" + cut_and_trim(label, static_cast<size_t>(m2));
        else
            name = id;
    }

    const std::string folder = join(root, encode(name));
    const std::string longest = join(folder, AREA_LEGAL_WORKING);
    const size_t longest_len = char_length(longest);
    if (static_cast<long>(longest_len) > cfg.path_max_length)
        throw PathTooLongError(strfmt("パスが長すぎます (%zu 文字)。件名または相手方名を短くしてください。", longest_len));

    create_dirs_recorded(paths::from_utf8(folder), changes);
    for (const auto& sub : SUBFOLDERS()) {
        fs::path p = paths::from_utf8(folder) / sub;
        if (fs::create_directory(p) && changes) changes->add_dir(paths::to_utf8(p));
    }
    logger.info("案件フォルダ作成: %s", folder.c_str());
    return folder;
}

std::pair<std::string, std::string> copy_file_safe(const std::string& src, const std::string& dest_dir, int max_path,
                                                   ShareChanges* changes, std::string* sha256) {
    const fs::path src_path = paths::from_utf8(src);
    const std::string file_name = paths::to_utf8(src_path.filename());
    size_t dot = file_name.rfind('.');
    // A lone trailing dot is no extension (Windows would drop it).
    if (dot != std::string::npos && dot + 1 == file_name.size()) dot = std::string::npos;
    std::string raw_stem = dot == std::string::npos ? file_name : file_name.substr(0, dot);
    std::u32string ext = dot == std::string::npos ? U"" : decode(file_name.substr(dot));
    for (char32_t& c : ext) {
        if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
        if (is_forbidden(c)) c = U'_';
    }

    std::u32string stem = decode(sanitize_filename(raw_stem, 80));
    long room = max_path - static_cast<long>(char_length(dest_dir)) - 1;
    if (room < 10) room = 10;
    if (static_cast<long>(stem.size() + ext.size()) > room) {
        long keep = std::max<long>(room - static_cast<long>(ext.size()), 5);
        stem = cut_and_trim(stem, static_cast<size_t>(keep));
        if (stem.empty()) stem = U"_";
    }

    // Open the source before anything is created at the destination.
    std::error_code ec;
    auto st = fs::status(src_path, ec);
    if (!fs::is_regular_file(st))
        throw fs::filesystem_error("コピー元のファイルがありません", src_path,
                                   ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    FilePtr in(open_file(src_path, false));
    if (!in) throw_errno("コピー元のファイルを開けません", src_path, errno);

    const fs::path dest = paths::from_utf8(dest_dir);
    const std::string base_stem = encode(stem), ext_text = encode(ext);
    std::string stored_name;
    fs::path target;
    FilePtr out;
    for (int n = 0; n <= 999 && !out; ++n) {
        stored_name = n == 0 ? base_stem + ext_text : base_stem + "_" + std::to_string(n) + ext_text;
        target = dest / paths::from_utf8(stored_name);
        // Exclusive creation: a name another writer took a moment ago fails
        // here instead of being overwritten.
        out.reset(open_file(target, true));
        if (!out && errno != EEXIST) throw_errno("コピー先のファイルを作成できません", target, errno);
    }
    if (!out) throw FileNameCollisionError();

    int err = 0;
    bool ok = false;
    try {
        std::optional<Sha256> sha;
        if (sha256) sha.emplace();
        ok = copy_stream(in.get(), out.get(), sha ? &*sha : nullptr);
        if (ok && sha) *sha256 = sha->hex_digest();
        if (!ok) err = errno;
        if (ok && std::fflush(out.get()) != 0) {
            ok = false;
            err = errno;
        }
        std::FILE* f = out.release();
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            err = errno;
        }
    } catch (...) {
        out.reset();
        fs::remove(target, ec);
        throw;
    }
    if (!ok) {
        // Never leave a half-written file that looks like a submission.
        fs::remove(target, ec);
        throw fs::filesystem_error("ファイルのコピーに失敗しました", src_path, target,
                                   std::error_code(err ? err : EIO, std::generic_category()));
    }

    // Keep the source's modification time and permissions; the content is
    // already safe, so a share that refuses them only earns a warning.
    auto mtime = fs::last_write_time(src_path, ec);
    if (!ec) fs::last_write_time(target, mtime, ec);
    if (!ec) fs::permissions(target, st.permissions(), ec);
    if (ec) logger.warning("ファイル属性をコピーできませんでした: %s – %s", paths::to_utf8(target).c_str(), ec.message().c_str());

    const std::string stored_path = paths::to_utf8(target);
    if (changes) changes->add_file(stored_path);
    logger.info("ファイルコピー: %s → %s", src.c_str(), stored_path.c_str());
    return {stored_name, stored_path};
}

std::string get_area_path(const std::string& folder_path, const std::string& area) { return join(folder_path, area); }

void set_folder_opener(FolderOpener opener) { g_opener = std::move(opener); }

void open_folder_in_explorer(const std::string& folder_path) {
    if (!g_opener) {
        logger.warning("フォルダを開く機能がありません: %s", folder_path.c_str());
        return;
    }
    std::string reason;
    std::error_code ec;
    if (!fs::is_directory(paths::from_utf8(folder_path), ec)) {
        reason = ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "フォルダが存在しません";
    } else {
        try {
            if (!g_opener(folder_path)) reason = "OS がフォルダを開けませんでした";
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    if (reason.empty()) return;
    logger.error("フォルダを開けませんでした: %s – %s", folder_path.c_str(), reason.c_str());
    throw OpenFolderError(reason);
}

}  // namespace talvern
