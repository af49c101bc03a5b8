#pragma once
// The search over the authentication audit trail that the auditor's log
// window and the administration screen's log tab both offer: the latest
// entries, filtered by a date range, an event type and a user text, as the
// rows those tables show.
#include "core/access/auth_models.h"
#include "core/foundation/config.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

// The search looks at this many of the latest entries only.
inline constexpr int AUTH_AUDIT_SEARCH_LIMIT = 1000;
// The type entry that keeps every event.
inline constexpr const char* AUTH_EVENT_ANY_LABEL = "(すべて)";

struct AuthAuditFilter {
    std::string from;        // as typed; empty: no lower bound
    std::string to;          // as typed; empty: no upper bound
    std::string event_label; // an event's label; empty or AUTH_EVENT_ANY_LABEL: every event
    std::string user_text;   // part of a display name or login ID, any case
};

struct AuthAuditRow {
    std::string time;          // YYYY-MM-DD HH:MM:SS, "---" without a time
    std::string event;         // label (the code when it has none)
    std::string login_id;      // "---" without a known user
    std::string display_name;  // "---" without a known user
    std::string detail;        // the stored detail JSON, unchanged
    bool operator==(const AuthAuditRow&) const = default;
};

// A date bound the user typed that is no date (2026-02-30, 2026-13, abc).
// The message is for the user.
class InvalidDateFilter : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "(すべて)" followed by the label of every event, ordered by event code.
std::vector<std::string> auth_event_filter_labels();

// A date bound as typed, in the form the search compares: "YYYY-MM-DD",
// "YYYY-MM" or "YYYY". Blanks around it are cut; "/" and full-width digits
// and dashes are read like "-" and digits, and a one-digit month or day gets
// its zero ("2026/4/1" → "2026-04-01"). Empty stays empty. No value when the
// text is no date or names one that does not exist.
std::optional<std::string> normalize_date_bound(const std::string& text);

// The entries (newest first) that pass the filter, as rows in the same
// order, named after `users`. The bounds and the user text are read as
// search_auth_audit reads them; throws InvalidDateFilter for an impossible
// bound.
std::vector<AuthAuditRow> filter_auth_audit(const std::vector<AuthAuditLog>& entries, const std::vector<User>& users,
                                            const AuthAuditFilter& filter);

// The latest `limit` entries, newest first, that pass the
// filter. The bounds compare as text with each entry's date (YYYY-MM-DD),
// both ends inclusive: a partial bound takes in its whole month or year at
// either end ("2026-03" to "2026-03" is all of March). An entry without a
// time has an empty date, so a lower bound leaves it out. Throws InvalidDateFilter for an impossible bound (before
// reading anything) and the database's error when the entries or the users
// cannot be read.
std::vector<AuthAuditRow> search_auth_audit(const AppConfig& cfg, const AuthAuditFilter& filter,
                                            int limit = AUTH_AUDIT_SEARCH_LIMIT);

// Lower case of every letter the user may type in a name: ASCII, full-width
// Latin, accented Latin, Greek and Cyrillic; everything else unchanged.
std::string fold_case_for_search(const std::string& utf8);

}  // namespace talvern
