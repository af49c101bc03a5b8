#pragma once
// The rules of a case's status changes on the detail screen: what the legal
// roles are offered, which moves a role may make beyond the transition
// table, what a change does to the answer deadline, and the write itself
// (case row, history row, audit entry), which refuses when another user
// changed the case's status since the caller read it.
//
// Roles here are the roles the detail screen works in: "legal",
// "legal_manager", "approver" (and "sales", which is offered nothing).
#include "core/cases/models.h"
#include "core/foundation/clock.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

// The targets the general status combo offers, in the transition table's
// order: the legal manager never picks his own review there but may complete
// in the flow without approval; legal staff reach the approver only in the
// flow without the manager; nobody sends a case to the requester there (that
// goes with a return note).
std::vector<std::string> status_change_choices(const std::string& role, const std::string& status,
                                               const std::string& flow_type);

// One of the section's buttons, left to right. An empty target is the legal
// return to the requester ("営業へ差戻し").
struct PrimaryMove {
    std::string text;
    std::string target;
    std::string object_name;
    bool operator==(const PrimaryMove&) const = default;
};
std::vector<PrimaryMove> primary_moves(const std::string& role, const std::string& status,
                                       const std::string& flow_type);

// The manager's right (to the approver, to the requester, and to completion
// without approval), the staff's right to pass straight to the approver in
// the flow without the manager, or the transition table.
bool may_change_status(const std::string& role, const std::string& flow_type, const std::string& from,
                       const std::string& to);

// The deadline values a change writes (none = left as stored).
struct DeadlineChange {
    std::optional<std::string> eta_mode;
    std::optional<Date> eta_date;
    std::optional<int> eta_relative_days;
    std::optional<DateTime> bottleneck_start;
    bool completed = false;  // the deadline is cleared for good
};
DeadlineChange deadline_change(const AppConfig& cfg, const std::string& from, const std::string& to,
                               const DateTime& now);

// The case's status is no longer the one the caller read: another user
// changed it meanwhile. Raised before anything is written.
class CaseChangedError : public std::runtime_error {
public:
    CaseChangedError() : std::runtime_error("他のユーザーがこの案件を更新しました。画面を開き直してください。") {}
};

// In the caller's write scope (which holds the write lock, so nobody can
// change the case between this check and the caller's writes): raises
// CaseChangedError when the stored status differs from `expected` or the
// case is gone, and, given the newest status-history row the caller read,
// when a newer one has been written since: a case moved away and back looks
// unchanged by its status alone.
void require_status_unchanged(Connection& conn, const std::string& request_id, const std::string& expected,
                              std::optional<std::int64_t> seen_history_id = std::nullopt);
// The history half of that check on its own, for writes that accept any
// status but must not answer a move their user has not seen.
void require_history_unchanged(Connection& conn, const std::string& request_id, std::int64_t seen_history_id);
// The newest row of a case's history as read (0 without rows).
std::int64_t newest_history_id(const std::vector<StatusEntry>& history);

// What a caller records of a status change once it is stored, before
// anything else can happen: the user who made it (name and user id, taken
// before the write; the session may end afterwards, in an idle sign-out).
using StatusChangeStored = std::function<void(const std::string& actor, std::optional<std::int64_t> actor_user_id)>;

struct StatusChange {
    std::string request_id;
    std::string from;  // the status the caller read
    std::string to;
    std::string actor;
    std::string comment;
    std::optional<std::int64_t> seen_history_id = std::nullopt;  // the newest history row the caller read
};

// The whole database side of one status change, in the caller's write scope:
// the unchanged-status check, the case row with its deadline values, the
// history row and the STATUS_CHANGE audit entry.
void write_status_change(Connection& conn, const AppConfig& cfg, const StatusChange& change);

// After a write scope of `change` failed: whether its history row is stored
// all the same (a COMMIT can report an error once it has reached the disk).
// Tells only with the history row the caller read; a read that fails passes
// its error on.
bool status_change_stored(const AppConfig& cfg, const StatusChange& change);

// "OLD → NEW", and " (comment)" when there is one.
std::string status_change_audit_detail(const std::string& from, const std::string& to, const std::string& comment);

}  // namespace talvern
