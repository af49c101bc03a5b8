/*
 * Pins the static vocabulary of the case model: status codes with their labels and colours, the
 * transition table, and file-kind and contract-type predicates. It also checks values a Request
 * derives from its status and deadline against a pinned clock. Unknown codes are expected to fall
 * back, never to fail, which the tests assert for labels, colours, transitions and display.
 */
#include "core/cases/models.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace talvern;

namespace {

// Pins the clock to 10:00 on the given day for one test's scope and releases it in the destructor.
// Later tests then see the real clock even when an expectation here fails.
struct ClockGuard {
    explicit ClockGuard(Date today) { clock::set_fixed(DateTime{today, 10, 0, 0, 0}); }
    ~ClockGuard() { clock::clear_fixed(); }
};

TEST(StatusVocabulary, LabelsColoursAndUnknownCodes) {
    // Seven codes in workflow order, from RECEIVED first to COMPLETED last.
    EXPECT_EQ(Status::ALL().size(), 7u);
    EXPECT_EQ(Status::ALL().front(), "RECEIVED");
    EXPECT_EQ(Status::ALL().back(), "COMPLETED");
    EXPECT_EQ(Status::label("LEGAL_QUESTION"), "確認中（追加情報待ち）");
    EXPECT_EQ(Status::color("REQUESTER_WAITING"), "#1565C0");
    // An unknown code is shown as itself and coloured "gray" instead of raising.
    EXPECT_EQ(Status::label("BOGUS"), "BOGUS");
    EXPECT_EQ(Status::color("BOGUS"), "gray");
    EXPECT_TRUE(is_bottleneck_status("LEGAL_QUESTION"));
    EXPECT_FALSE(is_bottleneck_status("IN_REVIEW"));
}

TEST(StatusVocabulary, Transitions) {
    // COMPLETED is terminal: no status, itself included, may follow it.
    for (const auto& s : Status::ALL()) EXPECT_FALSE(is_transition_allowed("COMPLETED", s)) << s;
    // Only RECEIVED may jump straight to COMPLETED; a case already in IN_REVIEW may not.
    EXPECT_TRUE(is_transition_allowed("RECEIVED", "COMPLETED"));
    EXPECT_FALSE(is_transition_allowed("IN_REVIEW", "COMPLETED"));
    EXPECT_FALSE(is_transition_allowed("UNKNOWN", "IN_REVIEW"));
    // The comparison is order-sensitive, so allowed_transitions must return successors in table
    // order.
    EXPECT_EQ(allowed_transitions("LEGAL_MANAGER_REVIEW"),
              (std::vector<std::string>{"READY_FOR_APPROVAL", "IN_REVIEW", "REQUESTER_WAITING"}));
}

TEST(StatusVocabulary, AllowedTransitionsTable) {
    // The whole workflow is spelled out here, so any change to ALLOWED_TRANSITIONS has to be
    // mirrored in this table.
    const TransitionTable expected = {
        {"RECEIVED", {"IN_REVIEW", "LEGAL_MANAGER_REVIEW", "LEGAL_QUESTION", "REQUESTER_WAITING", "COMPLETED"}},
        {"IN_REVIEW", {"LEGAL_QUESTION", "LEGAL_MANAGER_REVIEW", "REQUESTER_WAITING"}},
        {"LEGAL_QUESTION", {"IN_REVIEW", "REQUESTER_WAITING"}},
        {"REQUESTER_WAITING", {"IN_REVIEW", "LEGAL_QUESTION"}},
        {"LEGAL_MANAGER_REVIEW", {"READY_FOR_APPROVAL", "IN_REVIEW", "REQUESTER_WAITING"}},
        {"READY_FOR_APPROVAL", {"COMPLETED", "REQUESTER_WAITING"}},
        {"COMPLETED", {}},
    };
    EXPECT_EQ(ALLOWED_TRANSITIONS(), expected);
    // For every origin, both allowed_transitions and is_transition_allowed are checked against
    // each known target, so the two functions cannot drift apart.
    for (const auto& [from, next] : expected) {
        SCOPED_TRACE(from);
        EXPECT_EQ(allowed_transitions(from), next);
        for (const auto& to : Status::ALL())
            EXPECT_EQ(is_transition_allowed(from, to), std::find(next.begin(), next.end(), to) != next.end()) << to;
    }
    // An origin missing from the table has no successors.
    EXPECT_TRUE(allowed_transitions("UNKNOWN").empty());
}

TEST(FileKinds, IncomingDraftCountsAsOriginalWithoutLabel) {
    // incoming_draft has no label of its own, so its code is echoed, yet it still ranks as an
    // original kind.
    EXPECT_EQ(FileKind::label("incoming_draft"), "incoming_draft");
    EXPECT_TRUE(is_original_kind("incoming_draft"));
    EXPECT_TRUE(is_original_kind("original"));
    EXPECT_FALSE(is_original_kind("legal_revision"));
    EXPECT_EQ(FileKind::label("formatted"), "整形済み（参考）");
    // saas_review triggers the DPA check, while nda does not.
    EXPECT_TRUE(is_dpa_trigger_type("saas_review"));
    EXPECT_FALSE(is_dpa_trigger_type("nda"));
}

TEST(RequestDerivedValues, OverdueAndLamp) {
    ClockGuard clock_guard(Date{2026, 12, 16});
    // Worked against the pinned day. A fixed deadline one day earlier is overdue and turns the
    // lamp red, while a deadline on the day itself is not overdue, so the comparison is strict.
    // Relative mode with a stale date is not overdue and shows the REQUESTER_WAITING colour. A
    // completed case can still report overdue, but its lamp is gray.
    struct Case {
        const char* name;
        std::string status;
        std::string eta_mode;
        std::optional<Date> eta;
        bool overdue;
        std::string lamp;
    } cases[] = {
        {"past fixed deadline", "IN_REVIEW", "fixed", Date{2026, 12, 15}, true, "red"},
        {"deadline today", "IN_REVIEW", "fixed", Date{2026, 12, 16}, false, "green"},
        {"no deadline", "RECEIVED", "fixed", std::nullopt, false, "green"},
        {"relative with stale date", "REQUESTER_WAITING", "relative", Date{2026, 1, 1}, false, "#1565C0"},
        {"completed past deadline", "COMPLETED", "fixed", Date{2026, 1, 1}, true, "gray"},
        {"unknown status", "ODD", "fixed", std::nullopt, false, "gray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request r;
        r.status = c.status;
        r.eta_mode = c.eta_mode;
        r.eta_date = c.eta;
        EXPECT_EQ(r.is_overdue(), c.overdue);
        EXPECT_EQ(r.lamp_color(), c.lamp);
    }
    // display_status echoes an unknown code, just as Status::label does.
    Request unknown;
    unknown.status = "ODD";
    EXPECT_EQ(unknown.display_status(), "ODD");
}

TEST(RecordDefaults, AsDocumented) {
    // These defaults are what the repository fixture and the tests rely on when they leave fields
    // unset.
    Request r;
    EXPECT_EQ(r.status, "RECEIVED");
    EXPECT_EQ(r.eta_mode, "fixed");
    FileRecord f;
    EXPECT_EQ(f.area, "00_Request");
    EXPECT_EQ(f.kind, "original");
    EXPECT_EQ(f.version, 0);
    RequestItem i;
    EXPECT_TRUE(i.is_required);
    EXPECT_FALSE(i.is_submitted);
}

}  // namespace
