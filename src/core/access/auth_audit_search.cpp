#include "core/access/auth_audit_search.h"

#include "core/access/auth_repository.h"
#include "core/foundation/clock.h"
#include "core/foundation/utf8.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace talvern {

namespace {

using utf8::decode;
using utf8::encode;

char32_t lower(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xFF21 && c <= 0xFF3A)) return c + 0x20;  // ASCII, full-width Latin
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;                       // Latin-1 letters
    if (c == 0x178) return 0xFF;                                                     // Ÿ
    // Latin Extended-A: upper and lower alternate, upper on even code points
    // except between U+0139 and U+0148 and from U+0179, where it is odd.
    if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x138 && c != 0x149) {
        bool odd_upper = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        if ((c % 2 == 1) == odd_upper) return c + 1;
        return c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == 0x3000; }

// Digits and separators as typed on a Japanese keyboard read as ASCII.
char32_t narrow(char32_t c) {
    if (c >= 0xFF10 && c <= 0xFF19) return U'0' + (c - 0xFF10);
    if (c == 0xFF0F || c == U'/') return U'-';
    if (c == 0xFF0D || c == 0x2212 || c == 0x2010 || c == 0x2011 || c == 0x2013 || c == 0x30FC) return U'-';
    return c;
}

std::string trimmed(const std::string& s) {
    std::u32string u = decode(s);
    size_t b = 0, e = u.size();
    while (b < e && is_blank(u[b])) ++b;
    while (e > b && is_blank(u[e - 1])) --e;
    return encode(u.substr(b, e - b));
}

// The date bound in the search's form, or the message for the user.
std::string checked_bound(const std::string& typed, const char* which) {
    auto bound = normalize_date_bound(typed);
    if (!bound)
        throw InvalidDateFilter(std::string("期間の") + which + "「" + trimmed(typed) +
                                "」は日付として正しくありません。\n"
                                "YYYY-MM-DD（例: 2026-04-01）、YYYY-MM または YYYY の形で入力してください。");
    return *bound;
}

std::string pad2(const std::string& digits) { return digits.size() == 1 ? "0" + digits : digits; }

}  // namespace

std::string fold_case_for_search(const std::string& utf8) {
    std::u32string u = decode(utf8);
    for (auto& c : u) c = lower(c);
    return encode(u);
}

std::vector<std::string> auth_event_filter_labels() {
    std::vector<std::string> codes = AuthEvent::ALL();
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> labels = {AUTH_EVENT_ANY_LABEL};
    for (const auto& code : codes) labels.push_back(AuthEvent::label(code));
    return labels;
}

std::optional<std::string> normalize_date_bound(const std::string& text) {
    std::u32string u = decode(trimmed(text));
    if (u.empty()) return std::string();
    std::vector<std::string> parts(1);
    for (char32_t c : u) {
        c = narrow(c);
        if (c == U'-') parts.emplace_back();
        else if (c >= U'0' && c <= U'9') parts.back().push_back(static_cast<char>(c));
        else return std::nullopt;
    }
    if (parts.size() > 3 || parts[0].size() != 4) return std::nullopt;
    for (size_t i = 1; i < parts.size(); ++i)
        if (parts[i].empty() || parts[i].size() > 2) return std::nullopt;
    int year = std::stoi(parts[0]);
    if (year < 1) return std::nullopt;
    std::string out = parts[0];
    if (parts.size() >= 2) {
        int month = std::stoi(parts[1]);
        if (month < 1 || month > 12) return std::nullopt;
        out += "-" + pad2(parts[1]);
        if (parts.size() == 3) {
            int day = std::stoi(parts[2]);
            if (day < 1 || day > Date::days_in_month(year, month)) return std::nullopt;
            out += "-" + pad2(parts[2]);
        }
    }
    return out;
}

std::vector<AuthAuditRow> filter_auth_audit(const std::vector<AuthAuditLog>& entries, const std::vector<User>& users,
                                            const AuthAuditFilter& filter) {
    const std::string from = checked_bound(filter.from, "開始日");
    const std::string to = checked_bound(filter.to, "終了日");
    std::optional<std::string> event;
    if (!filter.event_label.empty() && filter.event_label != AUTH_EVENT_ANY_LABEL) {
        event = filter.event_label;  // a text that is no label stands for a code
        for (const auto& code : AuthEvent::ALL())
            if (AuthEvent::label(code) == filter.event_label) event = code;
    }
    const std::string user_text = fold_case_for_search(trimmed(filter.user_text));

    struct Names {
        std::string display_name, login_id, folded;
    };
    std::unordered_map<std::int64_t, Names> names;
    for (const auto& u : users)
        names[u.id] = {u.display_name, u.login_id,
                       user_text.empty() ? std::string() : fold_case_for_search(u.display_name) + "\n" +
                                                               fold_case_for_search(u.login_id)};

    static const Names unknown{"---", "---", ""};
    std::vector<AuthAuditRow> rows;
    for (const auto& e : entries) {
        std::string date = e.created_at ? e.created_at->date.iso() : std::string();
        if (!from.empty() && date < from) continue;
        if (!to.empty() && date.substr(0, to.size()) > to) continue;
        if (event && e.event_type != *event) continue;
        const Names* who = &unknown;
        if (e.user_id)
            if (auto it = names.find(*e.user_id); it != names.end()) who = &it->second;
        // The name and the login ID are searched apart: the line break between
        // them matches no typed text.
        if (!user_text.empty() && who->folded.find(user_text) == std::string::npos) continue;
        rows.push_back({e.created_at ? e.created_at->format_seconds() : std::string("---"), AuthEvent::label(e.event_type),
                        who->login_id, who->display_name, e.event_detail_json});
    }
    return rows;
}

std::vector<AuthAuditRow> search_auth_audit(const AppConfig& cfg, const AuthAuditFilter& filter, int limit) {
    // An impossible bound is refused before anything is read.
    checked_bound(filter.from, "開始日");
    checked_bound(filter.to, "終了日");
    return filter_auth_audit(AuthAuditRepo::list_recent(cfg, limit), UserRepo::list_all(cfg), filter);
}

}  // namespace talvern
