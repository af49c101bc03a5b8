/*
 * Tests the status-change rules of a case workflow: which statuses the combo offers and which
 * buttons appear for a role, status and approval flow, which moves are allowed beyond the
 * transition table, how the deadline fields change, and how a change is written. The pure
 * functions are checked through tables of rows, each named by SCOPED_TRACE or a streamed message.
 * The write tests run on a fixture database and check the case row, status history and audit log
 * together. They also show that a stale expected status is refused with CaseChangedError and that
 * the status check already holds the write lock.
 */
#include "core/services/status_change.h"

#include "core/access/auth_models.h"
#include "core/cases/repository.h"
#include "core/foundation/db.h"
#include "core/foundation/strings.h"
#include "core/cases/repository_fixture.h"

#include <gtest/gtest.h>

using namespace talvern;
using talvern::testing::RepoFixture;

namespace {

// Role strings passed straight to the functions under test; a third role, "approver", appears only
// as a bare literal in the tables.
const std::string LEGAL = "legal";
const std::string MANAGER = "legal_manager";
using V = std::vector<std::string>;

// ---- the combo's choices -------------------------------------------------------------

struct ChoiceCase {
    std::string role;
    std::string status;
    std::string flow;
    // EXPECT_EQ compares vectors element by element, so the order of this list is part of what is
    // tested, not only its contents.
    V expected;
};

TEST(StatusChangeChoices, PerRoleStatusAndFlow) {
    using namespace Status;
    // Short names for the four flow types, used only to keep each table row on one line.
    const std::string full = ApprovalFlowType::FULL, skip = ApprovalFlowType::SKIP_MANAGER,
                      none = ApprovalFlowType::NO_APPROVAL, mgr_only = ApprovalFlowType::MANAGER_ONLY;
    // An empty expected list means no move is offered, as for every COMPLETED row. In the skip
    // flow, legal staff at LEGAL_MANAGER_REVIEW also get READY_FOR_APPROVAL, listed first. The
    // manager gets COMPLETED from review only in the no-approval flow.
    const std::vector<ChoiceCase> cases = {
        {LEGAL, RECEIVED, full, {IN_REVIEW, LEGAL_MANAGER_REVIEW, LEGAL_QUESTION, COMPLETED}},
        {LEGAL, IN_REVIEW, full, {LEGAL_QUESTION, LEGAL_MANAGER_REVIEW}},
        {LEGAL, IN_REVIEW, skip, {LEGAL_QUESTION, LEGAL_MANAGER_REVIEW}},
        {LEGAL, LEGAL_QUESTION, full, {IN_REVIEW}},
        {LEGAL, REQUESTER_WAITING, full, {IN_REVIEW, LEGAL_QUESTION}},
        {LEGAL, LEGAL_MANAGER_REVIEW, full, {IN_REVIEW}},
        {LEGAL, LEGAL_MANAGER_REVIEW, mgr_only, {IN_REVIEW}},
        {LEGAL, LEGAL_MANAGER_REVIEW, skip, {READY_FOR_APPROVAL, IN_REVIEW}},
        {LEGAL, COMPLETED, full, {}},
        {MANAGER, RECEIVED, full, {IN_REVIEW, LEGAL_QUESTION, COMPLETED}},
        {MANAGER, RECEIVED, none, {IN_REVIEW, LEGAL_QUESTION, COMPLETED}},
        {MANAGER, IN_REVIEW, full, {LEGAL_QUESTION}},
        {MANAGER, IN_REVIEW, none, {LEGAL_QUESTION, COMPLETED}},
        {MANAGER, LEGAL_QUESTION, full, {IN_REVIEW}},
        {MANAGER, LEGAL_QUESTION, none, {IN_REVIEW, COMPLETED}},
        {MANAGER, REQUESTER_WAITING, none, {IN_REVIEW, LEGAL_QUESTION, COMPLETED}},
        {MANAGER, LEGAL_MANAGER_REVIEW, full, {READY_FOR_APPROVAL, IN_REVIEW}},
        {MANAGER, LEGAL_MANAGER_REVIEW, none, {READY_FOR_APPROVAL, IN_REVIEW, COMPLETED}},
        {MANAGER, READY_FOR_APPROVAL, full, {COMPLETED}},
        {MANAGER, READY_FOR_APPROVAL, none, {COMPLETED}},
        {MANAGER, COMPLETED, none, {}},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the loop go on past a failing row, so the trace names the
        // role, status and flow of each failure.
        SCOPED_TRACE(c.role + " " + c.status + " " + c.flow);
        EXPECT_EQ(status_change_choices(c.role, c.status, c.flow), c.expected);
    }
}

// Sweeps every status for both roles and all four flows: REQUESTER_WAITING is never offered in the
// combo, although MayChangeStatus below allows the manager that move.
TEST(StatusChangeChoices, NobodyIsOfferedTheRequesterThroughTheCombo) {
    for (const auto& role : {LEGAL, MANAGER})
        for (const auto& status : Status::ALL())
            for (const auto& flow : {ApprovalFlowType::FULL, ApprovalFlowType::SKIP_MANAGER,
                                     ApprovalFlowType::MANAGER_ONLY, ApprovalFlowType::NO_APPROVAL}) {
                auto v = status_change_choices(role, status, flow);
                EXPECT_EQ(std::count(v.begin(), v.end(), Status::REQUESTER_WAITING), 0) << role << status << flow;
            }
}

// ---- the buttons ----------------------------------------------------------------------

std::vector<std::string> targets(const std::vector<PrimaryMove>& moves) {
    // Flattens each move to "text→target" so a whole row of buttons compares as one vector, order
    // included.
    std::vector<std::string> out;
    for (const auto& m : moves) out.push_back(m.text + "→" + m.target);
    return out;
}

TEST(PrimaryMoves, PerRoleStatusAndFlow) {
    using namespace Status;
    const std::string approve = std::string(S::DETAIL_BTN_APPROVE_FOR_DECISION) + "→" + READY_FOR_APPROVAL;
    // Ends with the arrow and nothing after it: the return-to-sales button carries an empty
    // target.
    const std::string to_sales = std::string(S::DETAIL_BTN_RETURN_TO_SALES) + "→";
    // The complete button's text is a literal here rather than an S:: constant.
    const std::string complete = "完了にする→" + COMPLETED;
    struct Case {
        std::string role, status, flow;
        V expected;
    };
    // Legal staff get no buttons at RECEIVED or READY_FOR_APPROVAL, and the "approver" role gets
    // none even at READY_FOR_APPROVAL. The no-approval flow swaps the approve button for the
    // complete button.
    const std::vector<Case> cases = {
        {LEGAL, IN_REVIEW, ApprovalFlowType::FULL,
         {std::string(S::DETAIL_BTN_ESCALATE_TO_MANAGER) + "→" + LEGAL_MANAGER_REVIEW}},
        {LEGAL, IN_REVIEW, ApprovalFlowType::SKIP_MANAGER, {approve}},
        {LEGAL, RECEIVED, ApprovalFlowType::FULL, {}},
        {LEGAL, READY_FOR_APPROVAL, ApprovalFlowType::FULL, {}},
        {MANAGER, RECEIVED, ApprovalFlowType::FULL,
         {std::string(S::DETAIL_BTN_START_MANAGER_REVIEW) + "→" + LEGAL_MANAGER_REVIEW, approve, to_sales}},
        {MANAGER, IN_REVIEW, ApprovalFlowType::NO_APPROVAL, {complete, to_sales}},
        {MANAGER, LEGAL_MANAGER_REVIEW, ApprovalFlowType::FULL,
         {approve, std::string(S::DETAIL_BTN_RETURN_TO_STAFF) + "→" + IN_REVIEW, to_sales}},
        {MANAGER, READY_FOR_APPROVAL, ApprovalFlowType::FULL, {approve, to_sales}},
        {MANAGER, READY_FOR_APPROVAL, ApprovalFlowType::NO_APPROVAL, {complete, to_sales}},
        {MANAGER, COMPLETED, ApprovalFlowType::FULL, {}},
        {"approver", READY_FOR_APPROVAL, ApprovalFlowType::FULL, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role + " " + c.status + " " + c.flow);
        EXPECT_EQ(targets(primary_moves(c.role, c.status, c.flow)), c.expected);
    }
}

// ---- the right to move ------------------------------------------------------------------

TEST(MayChangeStatus, SpecialRightsBesideTheTable) {
    using namespace Status;
    // Grouped by rule: the manager's hand-offs, completion without approval, the staff shortcut to
    // the approver, and then rows showing the plain transition table still decides for every role.
    struct Case {
        std::string role, flow, from, to;
        bool allowed;
    };
    const std::vector<Case> cases = {
        // The manager passes any open case to the approver or the requester.
        {MANAGER, ApprovalFlowType::FULL, RECEIVED, READY_FOR_APPROVAL, true},
        {MANAGER, ApprovalFlowType::FULL, READY_FOR_APPROVAL, READY_FOR_APPROVAL, true},
        {MANAGER, ApprovalFlowType::FULL, LEGAL_QUESTION, REQUESTER_WAITING, true},
        {MANAGER, ApprovalFlowType::FULL, COMPLETED, READY_FOR_APPROVAL, false},
        // Completion without approval only in that flow.
        {MANAGER, ApprovalFlowType::NO_APPROVAL, IN_REVIEW, COMPLETED, true},
        {MANAGER, ApprovalFlowType::FULL, IN_REVIEW, COMPLETED, false},
        // Staff go straight to the approver only without the manager step, only from review.
        {LEGAL, ApprovalFlowType::SKIP_MANAGER, IN_REVIEW, READY_FOR_APPROVAL, true},
        {LEGAL, ApprovalFlowType::FULL, IN_REVIEW, READY_FOR_APPROVAL, false},
        {LEGAL, ApprovalFlowType::SKIP_MANAGER, RECEIVED, READY_FOR_APPROVAL, false},
        // Everything else follows the table, for every role.
        {LEGAL, ApprovalFlowType::FULL, RECEIVED, COMPLETED, true},
        {LEGAL, ApprovalFlowType::FULL, IN_REVIEW, IN_REVIEW, false},
        {"approver", ApprovalFlowType::FULL, READY_FOR_APPROVAL, COMPLETED, true},
        {"approver", ApprovalFlowType::FULL, READY_FOR_APPROVAL, REQUESTER_WAITING, true},
        {"approver", ApprovalFlowType::FULL, IN_REVIEW, READY_FOR_APPROVAL, false},
    };
    // Each failure message prints the role, flow and move, because the loop keeps going after a
    // mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(may_change_status(c.role, c.flow, c.from, c.to), c.allowed)
            << c.role << " " << c.flow << " " << c.from << "→" << c.to;
}

// ---- the deadline -------------------------------------------------------------------------

TEST(DeadlineChange, WaitingUnblockingCompletingAndOtherMoves) {
    AppConfig cfg;
    // This one setting drives both the relative days set on entering a wait and the business days
    // counted on leaving it.
    cfg.sla_days_after_unblock = 4;
    const DateTime now{Date{2026, 4, 15}, 10, 0, 0};  // a Wednesday

    // The arguments run from-status then to-status. Going from one wait to another gives relative
    // mode with the configured days, clears the date and restarts the wait clock at now.
    auto wait = deadline_change(cfg, Status::REQUESTER_WAITING, Status::LEGAL_QUESTION, now);
    EXPECT_EQ(wait.eta_mode, "relative");
    EXPECT_EQ(wait.eta_relative_days, 4);
    EXPECT_EQ(wait.bottleneck_start, now);  // the wait starts again
    EXPECT_FALSE(wait.eta_date);

    // Leaving a wait for review fixes the deadline, and the weekend is skipped: Wednesday plus
    // four business days is Thursday, Friday, Monday, Tuesday.
    auto unblock = deadline_change(cfg, Status::LEGAL_QUESTION, Status::IN_REVIEW, now);
    EXPECT_EQ(unblock.eta_mode, "fixed");
    EXPECT_EQ(unblock.eta_date, (Date{2026, 4, 21}));  // four business days later
    EXPECT_FALSE(unblock.bottleneck_start);

    // Leaving a wait for another status keeps the relative deadline.
    auto keep = deadline_change(cfg, Status::REQUESTER_WAITING, Status::READY_FOR_APPROVAL, now);
    // A result field left unset means that deadline field is not changed by the move.
    EXPECT_FALSE(keep.eta_mode);
    EXPECT_FALSE(keep.completed);

    // Any move into COMPLETED reports completed, even straight from RECEIVED.
    EXPECT_TRUE(deadline_change(cfg, Status::RECEIVED, Status::COMPLETED, now).completed);
    auto plain = deadline_change(cfg, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, now);
    // A move between two statuses that are not waits sets no deadline field at all.
    EXPECT_FALSE(plain.eta_mode || plain.eta_date || plain.eta_relative_days || plain.bottleneck_start);
}

// ---- the write ----------------------------------------------------------------------------

struct StatusWriteFixture : RepoFixture {
    // Dereferences the lookup result, so the id must name an existing case.
    Request row(const std::string& id) { return *RequestRepo::get_by_request_id(cfg(), id); }
    // Counts a table's rows for one case; the table name is spliced into the SQL and the id is
    // bound as a parameter.
    std::int64_t count(const std::string& table, const std::string& id) {
        return readonly(cfg(), [&](Connection& c) {
            return *c.query_int("SELECT COUNT(*) FROM " + table + " WHERE request_id = ?", id);
        });
    }
    void change(const std::string& id, const std::string& from, const std::string& to, const std::string& comment = {}) {
        // Every change is written as user "houmu" inside one with_retry scope; `from` is the
        // status the caller believes the case still has.
        with_retry(cfg(), [&](Connection& c) { write_status_change(c, cfg(), {id, from, to, "houmu", comment}); });
    }
};

TEST_F(StatusWriteFixture, WritesCaseHistoryAndAudit) {
    // Sets a date so the test can show that a move with no deadline effect keeps it.
    add_case({.request_id = "KQ-1", .status = Status::IN_REVIEW, .eta_date = Date{2026, 4, 30}});
    change("KQ-1", Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, "確認済み");
    EXPECT_EQ(row("KQ-1").status, Status::LEGAL_MANAGER_REVIEW);
    EXPECT_EQ(row("KQ-1").eta_date, (Date{2026, 4, 30}));
    auto history = StatusRepo::list_by_request(cfg(), "KQ-1");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].old_status, Status::IN_REVIEW);
    EXPECT_EQ(history[0].changed_by, "houmu");
    EXPECT_EQ(history[0].comment, "確認済み");
    // The audit detail has the form "from → to (comment)"; the next line shows that an empty
    // comment drops the parentheses.
    EXPECT_EQ(text_of("SELECT detail FROM audit_log WHERE request_id = ? AND action = 'STATUS_CHANGE'", "KQ-1"),
              "IN_REVIEW → LEGAL_MANAGER_REVIEW (確認済み)");
    EXPECT_EQ(status_change_audit_detail("A", "B", ""), "A → B");
}

