#pragma once
// Repositories of the case tables: request IDs, cases, checklist items, file
// versions, return notes, status history, the audit trail, and the counts of
// the home screens.
//
// Read operations take the configuration and open their own read scope.
// Write operations take the connection of a write scope the caller opened and
// never commit, so that one user action stores all its rows or none of them.
// Every value reaches SQL as a bound parameter.
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/cases/models.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvern {

// A value a repository refuses to store; raised before anything is written,
// so the caller's whole write scope rolls back.
class ValidationError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// List filter: every status but "COMPLETED".
inline const std::string FILTER_ACTIVE = "__ACTIVE__";

class SequenceRepo {
public:
    // "{prefix}-{year}-{seq:06}". Advances the year's counter inside the
    // caller's write scope, so a registration that fails later gives the
    // number back.
    static std::string next_id(Connection& conn, int year, const std::string& prefix);
    static std::string format_id(const std::string& prefix, int year, std::int64_t seq);
};

class RequestRepo {
public:
    // created_at/updated_at and ringi_background take their column defaults;
    // the user and department columns stay empty. Returns the row id.
    static std::int64_t insert(Connection& conn, const Request& req);
    // No visibility rule: the screen that opens a case checks access itself.
    static std::optional<Request> get_by_request_id(const AppConfig& cfg, const std::string& request_id);
    // Newest change first. status_filter: empty for all, FILTER_ACTIVE, or a
    // status code. requester_filter: empty for all, or a requester name.
    static std::vector<Request> list_all(const AppConfig& cfg, bool is_legal, const std::string& status_filter = {},
                                         const std::string& requester_filter = {});
    static void update_status(Connection& conn, const std::string& request_id, const std::string& new_status,
                              const std::optional<std::string>& eta_mode = std::nullopt,
                              const std::optional<Date>& eta_date = std::nullopt,
                              std::optional<int> eta_relative_days = std::nullopt,
                              const std::optional<DateTime>& bottleneck_start = std::nullopt);
    // Opens its own write scope. Only requesters (or nobody signed in) may
    // write it, only on a case they may see, and never on a completed case;
    // refusals are logged, not raised.
    static void update_ringi_background(const AppConfig& cfg, const std::string& request_id, const std::string& text);
    static void set_unread_upload(Connection& conn, const std::string& request_id, bool flag);
    static void mark_completed_eta(Connection& conn, const std::string& request_id);
};

class RequestItemRepo {
public:
    static void bulk_insert(Connection& conn, const std::vector<RequestItem>& items);
    static std::vector<RequestItem> list_by_request(const AppConfig& cfg, const std::string& request_id);
    static void update_submitted(Connection& conn, std::int64_t item_id, bool submitted);
};

class FileRepo {
public:
    static int next_version(Connection& conn, const std::string& request_id, const std::string& kind);
    // Version 0 is numbered per case and kind here; uploaded_at takes the
    // column default. Returns the row id.
    static std::int64_t insert(Connection& conn, const FileRecord& rec);
    // By kind, version, upload time.
    static std::vector<FileRecord> list_by_request(const AppConfig& cfg, const std::string& request_id);
};

class ReturnNoteRepo {
public:
    // Raises ValidationError for an unknown expectation type. Returns the row id.
    static std::int64_t insert(Connection& conn, const ReturnNote& note);
    // Newest first; empty when the table is missing.
    static std::vector<ReturnNote> list_by_request(const AppConfig& cfg, const std::string& request_id);
    // Request ID -> expectation type of the case's latest note that has one;
    // empty when the query fails.
    static std::unordered_map<std::string, std::string> latest_expectation_map(const AppConfig& cfg);
};

class StatusRepo {
public:
    // Raises ValidationError for an unknown re-submission type or an
    // explanation-only re-submission without a comment. Returns the row id.
    static std::int64_t insert(Connection& conn, const StatusEntry& entry);
    // Oldest first.
    static std::vector<StatusEntry> list_by_request(const AppConfig& cfg, const std::string& request_id);
    // Request ID -> re-submission type of the case's latest history row that
    // has one; empty when the query fails.
    static std::unordered_map<std::string, std::string> latest_resubmission_map(const AppConfig& cfg);
};

class AuditRepo {
public:
    static std::int64_t insert(Connection& conn, const AuditEntry& entry);
    static std::int64_t log(Connection& conn, const std::optional<std::string>& request_id, const std::string& action,
                            const std::string& actor, const std::string& detail = {});
    // The newest entry's id (0 for none): a write scope notes it at its start.
    static std::int64_t newest_id(Connection& conn);
    // Whether an entry of `action` by `actor` on the case is stored with an id
    // above `after`: for a write that reported an error at its commit, whether
    // it reached the disk all the same.
    static bool logged_after(const AppConfig& cfg, std::int64_t after, const std::string& request_id,
                             const std::string& action, const std::string& actor);
};

// Counting queries for the home-screen cards; nothing is loaded to be counted.
class SummaryRepo {
public:
    // Every status of Status::ALL() (0 when it has no case), plus any other
    // code stored in the database.
    static std::map<std::string, std::int64_t> count_by_status(
        const AppConfig& cfg, bool is_legal, const std::optional<std::string>& requester_name = std::nullopt);
    // Fixed deadline before today and not completed, judged as the lists
    // judge it (is_overdue_deadline: a stored text that is no date is none).
    static std::int64_t count_overdue(const AppConfig& cfg, bool is_legal,
                                      const std::optional<std::string>& requester_name = std::nullopt);
    // Sensitive cases included; no visibility rule.
    static std::int64_t count_unread_uploads(const AppConfig& cfg);
    // Not completed, sent back at least once from "READY_FOR_APPROVAL" to
    // "REQUESTER_WAITING". Sensitive cases included; no visibility rule.
    // Without `is_legal`, sensitive cases are left out, as from the list
    // behind the count: a count must not tell of cases the list hides.
    static std::int64_t count_approver_returned(const AppConfig& cfg, bool is_legal = true);
};

}  // namespace talvern

namespace talvern {

// The visibility rule of the signed-in session as a condition on the columns
// of "requests", with its values in the order of their placeholders. Empty
// text when the session sees every case. For reads of the case tables that
// live beside this repository and must hide exactly what it hides.
struct CaseVisibility {
    std::string sql;
    std::vector<std::int64_t> values;
};
CaseVisibility case_visibility_condition();

// "Sent back by the approver at least once", as a condition on the case
// whose request ID is `request_id_column`: a history move from
// "READY_FOR_APPROVAL" to "REQUESTER_WAITING" that is not the legal manager's
// return (its comment begins with LEGAL_RETURN_COMMENT_PREFIX). The count
// and the list behind it both use it, so that they agree.
struct HistoryCondition {
    std::string sql;
    std::vector<std::string> values;
};
HistoryCondition approver_returned_condition(const std::string& request_id_column);

// A column of a case table read as the records read it: a date from the first
// ten characters "YYYY-MM-DD"; a date-time in the database's form or the
// program's ISO form. Empty or malformed text (and NULL) is no value.
std::optional<Date> read_date_column(const Statement& st, int column);
std::optional<DateTime> read_datetime_column(const Statement& st, int column);

}  // namespace talvern
