#include "core/services/sensitivity.h"

namespace talvern {

std::string lower_latin(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0–U+00DE (but not U+00D7 ×) → +0x20
            unsigned char n = static_cast<unsigned char>(out[i + 1]);
            if (n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 0x20);
            ++i;
        } else if (c == 0xEF && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0xBC) {
            // Full-width Ａ–Ｚ (U+FF21–U+FF3A) → ａ–ｚ (U+FF41–U+FF5A)
            unsigned char n = static_cast<unsigned char>(out[i + 2]);
            if (n >= 0xA1 && n <= 0xBA) {
                out[i + 1] = static_cast<char>(0xBD);
                out[i + 2] = static_cast<char>(n - 0x20);
            }
            i += 2;
        }
    }
    return out;
}

SuggestResult check_sensitivity(const AppConfig& cfg, const std::string& contract_type, const std::string& title,
                                const std::string& counterparty, const std::string& note) {
    SuggestResult r;
    const std::string type = lower_latin(contract_type);
    for (const auto& t : cfg.sensitivity_types) {
        if (!type.empty() && lower_latin(t) == type) {
            r.matched_by_type = true;
            r.contract_type = contract_type;
            r.is_suggested = true;
            break;
        }
    }
    const std::string text = lower_latin(title + " " + counterparty + " " + note);
    for (const auto& kw : cfg.sensitivity_keywords) {
        // An empty keyword would match every request.
        if (kw.empty()) continue;
        if (text.find(lower_latin(kw)) != std::string::npos) {
            r.matched_keywords.push_back(kw);
            r.is_suggested = true;
        }
    }
    return r;
}

}  // namespace talvern
