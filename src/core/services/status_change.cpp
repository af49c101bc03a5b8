/*
 * Decides which status moves a role may offer or perform, and writes an accepted move.
 * status_change_choices and primary_moves shape what the detail screen offers. may_change_status
 * checks a requested move, widening the general transition table for the legal manager and, under
 * SKIP_MANAGER, for legal staff. write_status_change first confirms the case is unchanged since it
 * was read, then updates status and deadline fields via deadline_change and adds history and audit
 * rows on the same connection. status_change_stored tells a caller whether a move it attempted is
 * already recorded.
 */
#include "core/services/status_change.h"

#include "core/access/auth_models.h"
#include "core/cases/models.h"
#include "core/cases/repository.h"
#include "core/foundation/strings.h"
#include "core/services/eta_calculator.h"

#include <algorithm>

namespace talvern {

namespace {
const std::string ROLE_LEGAL = "legal";
const std::string ROLE_LEGAL_MANAGER = "legal_manager";

// Erase-remove: drops every occurrence of s, not just the first.
void remove(std::vector<std::string>& v, const std::string& s) { v.erase(std::remove(v.begin(), v.end(), s), v.end()); }
bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}
}  // namespace

std::vector<std::string> status_change_choices(const std::string& role, const std::string& status,
                                               const std::string& flow_type) {
    // Starts from the general transition table, then narrows or widens it per role.
    std::vector<std::string> out = allowed_transitions(status);
    if (role == ROLE_LEGAL_MANAGER) {
        // The legal manager is never offered a move into its own review step. Under NO_APPROVAL it
        // gains direct completion for an open case, added at most once.
        remove(out, Status::LEGAL_MANAGER_REVIEW);
        if (flow_type == ApprovalFlowType::NO_APPROVAL && status != Status::COMPLETED &&
            !contains(out, Status::COMPLETED))
            out.push_back(Status::COMPLETED);
    }
    // Staff may send a case to approval only when the manager step is skipped.
    if (role == ROLE_LEGAL && flow_type != ApprovalFlowType::SKIP_MANAGER) remove(out, Status::READY_FOR_APPROVAL);
    // Requester-waiting is never in this list; primary_moves offers the return to sales as its own
    // button instead.
    remove(out, Status::REQUESTER_WAITING);
    return out;
}

std::vector<PrimaryMove> primary_moves(const std::string& role, const std::string& status,
                                       const std::string& flow_type) {
    std::vector<PrimaryMove> out;
    if (role == ROLE_LEGAL) {
        // Staff get a primary button only during review: to approval under SKIP_MANAGER, otherwise
        // to the manager.
        if (status != Status::IN_REVIEW) return out;
        if (flow_type == ApprovalFlowType::SKIP_MANAGER)
            out.push_back({S::DETAIL_BTN_APPROVE_FOR_DECISION, Status::READY_FOR_APPROVAL, "btn_approve_for_decision"});
        else
            out.push_back({S::DETAIL_BTN_ESCALATE_TO_MANAGER, Status::LEGAL_MANAGER_REVIEW, "btn_escalate_to_manager"});
        return out;
    }
    // Every later button is for the legal manager on an open case. A RECEIVED case under
    // NO_APPROVAL, for example, gets start review, complete and return to sales.
    if (role != ROLE_LEGAL_MANAGER || status == Status::COMPLETED) return out;
    if (status == Status::RECEIVED)
        out.push_back({S::DETAIL_BTN_START_MANAGER_REVIEW, Status::LEGAL_MANAGER_REVIEW, "btn_start_manager_review"});
    if (flow_type == ApprovalFlowType::NO_APPROVAL)
        out.push_back({"完了にする", Status::COMPLETED, "btn_complete"});
    else
        out.push_back({S::DETAIL_BTN_APPROVE_FOR_DECISION, Status::READY_FOR_APPROVAL, "btn_approve_for_decision"});
    if (status == Status::LEGAL_MANAGER_REVIEW)
        out.push_back({S::DETAIL_BTN_RETURN_TO_STAFF, Status::IN_REVIEW, "btn_return_to_staff"});
    // The empty target status leaves the status for returning to sales to the caller.
    out.push_back({S::DETAIL_BTN_RETURN_TO_SALES, "", "btn_return_to_sales"});
    return out;
}

