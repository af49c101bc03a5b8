/*
 * Turns stored authentication audit entries into the rows the views show. A map from user ID to
 * user supplies the names, and each entry must pass the date, event and user tests in that order
 * to be kept. search_auth_audit reads the latest entries and all users in two separate read scopes
 * and passes both to filter_auth_audit, so the filtering itself touches no database.
 */
#include "core/access/auth_audit_search.h"

#include "core/access/auth_repository.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace talvern {

namespace {
// Trims whitespace at both ends; for an all-blank text such as "  " first reaches the end while
// last stays at the beginning, so the result is empty.
std::string cut_blanks(const std::string& s) {
    auto first = std::find_if_not(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
    auto last = std::find_if_not(s.rbegin(), s.rend(), [](unsigned char c) { return std::isspace(c); }).base();
    return first < last ? std::string(first, last) : std::string();
}

// ASCII letters only: the bytes of other UTF-8 characters stay as they are.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::vector<std::string> auth_events_by_code() {
    std::vector<std::string> codes = AuthEvent::ALL();
    std::sort(codes.begin(), codes.end());
    return codes;
}

std::vector<AuthAuditRow> filter_auth_audit(const std::vector<AuthAuditLog>& entries, const std::vector<User>& users,
                                            const AuthAuditFilter& filter) {
    // Pointers into the caller's vector, valid for this call only; with a repeated ID the later
    // user wins.
    std::unordered_map<std::int64_t, const User*> user_of;
    for (const auto& u : users) user_of[u.id] = &u;
    const std::string from = cut_blanks(filter.date_from);
    const std::string to = cut_blanks(filter.date_to);
    const std::string who = lower(cut_blanks(filter.user_text));

    std::vector<AuthAuditRow> rows;
    for (const auto& e : entries) {
        // An entry without a time gets an empty date, which is below any non-empty from bound and
        // so excluded by it, but never above a to bound.
        const std::string date = e.created_at ? e.created_at->date.iso() : std::string();
        if (!from.empty() && date < from) continue;
        if (!to.empty() && date > to) continue;
        if (!filter.event_type.empty() && e.event_type != filter.event_type) continue;
        AuthAuditRow row;
        // Both names start as the none marker, so an entry without a user or with an unknown ID
        // passes a user filter only when the filter text occurs in that marker.
        row.login_id = row.display_name = AUTH_AUDIT_NONE;
        if (e.user_id) {
            if (auto it = user_of.find(*e.user_id); it != user_of.end()) {
                row.login_id = it->second->login_id;
                row.display_name = it->second->display_name;
            }
        }
        // Both sides are lowered the same way, so only ASCII letters match regardless of case; for
        // example "ADMIN" finds the login ID "admin01".
        if (!who.empty() && lower(row.display_name).find(who) == std::string::npos &&
            lower(row.login_id).find(who) == std::string::npos)
            continue;
        row.time_text = e.created_at ? e.created_at->format_seconds() : AUTH_AUDIT_NONE;
        row.event_type = e.event_type;
        row.event_label = AuthEvent::label(e.event_type);
        row.detail_json = e.event_detail_json;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<AuthAuditRow> search_auth_audit(const AppConfig& cfg, const AuthAuditFilter& filter, int limit) {
    return filter_auth_audit(AuthAuditRepo::list_recent(cfg, limit), UserRepo::list_all(cfg), filter);
}

}  // namespace talvern
