#include "core/services/folder_manager.h"

#include "core/services/integrity.h"
#include "core/foundation/db.h"
#include "core/foundation/durable.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/foundation/text_case.h"
#include "core/foundation/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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

bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

std::u32string without_bidi(const std::u32string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (char32_t c : s)
        if (!is_bidi_control(c)) out.push_back(c);
    return out;
}

char32_t ascii_upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// Windows opens a device instead of a file for these names, whatever follows
// the first dot (CON.txt, lpt1.tar.gz).
bool is_windows_device_name(const std::u32string& stem) {
    std::u32string base = stem.substr(0, stem.find(U'.'));
    while (!base.empty() && base.back() == U' ') base.pop_back();
    for (char32_t& c : base) c = ascii_upper(c);
    if (base == U"CON" || base == U"PRN" || base == U"AUX" || base == U"NUL") return true;
    return base.size() == 4 && (base.compare(0, 3, U"COM") == 0 || base.compare(0, 3, U"LPT") == 0) &&
           base[3] >= U'1' && base[3] <= U'9';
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

// For reading; for writing a new file (exclusive); or, with `own`, for
// writing into an empty file this process has just reserved.
std::FILE* open_file(const fs::path& p, bool exclusive_write, bool own = false) {
#ifdef _WIN32
    return ::_wfopen(p.c_str(), own ? L"wb" : exclusive_write ? L"wbx" : L"rb");
#else
    return std::fopen(p.c_str(), own ? "wb" : exclusive_write ? "wbx" : "rb");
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
bool copy_stream(std::FILE* in, std::FILE* out, Sha256* sha,
                 const std::function<void(std::int64_t, std::int64_t)>& progress, std::int64_t total) {
    // One buffer for every copy of the thread: clearing a fresh megabyte for
    // each small attachment cost more than copying it.
    static thread_local std::unique_ptr<char[]> block(new char[1 << 20]);
    const std::size_t size = 1 << 20;
    char* const buf = block.get();
    std::int64_t done = 0;
    for (;;) {
        size_t n = std::fread(buf, 1, size, in);
        if (n > 0 && std::fwrite(buf, 1, n, out) != n) return false;
        if (sha) sha->update(buf, n);
        done += static_cast<std::int64_t>(n);
        if (progress) progress(done, total);
        if (n < size) return !std::ferror(in);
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

void ShareChanges::note_newest_rows(Connection& conn) {
    newest_file_row_ = conn.query_int("SELECT MAX(id) FROM files").value_or(0);
    newest_request_row_ = conn.query_int("SELECT MAX(id) FROM requests").value_or(0);
}

ShareChanges::Outcome ShareChanges::undo_unless_stored(const AppConfig& cfg) noexcept {
    if (empty()) return Outcome::Undone;
    bool stored = false;
    try {
        stored = readonly(cfg, [&](Connection& c) {
            for (const auto& f : files_)
                if (c.query_int("SELECT 1 FROM files WHERE stored_path = ? AND id > ? LIMIT 1", f, newest_file_row_))
                    return true;
            for (const auto& d : dirs_)
                if (c.query_int("SELECT 1 FROM requests WHERE folder_path = ? AND id > ? LIMIT 1", d,
                                newest_request_row_))
                    return true;
            return false;
        });
    } catch (const std::exception& e) {
        logger.warning("保存されたか確かめられないため、置いたファイルとフォルダを残します: %s", e.what());
        return Outcome::Unknown;
    }
    if (stored) {
        logger.warning("書き込みは失敗と報告されましたが、データベースに保存されています。置いたファイルとフォルダを残します");
        return Outcome::Stored;
    }
    undo();
    return Outcome::Undone;
}

const char* const SAVED_DESPITE_ERROR =
    "保存の最後にエラーが報告されましたが、データベースには保存されています。"
    "内容を確かめてください（同じ保存をやり直さないでください）。";

namespace {
std::string cause_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return {};
}
}  // namespace

std::string saved_despite_error_note(const std::exception_ptr& failure) {
    return std::string(SAVED_DESPITE_ERROR) + "\n" + cause_of(failure);
}

SaveOutcomeUnknown::SaveOutcomeUnknown(const std::exception_ptr& failure)
    : std::runtime_error("保存の最後にエラーが報告され、保存されたかどうかを確かめられませんでした。"
                         "やり直す前に、一覧で保存されているかを確かめてください（保存されていれば、やり直すと二重になります）。\n" +
                         cause_of(failure)) {}

std::string undo_or_note_stored(ShareChanges& changes, const AppConfig& cfg) {
    const std::exception_ptr failure = std::current_exception();
    switch (changes.undo_unless_stored(cfg)) {
        case ShareChanges::Outcome::Stored: return saved_despite_error_note(failure);
        case ShareChanges::Outcome::Unknown: throw SaveOutcomeUnknown(failure);
        case ShareChanges::Outcome::Undone: break;
    }
    std::rethrow_exception(failure);
}

std::string note_stored_or_rethrow(const std::function<bool()>& stored_rows) {
    const std::exception_ptr failure = std::current_exception();
    bool stored = false;
    try {
        stored = stored_rows();
    } catch (const std::exception& e) {
        logger.warning("保存確認の読み取りに失敗: %s", e.what());
        throw SaveOutcomeUnknown(failure);
    }
    if (!stored) std::rethrow_exception(failure);
    logger.warning("書き込みは失敗と報告されましたが、データベースに保存されています");
    return saved_despite_error_note(failure);
}

void ShareChanges::sync_entries() const {
    std::vector<std::string> parents;
    auto add_parent = [&](const std::string& entry) {
        std::string parent = paths::to_utf8(paths::from_utf8(entry).parent_path());
        if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(std::move(parent));
    };
    for (const auto& f : files_) add_parent(f);
    for (const auto& d : dirs_) add_parent(d);
    for (const auto& p : parents) durable::sync_dir(p);
}

std::string sanitize_filename(const std::string& name, int max_length) {
    std::u32string in = decode(name);
    std::u32string s;
    s.reserve(in.size());
    bool in_space = false;
    for (char32_t c : in) {
        if (is_bidi_control(c)) continue;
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

namespace {

std::string make_request_folder(const AppConfig& cfg, const std::string& request_id, const std::string& type_label,
                                const std::string& counterparty, bool is_sensitive, ShareChanges* changes,
                                bool must_be_new) {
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

    const fs::path folder_path = paths::from_utf8(folder);
    if (must_be_new) {
        create_dirs_recorded(folder_path.parent_path(), changes);
        if (!fs::create_directory(folder_path))
            throw FolderExistsError("案件フォルダが既に存在します: " + folder);
        if (changes) changes->add_dir(folder);
    } else {
        create_dirs_recorded(folder_path, changes);
    }
    for (const auto& sub : SUBFOLDERS()) {
        fs::path p = paths::from_utf8(folder) / sub;
        if (fs::create_directory(p) && changes) changes->add_dir(paths::to_utf8(p));
    }
    logger.info("案件フォルダ作成: %s", folder.c_str());
    return folder;
}

}  // namespace

std::string create_request_folder(const AppConfig& cfg, const std::string& request_id, const std::string& type_label,
                                  const std::string& counterparty, bool is_sensitive, ShareChanges* changes) {
    return make_request_folder(cfg, request_id, type_label, counterparty, is_sensitive, changes, false);
}

std::string create_new_request_folder(const AppConfig& cfg, const std::string& request_id,
                                      const std::string& type_label, const std::string& counterparty,
                                      bool is_sensitive, ShareChanges* changes) {
    return make_request_folder(cfg, request_id, type_label, counterparty, is_sensitive, changes, true);
}

// ---- leftovers of interrupted registrations ----

namespace {
const std::string SET_ASIDE_MARK = "_中断_";
}  // namespace

std::string set_aside_name(const std::string& folder_name, const DateTime& at) {
    return folder_name + SET_ASIDE_MARK +
           strfmt("%04d%02d%02d-%02d%02d%02d", at.date.year, at.date.month, at.date.day, at.hour, at.minute, at.second);
}

bool is_set_aside_name(const std::string& folder_name) {
    // The mark, a time stamp, and perhaps the suffix that made the name free.
    static const std::regex pattern("_中断_[0-9]{8}-[0-9]{6}(_[0-9]+)?$");
    return std::regex_search(folder_name, pattern);
}

RootFolders list_root_folders(const AppConfig& cfg) {
    RootFolders out;
    std::vector<std::string> roots = {cfg.storage_root_general};
    if (cfg.storage_root_legal_only != cfg.storage_root_general) roots.push_back(cfg.storage_root_legal_only);
    for (const auto& root : roots) {
        std::error_code ec;
        const fs::path dir = paths::from_utf8(root);
        if (root.empty() || !fs::is_directory(dir, ec)) continue;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (!it->is_directory(type_ec)) continue;
            std::string name = paths::to_utf8(it->path().filename());
            if (!is_set_aside_name(name)) out.folders.emplace_back(std::move(name), paths::to_utf8(it->path()));
        }
        if (ec) throw fs::filesystem_error("保存先フォルダを一覧できません", dir, ec);
    }
    return out;
}

std::vector<std::string> folders_with_request_id(const RootFolders& listed, const std::string& request_id) {
    std::vector<std::string> out;
    if (request_id.empty()) return out;
    for (const auto& [name, path] : listed.folders) {
        const bool carries_id =
            name == request_id || (name.size() > request_id.size() && name.compare(0, request_id.size(), request_id) == 0 &&
                                   name[request_id.size()] == '_');
        if (carries_id) out.push_back(path);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string set_aside_folder(const std::string& folder) {
    const fs::path from = paths::from_utf8(folder);
    const std::string base = set_aside_name(paths::to_utf8(from.filename()), clock::now());
    for (int n = 0; n <= 999; ++n) {
        const fs::path to = from.parent_path() / paths::from_utf8(n == 0 ? base : base + "_" + std::to_string(n));
        std::error_code ec;
        if (fs::exists(to, ec) || ec) continue;
        fs::rename(from, to);
        const std::string moved = paths::to_utf8(to);
        logger.warning("中断された登録のフォルダを退避しました: %s → %s", folder.c_str(), moved.c_str());
        return moved;
    }
    throw FolderExistsError("中断された登録のフォルダを退避できません: " + folder);
}

namespace {

struct NamePlan {
    std::string stem;
    std::string ext;
};

std::u32string clean_extension(const std::string& file_name, size_t dot) {
    std::u32string ext = dot == std::string::npos ? U"" : without_bidi(decode(file_name.substr(dot)));
    for (char32_t& c : ext) {
        c = to_lower(c);
        if (is_forbidden(c)) c = U'_';
    }
    return ext;
}

// Where the extension of a file name starts; a lone trailing dot is no
// extension (Windows would drop it).
size_t extension_dot(const std::string& file_name) {
    size_t dot = file_name.rfind('.');
    if (dot != std::string::npos && dot + 1 == file_name.size()) dot = std::string::npos;
    return dot;
}

NamePlan plan_stored_name(const std::string& file_name, const std::string& dest_dir, int max_path) {
    const size_t dot = extension_dot(file_name);
    const std::string raw_stem = dot == std::string::npos ? file_name : file_name.substr(0, dot);
    const std::u32string ext = clean_extension(file_name, dot);

    std::u32string stem = decode(sanitize_filename(raw_stem, 80));
    long room = max_path - static_cast<long>(char_length(dest_dir)) - 1;
    if (room < 10) room = 10;
    if (static_cast<long>(stem.size() + ext.size()) > room) {
        long keep = std::max<long>(room - static_cast<long>(ext.size()), 5);
        stem = cut_and_trim(stem, static_cast<size_t>(keep));
        if (stem.empty()) stem = U"_";
    }
    // After the cut, which may itself leave a device name behind (COM1.x → COM1).
    if (is_windows_device_name(stem)) stem = U"_" + stem;
    // A submitted file must never look like an Office lock file or a file
    // manager's own: the integrity check leaves those out, so "~$契約書.docx"
    // would never be fingerprinted or checked.
    if (is_system_litter(encode(stem) + encode(ext))) stem = U"_" + stem;
    return {encode(stem), encode(ext)};
}

// The source as a regular file opened for reading; nothing is created anywhere.
FilePtr open_source(const fs::path& src_path, fs::file_status& st) {
    std::error_code ec;
    st = fs::status(src_path, ec);
    if (!fs::is_regular_file(st))
        throw fs::filesystem_error("コピー元のファイルがありません", src_path,
                                   ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    FilePtr in(open_file(src_path, false));
    if (!in) throw_errno("コピー元のファイルを開けません", src_path, errno);
    return in;
}

// Fills `out` (a file this call owns, just created) from `in`. On any failure
// the target is removed: a half-written file must never look like a submission.
void fill_target(std::FILE* in, FilePtr out, const fs::path& src_path, const fs::file_status& st,
                 const fs::path& target, std::string* sha256,
                 const std::function<void(std::int64_t, std::int64_t)>& progress) {
    std::error_code ec;
    int err = 0;
    bool ok = false;
    try {
        std::optional<Sha256> sha;
        if (sha256) sha.emplace();
        std::int64_t total = -1;
        if (progress) total = static_cast<std::int64_t>(fs::file_size(src_path, ec));
        ok = copy_stream(in, out.get(), sha ? &*sha : nullptr, progress, total);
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
        fs::remove(target, ec);
        throw fs::filesystem_error("ファイルのコピーに失敗しました", src_path, target,
                                   std::error_code(err ? err : EIO, std::generic_category()));
    }
    // Keep the source's modification time and permissions; the content is
    // already safe, so a share that refuses them only earns a warning. The
    // copy stays writable for its owner: a source marked read-only (a signed
    // contract often is) must not make a copy that cannot be flushed to disk
    // (Windows opens a file for writing to flush it) or moved aside later.
    auto mtime = fs::last_write_time(src_path, ec);
    if (!ec) fs::last_write_time(target, mtime, ec);
    if (!ec) fs::permissions(target, st.permissions() | fs::perms::owner_write, ec);
    if (ec) logger.warning("ファイル属性をコピーできませんでした: %s – %s", paths::to_utf8(target).c_str(), ec.message().c_str());
}

}  // namespace

std::string strip_bidi_controls(const std::string& text) { return encode(without_bidi(decode(text))); }

std::string stored_extension(const std::string& file_name) {
    return encode(clean_extension(file_name, extension_dot(file_name)));
}

ReservedName claim_stored_name(const std::string& file_name, const std::string& dest_dir, int max_path,
                               const std::function<bool(const std::string& path)>& claim) {
    const NamePlan plan = plan_stored_name(file_name, dest_dir, max_path);
    const fs::path dest = paths::from_utf8(dest_dir);
    for (int n = 0; n <= 999; ++n) {
        std::string name = n == 0 ? plan.stem + plan.ext : plan.stem + "_" + std::to_string(n) + plan.ext;
        std::string target = paths::to_utf8(dest / paths::from_utf8(name));
        if (claim(target)) return {name, target};
    }
    throw FileNameCollisionError();
}

ReservedName reserve_stored_name(const std::string& file_name, const std::string& dest_dir, int max_path) {
    return claim_stored_name(file_name, dest_dir, max_path, [](const std::string& target) {
        // Exclusive creation: a name another writer took a moment ago fails
        // here instead of being overwritten.
        const fs::path p = paths::from_utf8(target);
        FilePtr f(open_file(p, true));
        if (f) return true;
        if (errno != EEXIST) throw_errno("コピー先のファイルを作成できません", p, errno);
        return false;
    });
}

bool move_if_absent(const std::string& from, const std::string& to) {
    const fs::path src = paths::from_utf8(from), dst = paths::from_utf8(to);
    auto fail = [&](int err) -> bool {
        throw fs::filesystem_error("ファイルを移動できません", src, dst, std::error_code(err, std::generic_category()));
    };
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
    if (::MoveFileExW(src.c_str(), dst.c_str(), 0)) return true;
    const DWORD e = ::GetLastError();
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return false;
    return fail(e == ERROR_NOT_SAME_DEVICE ? EXDEV : EIO);
#else
#ifdef __linux__
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // A file system that cannot rename without replacing (some network
    // mounts) answers EINVAL; the link below serves there.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(errno);
#endif
    // A hard link is refused when the name exists; the staged name goes after.
    if (::link(src.c_str(), dst.c_str()) == 0) {
        ::unlink(src.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno == EXDEV) return fail(EXDEV);
    // No links here either: take the name with an empty file of our own and
    // rename onto that (the rename replaces only our own placeholder).
    FilePtr placeholder(open_file(dst, true));
    if (!placeholder) return errno == EEXIST ? false : fail(errno);
    placeholder.reset();
    if (std::rename(src.c_str(), dst.c_str()) == 0) return true;
    const int err = errno;
    std::error_code ec;
    fs::remove(dst, ec);
    return fail(err);
#endif
}

void copy_to_new_file(const std::string& src, const std::string& target,
                      std::string* sha256, const std::function<void(std::int64_t, std::int64_t)>& progress) {
    const fs::path src_path = paths::from_utf8(src), target_path = paths::from_utf8(target);
    fs::file_status st;
    FilePtr in = open_source(src_path, st);
    FilePtr out(open_file(target_path, true));
    if (!out) throw_errno("コピー先のファイルを作成できません", target_path, errno);
    fill_target(in.get(), std::move(out), src_path, st, target_path, sha256, progress);
}

std::pair<std::string, std::string> copy_file_safe(const std::string& src, const std::string& dest_dir, int max_path,
                                                   ShareChanges* changes, std::string* sha256) {
    const fs::path src_path = paths::from_utf8(src);
    // Open the source before anything is created at the destination.
    fs::file_status st;
    FilePtr in = open_source(src_path, st);
    const ReservedName reserved = reserve_stored_name(paths::to_utf8(src_path.filename()), dest_dir, max_path);
    const fs::path target = paths::from_utf8(reserved.path);
    FilePtr out(open_file(target, false, true));
    if (!out) {
        const int err = errno;
        std::error_code ec;
        fs::remove(target, ec);
        throw_errno("コピー先のファイルを作成できません", target, err);
    }
    fill_target(in.get(), std::move(out), src_path, st, target, sha256, {});

    if (changes) changes->add_file(reserved.path);
    logger.info("ファイルコピー: %s → %s", src.c_str(), reserved.path.c_str());
    return {reserved.name, reserved.path};
}

std::string get_area_path(const std::string& folder_path, const std::string& area) { return join(folder_path, area); }

bool is_stored_in_case(const AppConfig& cfg, const std::string& case_folder, const std::string& area,
                       const std::string& stored_path) {
    if (case_folder.empty() || stored_path.empty()) return false;
    // The same folder however it is spelt (case, separators, links).
    auto same = [](const fs::path& a, const std::string& b) {
        std::error_code ec;
        return !b.empty() && fs::equivalent(a, paths::from_utf8(b), ec) && !ec;
    };
    const fs::path folder = paths::from_utf8(case_folder);
    if (!same(folder.parent_path(), cfg.storage_root_general) && !same(folder.parent_path(), cfg.storage_root_legal_only))
        return false;
    const fs::path parent = paths::from_utf8(stored_path).parent_path();
    if (!area.empty()) return same(parent, get_area_path(case_folder, area));
    return std::any_of(SUBFOLDERS().begin(), SUBFOLDERS().end(),
                       [&](const std::string& sub) { return same(parent, get_area_path(case_folder, sub)); });
}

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
