#pragma once
// The search over the authentication audit trail that the audit-log views
// offer: the latest entries, filtered by a date range, an event and a user,
// as the rows those views show.
#include "core/access/auth_models.h"
#include "core/foundation/config.h"

#include <string>
#include <vector>

namespace talvern {

// The views search the latest this many entries only.
inline constexpr int AUTH_AUDIT_SEARCH_LIMIT = 1000;
// Shown for a missing time, and for the names of an entry without a known user.
inline constexpr const char* AUTH_AUDIT_NONE = "---";

struct AuthAuditFilter {
    // Compared as text with the entry's date (YYYY-MM-DD), both ends included,
    // blanks cut; empty: no bound. A partial date such as 2026-03 compares in
    // text order.
    std::string date_from;
    std::string date_to;
    std::string event_type;  // an AuthEvent code; empty: every event
    // Must occur, ignoring case, in the user's display name or login ID;
    // blanks cut; empty: every user.
    std::string user_text;
};

struct AuthAuditRow {
    std::string time_text;  // YYYY-MM-DD HH:MM:SS, or "---"
    std::string event_type;
    std::string event_label;  // the code itself when it has no label
    std::string login_id;     // "---" without a known user
    std::string display_name;
    std::string detail_json;  // as stored
};

// The event codes in code order, for the event choice of the views.
std::vector<std::string> auth_events_by_code();

// The entries (newest first) that pass the filter, as rows, in the same order.
std::vector<AuthAuditRow> filter_auth_audit(const std::vector<AuthAuditLog>& entries, const std::vector<User>& users,
                                            const AuthAuditFilter& filter);

// Reads the latest `limit` entries and all users, then filters.
std::vector<AuthAuditRow> search_auth_audit(const AppConfig& cfg, const AuthAuditFilter& filter,
                                            int limit = AUTH_AUDIT_SEARCH_LIMIT);

}  // namespace talvern