TEST_F(StatusWriteFixture, ReceivedToCompletedLeavesAFixedDeadlineWithoutDate) {
    // No status is given here, and the change from RECEIVED goes through. Completing clears both
    // the date and the relative days and leaves the mode fixed.
    add_case({.request_id = "KQ-2", .eta_date = Date{2026, 4, 30}});
    change("KQ-2", Status::RECEIVED, Status::COMPLETED);
    Request r = row("KQ-2");
    EXPECT_EQ(r.status, Status::COMPLETED);
    EXPECT_EQ(r.eta_mode, "fixed");
    EXPECT_FALSE(r.eta_date);
    EXPECT_FALSE(r.eta_relative_days);
}

TEST_F(StatusWriteFixture, AnotherWaitRestartsTheBottleneckTime) {
    add_case({.request_id = "KQ-3", .status = Status::REQUESTER_WAITING});
    // Puts the case into a relative wait with an older wait start by a direct UPDATE, so the
    // restart below is visible.
    exec("UPDATE requests SET eta_mode = 'relative', eta_relative_days = 2, bottleneck_start = '2026-04-01T09:00:00' "
         "WHERE request_id = 'KQ-3'");
    change("KQ-3", Status::REQUESTER_WAITING, Status::LEGAL_QUESTION);
    Request r = row("KQ-3");
    EXPECT_EQ(r.eta_mode, "relative");
    EXPECT_EQ(r.eta_relative_days, cfg().sla_days_after_unblock);
    EXPECT_EQ(r.bottleneck_start, clock::now());
}

