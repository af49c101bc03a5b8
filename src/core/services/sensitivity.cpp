/*
 * Flags a request as sensitive enough to suggest when its contract type is among the configured
 * sensitivity types, or when any configured keyword occurs in its title, counterparty or note. All
 * comparisons are made lower-cased. Type and keyword matches are recorded separately in the
 * result, and either one sets is_suggested.
 */
#include "core/services/sensitivity.h"

#include "core/foundation/text_case.h"

namespace talvern {

std::string lower_latin(const std::string& s) { return to_lower(s); }

SuggestResult check_sensitivity(const AppConfig& cfg, const std::string& contract_type, const std::string& title,
                                const std::string& counterparty, const std::string& note) {
    SuggestResult r;
    const std::string type = lower_latin(contract_type);
    for (const auto& t : cfg.sensitivity_types) {
        // An empty contract type never matches, not even a configured empty type.
        if (!type.empty() && lower_latin(t) == type) {
            r.matched_by_type = true;
            r.contract_type = contract_type;
            r.is_suggested = true;
            break;
        }
    }
    // The fields are joined with spaces, so a keyword that contains a space can match across the
    // end of one field and the start of the next.
    const std::string text = lower_latin(title + " " + counterparty + " " + note);
    for (const auto& kw : cfg.sensitivity_keywords) {
        // An empty keyword would match every request.
        if (kw.empty()) continue;
        if (text.find(lower_latin(kw)) != std::string::npos) {
            // Each matching keyword is kept in its configured spelling and in configuration order.
            r.matched_keywords.push_back(kw);
            r.is_suggested = true;
        }
    }
    return r;
}

}  // namespace talvern
