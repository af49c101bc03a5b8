#pragma once
// The approver's decision and the records around the decision memo (稟議書):
// what a decision writes into the status history and the review engine, the
// records written once the decision's status change has been stored, the
// memo's short summary, and the audit event of a memo export.
#include "core/access/auth_repository.h"
#include "core/foundation/config.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace talvern {

enum class DecisionChoice { Approve, Reject, Conditional };

struct Decision {
    DecisionChoice choice = DecisionChoice::Approve;
    std::string target_status;    // COMPLETED, or REQUESTER_WAITING for the other two
    std::string history_comment;  // also the reason recorded in the engine
    std::string engine_decision;  // "approved", "rejected", "conditional"
};

// The decision for a choice, a reason and a condition (both trimmed here).
// The condition counts only for a conditional approval, on a line of its own
// ("\n条件: ...") when not empty; the requester's view reads it back from there.
Decision make_decision(DecisionChoice choice, const std::string& reason, const std::string& condition);

// The records of a decision whose status change has been stored: the
// engine's decision log (the actor, or "system") and, for an actor with a
// user id, APPROVAL_EXECUTED. The actor and the id are those of the user who
// made the change, taken before it was written (the session may have ended
// since, in an idle sign-out). Each is guarded on its own; failures are debug
// lines.
void record_decision(const AppConfig& cfg, const std::string& request_id, const Decision& decision,
                     const std::string& actor, std::optional<std::int64_t> actor_user_id,
                     const std::string& detail_role);

// The summary of a memo's preview text: the lines of the subject (【件名】) and
// background (【背景・目的】) parts, at most four, the fourth cut to 40
// characters and "…" when there were more; joined by line breaks.
std::string memo_summary(const std::string& preview_text);

// EXPORT_EXECUTED for the signed-in user (nothing without a session). A failed
// write is tried once more after 0.3 seconds with "retry": true; a second
// failure is a warning line. Never throws.
void record_memo_export(const AppConfig& cfg, const std::string& request_id, const std::string& detail_role,
                        const std::string& case_status);

namespace decision_testing {
// Replaces the event write of record_memo_export (the detail it passes
// included); an empty function restores the real one.
using EventWriter = std::function<void(const AppConfig&, std::int64_t user_id, const AuthDetail&)>;
void set_export_event_writer(EventWriter writer);
// The pause before the second try, in milliseconds (300 in the product).
void set_export_retry_pause_ms(int ms);
}  // namespace decision_testing

}  // namespace talvern
