#include "core/services/integrity.h"

#include "core/services/folder_manager.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/foundation/text_case.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace talvern {

namespace {

const Logger logger("integrity");

void log_changes(const std::string& case_folder, const IntegrityDiff& diff) {
    if (diff.has_changes())
        logger.warning("改ざん検知 [%s]: added=%d, removed=%d, modified=%d", case_folder.c_str(),
                       static_cast<int>(diff.added.size()), static_cast<int>(diff.removed.size()),
                       static_cast<int>(diff.modified.size()));
}

constexpr size_t kBlock = 65536;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string hex(const unsigned char* data, unsigned int n) {
    static const char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (unsigned int i = 0; i < n; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0xF];
    }
    return out;
}

// A record written before litter was left out may still name some.
FileDigests without_litter(FileDigests digests) {
    std::erase_if(digests, [](const auto& entry) { return is_system_litter(entry.first); });
    return digests;
}

}  // namespace

bool is_system_litter(const std::string& file_name) {
    if (file_name.rfind("~$", 0) == 0) return true;
    const std::string lower = to_lower(file_name);
    return lower == "thumbs.db" || lower == "desktop.ini" || lower == ".ds_store";
}

struct Sha256::Impl {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 を初期化できません");
}
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t n) {
    if (n > 0 && EVP_DigestUpdate(impl_->ctx.get(), data, n) != 1) throw std::runtime_error("SHA-256 の計算に失敗しました");
}

std::string Sha256::hex_digest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(impl_->ctx.get(), md, &len) != 1) throw std::runtime_error("SHA-256 の計算に失敗しました");
    return hex(md, len);
}

std::string compute_sha256(const std::string& path) {
    const fs::path p = paths::from_utf8(path);
#ifdef _WIN32
    std::unique_ptr<std::FILE, FileClose> f(::_wfopen(p.c_str(), L"rb"));
#else
    std::unique_ptr<std::FILE, FileClose> f(std::fopen(p.c_str(), "rb"));
#endif
    if (!f) throw fs::filesystem_error("ファイルを開けません", p, std::error_code(errno, std::generic_category()));
    Sha256 sha;
    // Not zeroed first: filling 64 KiB costs more than hashing a small file.
    const auto buf = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
    for (;;) {
        size_t n = std::fread(buf.get(), 1, kBlock, f.get());
        sha.update(buf.get(), n);
        if (n < kBlock) {
            if (std::ferror(f.get()))
                throw fs::filesystem_error("ファイルを読めません", p, std::error_code(errno ? errno : EIO, std::generic_category()));
            break;
        }
    }
    return sha.hex_digest();
}

FileDigests scan_area(const std::string& folder) { return scan_area(folder, {}); }

FileDigests scan_area(const std::string& folder, const FileDigests& known) {
    ListedDigests listed = scan_area_listed(folder, known);
    return FileDigests(std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
}

ListedDigests scan_area_listed(const std::string& folder, const FileDigests& known) {
    ListedDigests out;
    const fs::path dir = paths::from_utf8(folder);
    // No folder is no file; a folder that cannot be reached is no empty one
    // (a snapshot of it would hold nothing, and a check would call every
    // file removed).
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (st.type() == fs::file_type::not_found) return out;
    if (ec) throw fs::filesystem_error("フォルダを読み取れません", dir, ec);
    if (!fs::is_directory(st)) return out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code type_ec;
        if (!entry.is_regular_file(type_ec)) continue;
        const std::string name = paths::to_utf8(entry.path().filename());
        if (is_system_litter(name)) continue;
        if (auto it = known.find(name); it != known.end()) {
            out.emplace_back(name, it->second);
            continue;
        }
        const std::string path = paths::to_utf8(entry.path());
        try {
            out.emplace_back(name, compute_sha256(path));
        } catch (const std::exception& e) {
            logger.warning("SHA256 計算失敗: %s – %s", path.c_str(), e.what());
        }
    }
    return out;
}

