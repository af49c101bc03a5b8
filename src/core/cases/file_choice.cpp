#include "core/cases/file_choice.h"

#include "core/foundation/log.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <tuple>

namespace talvern {

namespace {
const Logger log_choice("file_choice");

const std::string AREA_REQUEST_NAME = "00_Request";

bool ends_with_ci(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[text.size() - suffix.size() + i]);
        if (std::tolower(c) != suffix[i]) return false;
    }
    return true;
}

const FileRecord& deref(const FileRecord& f) { return f; }
const FileRecord& deref(const FileRecord* f) { return *f; }

// (version, upload time); a missing time sorts before every time.
auto order_key(const FileRecord& f) { return std::tie(f.version, f.uploaded_at); }
bool older(const FileRecord* a, const FileRecord* b) { return order_key(*a) < order_key(*b); }

// The records that pass, pointed to rather than copied: a long-lived case has
// hundreds, and the screen chooses on every opening.
template <class Records, class Pred>
std::vector<const FileRecord*> where(const Records& files, Pred pred) {
    std::vector<const FileRecord*> out;
    for (const auto& f : files) {
        const FileRecord& r = deref(f);
        if (pred(r)) out.push_back(&r);
    }
    return out;
}

bool submitted_original(const FileRecord& f) { return is_original_kind(f.kind) && f.area == AREA_REQUEST_NAME; }
}  // namespace

bool is_formatted_copy(const FileRecord& file) {
    return file.kind == FileKind::FORMATTED || ends_with_ci(file.original_name, "_formatted.docx");
}

std::optional<FileRecord> choose_working_file(const std::vector<FileRecord>& files) {
    auto candidates = where(files, [](const FileRecord& f) { return !is_formatted_copy(f); });
    if (candidates.empty()) {
        candidates = where(files, [](const FileRecord& f) { return f.kind != FileKind::FORMATTED; });
        log_choice.info("[ACTIVE_FILE] 整形済み以外のファイルなし → kind=formatted 以外から選択 (%zu件)",
                        candidates.size());
    } else {
        log_choice.info("[ACTIVE_FILE] 候補 %zu件 (整形済みコピー除外)", candidates.size());
    }
    struct Group {
        const char* name;
        bool (*member)(const FileRecord&);
    };
    static const Group groups[] = {
        {"legal_revision", [](const FileRecord& f) { return f.kind == FileKind::LEGAL_REVISION; }},
        {"original(00_Request)", submitted_original},
        {"counterparty", [](const FileRecord& f) { return f.kind == FileKind::COUNTERPARTY; }},
    };
    for (const auto& g : groups) {
        auto members = where(candidates, g.member);
        if (members.empty()) continue;
        const FileRecord& pick = **std::max_element(members.begin(), members.end(), older);
        log_choice.info("[ACTIVE_FILE] %s から選択: %s v%d", g.name, pick.original_name.c_str(), pick.version);
        return pick;
    }
    log_choice.info("[ACTIVE_FILE] 該当ファイルなし");
    return std::nullopt;
}

std::optional<FileRecord> choose_source_contract(const std::vector<FileRecord>& files) {
    auto originals = where(files, [](const FileRecord& f) { return submitted_original(f) && !is_formatted_copy(f); });
    if (originals.empty()) originals = where(files, submitted_original);
    if (originals.empty()) return std::nullopt;
    return **std::min_element(originals.begin(), originals.end(), older);
}

}  // namespace talvern