bool may_change_status(const std::string& role, const std::string& flow_type, const std::string& from,
                       const std::string& to) {
    // From any open status, the manager may go to approval, hand the case back to the requester,
    // or complete it under NO_APPROVAL, whatever the transition table says.
    if (role == ROLE_LEGAL_MANAGER && from != Status::COMPLETED &&
        (to == Status::READY_FOR_APPROVAL || to == Status::REQUESTER_WAITING ||
         (to == Status::COMPLETED && flow_type == ApprovalFlowType::NO_APPROVAL)))
        return true;
    if (role == ROLE_LEGAL && flow_type == ApprovalFlowType::SKIP_MANAGER && from == Status::IN_REVIEW &&
        to == Status::READY_FOR_APPROVAL)
        return true;
    return is_transition_allowed(from, to);
}

DeadlineChange deadline_change(const AppConfig& cfg, const std::string& from, const std::string& to,
                               const DateTime& now) {
    DeadlineChange d;
    // Entering a bottleneck switches to a relative deadline of sla_days_after_unblock days and
    // records when the wait began.
    if (is_bottleneck_status(to)) {
        // Waiting on someone: the clock restarts when the wait ends.
        d.eta_mode = "relative";
        d.eta_relative_days = cfg.sla_days_after_unblock;
        d.bottleneck_start = now;
    } else if (is_bottleneck_status(from) && to == Status::IN_REVIEW) {
        d.eta_mode = "fixed";
        d.eta_date = calc_eta_on_unblock(cfg, now.date);
    } else if (to == Status::COMPLETED) {
        d.completed = true;
    }
    return d;
}

void require_status_unchanged(Connection& conn, const std::string& request_id, const std::string& expected,
                              std::optional<std::int64_t> seen_history_id) {
    Statement st = conn.prepare("SELECT status FROM requests WHERE request_id = ?");
    st.bind(1, request_id);
    // A missing row and a different status both mean the case changed since it was read.
    if (!st.step() || st.get_opt_text(0).value_or("") != expected) throw CaseChangedError();
    if (seen_history_id) require_history_unchanged(conn, request_id, *seen_history_id);
}

void require_history_unchanged(Connection& conn, const std::string& request_id, std::int64_t seen_history_id) {
    // Gives 0 when the case has no history rows, matching what newest_history_id returns for an
    // empty list.
    auto newest = conn.query_int("SELECT COALESCE(MAX(id), 0) FROM status_history WHERE request_id = ?", request_id);
    if (newest.value_or(0) != seen_history_id) throw CaseChangedError();
}

std::int64_t newest_history_id(const std::vector<StatusEntry>& history) {
    std::int64_t id = 0;
    for (const auto& e : history) id = std::max(id, e.id);
    return id;
}

bool status_change_stored(const AppConfig& cfg, const StatusChange& c) {
    // Without a known history id there is no baseline, so no row can be recognised as this move.
    if (!c.seen_history_id) return false;
    for (const StatusEntry& e : StatusRepo::list_by_request(cfg, c.request_id))
        if (e.id > *c.seen_history_id && e.old_status == c.from && e.new_status == c.to && e.changed_by == c.actor &&
            e.comment == c.comment)
            return true;
    return false;
}

std::string status_change_audit_detail(const std::string& from, const std::string& to, const std::string& comment) {
    std::string detail = from + " → " + to;
    if (!comment.empty()) detail += " (" + comment + ")";
    return detail;
}

void write_status_change(Connection& conn, const AppConfig& cfg, const StatusChange& c) {
    // Runs first, so a stale move throws CaseChangedError before anything is written.
    require_status_unchanged(conn, c.request_id, c.from, c.seen_history_id);
    DeadlineChange d = deadline_change(cfg, c.from, c.to, clock::now());
    RequestRepo::update_status(conn, c.request_id, c.to, d.eta_mode, d.eta_date, d.eta_relative_days,
                               d.bottleneck_start);
    if (d.completed) RequestRepo::mark_completed_eta(conn, c.request_id);
    StatusEntry e;
    e.request_id = c.request_id;
    e.old_status = c.from;
    e.new_status = c.to;
    e.changed_by = c.actor;
    e.comment = c.comment;
    StatusRepo::insert(conn, e);
    AuditRepo::log(conn, c.request_id, "STATUS_CHANGE", c.actor, status_change_audit_detail(c.from, c.to, c.comment));
}

}  // namespace talvern
