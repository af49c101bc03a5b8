#pragma once
// The records the new request form hands to the intake service and gets back.
#include "core/foundation/clock.h"
#include "core/cases/models.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvern {

struct IntakeRequest {
    std::string type_key;    // contract-type code
    std::string type_label;  // its display label, as chosen; names the folder
    std::string title;
    std::string counterparty;  // may be empty
    std::string dept;          // requester's department as typed
    std::string note;
    std::optional<Date> external_deadline;
    bool is_sensitive = false;  // folder under the legal-only root
    bool has_dpa = false;       // adds the data-processing checklist items
    std::vector<std::string> attached_files;          // copied into "00_Request" in this order
    std::map<std::string, bool> checklist_inputs;     // item key → ticked
    // Optional: told the bytes copied and the size of the file being copied
    // while the attachments are staged (before any lock is taken), e.g. to
    // keep a progress display alive during a long copy.
    std::function<void(std::int64_t done, std::int64_t total)> copy_progress;
};

struct IntakeResult {
    std::string request_id;
    std::string folder_path;
    // One per attached file, in order, as prepared before insertion (no row
    // id, no version).
    std::vector<FileRecord> stored_files;
    // Empty when everything was written. Otherwise the case IS registered
    // (committed), but some of its "90_Log" files could not be written; the
    // text names them, for the completion message.
    std::string warning;
};

struct SuggestResult {
    bool is_suggested = false;
    std::vector<std::string> matched_keywords;  // as configured, in configuration order
    bool matched_by_type = false;
    std::string contract_type;  // the code that matched, else empty

    // What matched, for the suggestion dialog; empty when nothing did.
    std::string reason() const {
        std::string out;
        if (matched_by_type) out = "契約類型「" + contract_type + "」";
        if (!matched_keywords.empty()) {
            if (!out.empty()) out += "、";
            out += "キーワード: ";
            for (size_t i = 0; i < matched_keywords.size(); ++i) out += (i ? ", " : "") + matched_keywords[i];
        }
        return out;
    }
};

}  // namespace talvern