std::optional<FileDigests> load_snapshot(const std::string& log_dir) {
    const fs::path p = paths::from_utf8(log_dir) / FILES_SNAPSHOT_NAME;
    std::error_code ec;
    if (!fs::exists(p, ec) && !ec) return std::nullopt;
    const std::string shown = paths::to_utf8(p);
    try {
        std::ifstream in(p, std::ios::binary);
        if (!in) throw std::runtime_error(std::error_code(errno, std::generic_category()).message());
        std::stringstream ss;
        ss << in.rdbuf();
        const auto doc = nlohmann::json::parse(ss.str());
        if (!doc.is_object()) throw std::runtime_error("JSON オブジェクトではありません");
        FileDigests files;
        if (auto it = doc.find("files"); it != doc.end()) {
            if (!it->is_object()) throw std::runtime_error("files がオブジェクトではありません");
            for (const auto& [name, digest] : it->items()) files[name] = digest.get<std::string>();
        }
        return files;
    } catch (const std::exception& e) {
        logger.warning("スナップショット読み込み失敗: %s – %s", shown.c_str(), e.what());
        return std::nullopt;
    }
}

IntegrityDiff diff_snapshots(const FileDigests& stored, const FileDigests& current) {
    // Both maps are ordered by UTF-8 bytes, which is code-point order.
    IntegrityDiff d;
    for (const auto& [name, digest] : current) {
        auto it = stored.find(name);
        if (it == stored.end())
            d.added.push_back(name);
        else if (it->second != digest)
            d.modified.push_back(name);
    }
    for (const auto& [name, digest] : stored)
        if (!current.count(name)) d.removed.push_back(name);
    return d;
}

std::string IntegrityDiff::summary() const {
    std::string out;
    auto lines = [&](const std::vector<std::string>& names, const char* head) {
        for (const auto& n : names) {
            if (!out.empty()) out += '\n';
            out += head + n;
        }
    };
    lines(added, "追加: ");
    lines(removed, "削除: ");
    lines(modified, "変更: ");
    return out;
}

std::optional<IntegrityDiff> check_integrity(const std::string& case_folder) {
    auto stored = load_snapshot(get_area_path(case_folder, AREA_LOG));
    if (!stored) return std::nullopt;
    IntegrityDiff diff = diff_snapshots(without_litter(*stored), scan_area(get_area_path(case_folder, AREA_REQUEST)));
    log_changes(case_folder, diff);
    return diff;
}

AreaVerification verify_request_area(const std::string& case_folder, const FileDigests& recorded_in) {
    AreaVerification out;
    const FileDigests current = scan_area(get_area_path(case_folder, AREA_REQUEST));
    const FileDigests recorded = without_litter(recorded_in);
    std::optional<FileDigests> snapshot = load_snapshot(get_area_path(case_folder, AREA_LOG));
    if (snapshot) snapshot = without_litter(std::move(*snapshot));
    out.has_snapshot = snapshot.has_value();
    auto digest_in = [](const FileDigests& m, const std::string& name) -> const std::string* {
        auto it = m.find(name);
        return it == m.end() ? nullptr : &it->second;
    };
    // Ordered maps: each list comes out in code-point order.
    for (const auto& [name, digest] : current) {
        const std::string* db = digest_in(recorded, name);
        const std::string* snap = snapshot ? digest_in(*snapshot, name) : nullptr;
        if (!db || (snapshot && !snap)) {
            out.diff.added.push_back(name);
            continue;
        }
        const std::string& reference = db->empty() ? digest : *db;
        if (digest != reference || (snap && *snap != reference)) out.diff.modified.push_back(name);
    }
    std::set<std::string> gone;
    for (const auto& [name, digest] : recorded)
        if (!current.count(name)) gone.insert(name);
    if (snapshot)
        for (const auto& [name, digest] : *snapshot)
            if (!current.count(name)) gone.insert(name);
    out.diff.removed.assign(gone.begin(), gone.end());
    log_changes(case_folder, out.diff);
    return out;
}

}  // namespace talvern
