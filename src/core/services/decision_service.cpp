/*
 * Builds the approver's decision and writes the records that follow it. make_decision turns a
 * choice and its texts into a target status, a history comment and the engine's decision code,
 * which record_decision then passes to the review engine and, for a known user, to the auth audit
 * log. memo_summary pulls the subject and background lines out of a memo preview.
 * record_memo_export logs an export event for the session's user with one retry, through a writer
 * and a pause that tests can replace.
 */
#include "core/services/decision_service.h"

#include "core/access/auth.h"
#include "core/cases/models.h"
#include "core/cases/repository.h"
#include "core/foundation/log.h"
#include "core/review/mirevo_engine.h"
#include "core/services/return_service.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace talvern {

namespace {

const Logger logger("decision_service");

// An empty writer means write_export_event falls through to the real auth audit write.
decision_testing::EventWriter& export_writer() {
    static decision_testing::EventWriter w;
    return w;
}
int& retry_pause_ms() {
    static int ms = 300;
    return ms;
}

void write_export_event(const AppConfig& cfg, std::int64_t user_id, const AuthDetail& detail) {
    if (export_writer()) return export_writer()(cfg, user_id, detail);
    AuthAuditRepo::log_simple(cfg, user_id, AuthEvent::EXPORT_EXECUTED, detail);
}

// rfind from position 0 only compares at the start, so "【件名】abc" matches while "x【件名】" does not.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

Decision make_decision(DecisionChoice choice, const std::string& reason_in, const std::string& condition_in) {
    // Trimming comes first, so a reason of only spaces gives a history comment of just "非承認: " for
    // a rejection.
    const std::string reason = trim_text(reason_in);
    const std::string condition = trim_text(condition_in);
    Decision d;
    d.choice = choice;
    switch (choice) {
        case DecisionChoice::Approve:
            d.target_status = Status::COMPLETED;
            d.history_comment = reason;
            d.engine_decision = "approved";
            break;
        case DecisionChoice::Reject:
            d.target_status = Status::REQUESTER_WAITING;
            d.history_comment = "非承認: " + reason;
            d.engine_decision = "rejected";
            break;
        case DecisionChoice::Conditional:
            d.target_status = Status::REQUESTER_WAITING;
            d.history_comment = "条件付承認: " + reason;
            // For example, reason "OK" and condition "" give "条件付承認: OK" with no condition line.
            if (!condition.empty()) d.history_comment += "\n条件: " + condition;
            d.engine_decision = "conditional";
            break;
    }
    return d;
}

void record_decision(const AppConfig& cfg, const std::string& request_id, const Decision& decision,
                     const std::string& actor, std::optional<std::int64_t> actor_user_id,
                     const std::string& detail_role) {
    mirevo::log_approval_decision(request_id, decision.engine_decision, decision.history_comment, actor);
    // The engine log above is written on every call; only the auth event needs a user id.
    if (!actor_user_id) return;
    try {
        AuthAuditRepo::log_simple(cfg, *actor_user_id, AuthEvent::APPROVAL_EXECUTED,
                                  {{"request_id", request_id}, {"decision", decision.engine_decision}, {"role", detail_role}});
    } catch (const std::exception& e) {
        logger.debug("approval_executed の記録に失敗: %s", e.what());
    }
}

std::string memo_summary(const std::string& preview_text) {
    std::vector<std::string> lines;
    bool open = false;
    std::istringstream in(preview_text);
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim_text(raw);
        // Heading lines themselves are not kept. Because 【背景・目的】 is tested here first, it keeps
        // collecting after 【件名】 instead of ending it.
        if (starts_with(line, "【件名】") || starts_with(line, "【背景・目的】")) {
            open = true;
            continue;
        }
        // Any other heading or rule line stops collection once it has started; before that it is
        // only skipped.
        if (starts_with(line, "【") || starts_with(line, "─")) {
            if (open) break;
            continue;
        }
        if (open && !line.empty()) lines.push_back(line);
    }
    // Six collected lines become four, and the fourth is cut to 40 characters with "…" added.
    if (lines.size() > 4) {
        lines.resize(4);
        lines[3] = first_chars(lines[3], 40) + "…";
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

void record_memo_export(const AppConfig& cfg, const std::string& request_id, const std::string& detail_role,
                        const std::string& case_status) {
    const auto& session = get_current_session();
    // Without a session nothing is written and no retry happens.
    if (!session) return;
    AuthDetail detail = {{"export_type", "ringi_docx"}, {"request_id", request_id}, {"role", detail_role}, {"status", case_status}};
    try {
        write_export_event(cfg, session->user_id, detail);
        // Returning on success skips both the pause and the second try.
        return;
    } catch (const std::exception& e) {
        logger.debug("稟議書出力監査ログ記録失敗（再試行します）: %s", e.what());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(retry_pause_ms()));
    // Only the second attempt carries the retry key, so the two writes can be told apart in the
    // log.
    detail["retry"] = true;
    try {
        write_export_event(cfg, session->user_id, detail);
    } catch (const std::exception& e) {
        logger.warning("稟議書出力監査ログ記録失敗(リトライ後): %s", e.what());
    }
}

namespace decision_testing {
void set_export_event_writer(EventWriter writer) { export_writer() = std::move(writer); }
void set_export_retry_pause_ms(int ms) { retry_pause_ms() = ms; }
}  // namespace decision_testing

}  // namespace talvern
