/*
 * Tests how the detail screen picks and orders its sections for a case, and how the role it is
 * shown for is resolved. `view` builds a minimal CaseView holding a request of one status for one
 * role. `names` turns the planned section ids into object names, so whole plans compare as string
 * lists and a failure prints readable names. The cases cover the review roles at several statuses,
 * bands and warnings that appear only with history, files, notes or a stale memo, the requester's
 * view, and a view with no request, which gets no sections.
 */
#include "ui/detail/section_plan.h"

#include <gtest/gtest.h>

using namespace talvern;
using namespace talvern::ui;

namespace {

using Id = DetailSectionId;

// Only an id, a role and a request holding a status are set; history, files and notes stay empty,
// so no conditional section can enter the plan.
CaseView view(const std::string& role, const std::string& status) {
    CaseView v;
    v.request_id = "KQ-1";
    v.detail_role = role;
    v.request = Request{};
    v.request->status = status;
    return v;
}

std::vector<std::string> names(const std::vector<Id>& ids) {
    std::vector<std::string> out;
    for (Id id : ids) out.push_back(section_object_name(id));
    return out;
}

// In these rows a known role argument wins over the window's role, a missing argument takes the
// window's role, and ("auditor", "legal_staff", legal window) gives "legal"; an empty argument
// outside a legal window, or no roles at all, falls back to "sales".
TEST(DetailRoleResolution, KnownRolesStayOthersFollowTheWindow) {
    struct Case {
        std::optional<std::string> arg;
        std::optional<std::string> window_role;
        bool window_legal;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"approver", "requester", false, "approver"},
        {"sales", "legal_manager", true, "sales"},
        {std::nullopt, "legal_manager", true, "legal_manager"},
        {"auditor", "legal_staff", true, "legal"},
        {"", "auditor", false, "sales"},
        {std::nullopt, std::nullopt, false, "sales"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_detail_role(c.arg, c.window_role, c.window_legal), c.expected)
            << c.arg.value_or("(none)") << " / " << c.window_role.value_or("(none)");
}

TEST(DetailSectionPlan, ReviewViewPerRoleAndStatus) {
    using V = std::vector<std::string>;
    // Every review plan in the table begins with these six sections; `with` appends the role- and
    // status-specific tail after them.
    const V head = {"section_meta", "section_risk_summary", "section_checklist", "section_working_file",
                    "section_file_history", "section_decision_memo"};
    auto with = [&](V tail) {
        V v = head;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    struct Case {
        std::string role, status;
        V expected;
    };
    const std::vector<Case> cases = {
        {"legal", Status::IN_REVIEW, with({"section_return_form", "section_status_change", "section_status_history"})},
        // Legal staff neither return nor move a case that waits for the approver.
        {"legal", Status::READY_FOR_APPROVAL, with({"section_status_history"})},
        // The manager's "営業へ差戻し" needs the return form there.
        {"legal_manager", Status::READY_FOR_APPROVAL,
         with({"section_return_form", "section_status_change", "section_status_history"})},
        {"legal_manager", Status::COMPLETED, with({"section_status_history"})},
        {"approver", Status::READY_FOR_APPROVAL, with({"section_decision", "section_status_history"})},
        {"approver", Status::IN_REVIEW, with({"section_status_history"})},
    };
    for (const auto& c : cases) {
        // Labels each failure with its role and status, since the cases run in one loop.
        SCOPED_TRACE(c.role + " " + c.status);
        EXPECT_EQ(names(plan_detail_sections(view(c.role, c.status))), c.expected);
    }
}

TEST(DetailSectionPlan, ConditionalBandsWarningsAndReturnedContent) {
    CaseView v = view("legal", Status::IN_REVIEW);
    StatusEntry resubmitted;
    resubmitted.resubmission_type = ResubmissionType::REVISED_FILE;
    v.history.push_back(resubmitted);
    FileRecord revision;
    revision.kind = FileKind::LEGAL_REVISION;
    v.files.push_back(revision);
    // A re-submission entry in the history together with a legal revision file puts the band at
    // index 1, right after the meta section, and adds the returned content somewhere later.
    auto plan = names(plan_detail_sections(v));
    EXPECT_EQ(plan[1], "section_resubmission_band");
    EXPECT_NE(std::find(plan.begin(), plan.end(), "section_returned_content"), plan.end());

    // The approver sees no re-submission band; a note alone brings the returned content.
    CaseView a = view("approver", Status::READY_FOR_APPROVAL);
    // Same history as the legal view, yet no band appears; memo_stale adds the stale memo warning
    // just ahead of the decision section.
    a.history = v.history;
    a.notes.push_back(ReturnNote{});
    a.memo_stale = true;
    EXPECT_EQ(names(plan_detail_sections(a)),
              (std::vector<std::string>{"section_meta", "section_risk_summary", "section_checklist",
                                        "section_working_file", "section_file_history", "section_decision_memo",
                                        "section_returned_content", "section_stale_memo_warning", "section_decision",
                                        "section_status_history"}));
}

TEST(DetailSectionPlan, RequesterViewAndMissingCase) {
    const std::vector<std::string> open = {"section_meta",          "section_next_step",
                                           "section_file_to_use",   "section_risk_summary",
                                           "section_returns_and_questions", "section_decision_memo",
                                           "section_resubmission_form"};
    EXPECT_EQ(names(plan_detail_sections(view("sales", Status::REQUESTER_WAITING))), open);
    auto done = open;
    // A completed case drops only the last section, the re-submission form.
    done.pop_back();
    EXPECT_EQ(names(plan_detail_sections(view("sales", Status::COMPLETED))), done);

    // No request is set here, only a role, so the plan comes back empty.
    CaseView missing;
    missing.detail_role = "legal";
    EXPECT_TRUE(plan_detail_sections(missing).empty());
}

}  // namespace