// Two people read the case as IN_REVIEW; the first one's change commits,
// the second one's must not overwrite it.
TEST_F(StatusWriteFixture, AChangeMadeMeanwhileIsNotOverwritten) {
    add_case({.request_id = "KQ-4", .status = Status::IN_REVIEW});
    // Both writers pass this same stale value as the expected old status.
    const std::string seen_by_both = row("KQ-4").status;
    change("KQ-4", seen_by_both, Status::LEGAL_QUESTION, "first");
    // The refused second change leaves nothing behind: the status stays, and there is still
    // exactly one history row and one audit row.
    EXPECT_THROW(change("KQ-4", seen_by_both, Status::LEGAL_MANAGER_REVIEW, "second"), CaseChangedError);
    EXPECT_EQ(row("KQ-4").status, Status::LEGAL_QUESTION);
    EXPECT_EQ(count("status_history", "KQ-4"), 1);
    EXPECT_EQ(count("audit_log", "KQ-4"), 1);
    // A case that is gone is refused the same way.
    EXPECT_THROW(change("KQ-none", Status::RECEIVED, Status::IN_REVIEW), CaseChangedError);
}

// The check runs under the write lock: a writer on another connection waits
// for it, so nothing can slip in between the check and the write.
TEST_F(StatusWriteFixture, TheCheckHoldsTheWriteLock) {
    add_case({.request_id = "KQ-5", .status = Status::IN_REVIEW});
    // The check and the update share one write scope, so the lock taken by the check is still held
    // when the other connection tries to write.
    with_retry(cfg(), [&](Connection& c) {
        require_status_unchanged(c, "KQ-5", Status::IN_REVIEW);
        Connection other = get_connection(cfg());
        // A zero busy timeout makes the other connection fail at once with DbError instead of
        // waiting for the lock.
        other.exec("PRAGMA busy_timeout = 0");
        EXPECT_THROW(other.exec("UPDATE requests SET status = 'LEGAL_QUESTION' WHERE request_id = 'KQ-5'"), DbError);
        // The scope's own write then goes through and commits, as the check after the scope shows.
        RequestRepo::update_status(c, "KQ-5", Status::LEGAL_MANAGER_REVIEW);
    });
    EXPECT_EQ(row("KQ-5").status, Status::LEGAL_MANAGER_REVIEW);
}

}  // namespace
