/*
 * Checks how a case's status and the approval settings decide which role is waiting on the case,
 * which roles may act on it and which roles see it, and how the effective settings are chosen
 * between the stored row and the configuration. A table of rows per status is replayed under
 * several settings, and each row is checked against get_waiting_role, is_case_actionable_by_role
 * and is_role_waiting together, so the three functions must stay consistent with one another. The
 * settings tests build real sites and show get_settings_safe never throwing, falling back to
 * defaults or to the configuration's single-legal key when nothing usable is stored.
 */
#include "core/services/role_routing.h"

#include "core/access/auth_repository.h"
#include "core/cases/models.h"
#include "core/access/auth_test_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace talvern;
using talvern::testing::AuthSite;
using talvern::testing::LogCapture;
using talvern::testing::TempSite;

namespace {

// Sets only the three routing fields and leaves every other field at its ApprovalSettings default;
// require_manager is true unless a case passes false.
ApprovalSettings route(const std::string& mode, const std::string& flow, bool require_manager = true) {
    ApprovalSettings s;
    s.operation_mode = mode;
    s.approval_flow_type = flow;
    s.require_legal_manager = require_manager;
    return s;
}

// The order here is the contract for Row::actors: character i of an actors string answers for
// kRoles[i].
const std::vector<std::string> kRoles = {RoleCode::REQUESTER, RoleCode::LEGAL,   RoleCode::LEGAL_MANAGER,
                                         RoleCode::APPROVER,  RoleCode::AUDITOR, RoleCode::SYSTEM_ADMIN};

// Per status: the waiting role ("" for none) and who may act, in the order of
// kRoles (requester, legal, legal_manager, approver, auditor, system_admin).
struct Row {
    std::string status;
    std::string waiting;
    // One '0' or '1' per kRoles entry; for example "011001" lets legal, legal_manager and
    // system_admin act, and no one else.
    std::string actors;
};

struct RouteCase {
    const char* name;
    ApprovalSettings settings;
    std::vector<Row> rows;
};

// The table for flows where new cases go to legal staff first. COMPLETED waits on no one and no
// role may act, not even the administrator; a status code outside the known set is open to the
// administrator alone.
const std::vector<Row> kStaffFirst = {
    {Status::RECEIVED, RoleCode::LEGAL, "011001"},
    {Status::IN_REVIEW, RoleCode::LEGAL, "011001"},
    {Status::LEGAL_QUESTION, RoleCode::REQUESTER, "100001"},
    {Status::REQUESTER_WAITING, RoleCode::REQUESTER, "100001"},
    {Status::LEGAL_MANAGER_REVIEW, RoleCode::LEGAL_MANAGER, "001001"},
    {Status::READY_FOR_APPROVAL, RoleCode::APPROVER, "000101"},
    {Status::COMPLETED, "", "000000"},
    {"ARCHIVED", "", "000001"},  // unknown code: only the administrator
};

// Rewrites only the first row, so RECEIVED must stay at index 0 of kStaffFirst; the result hands
// new cases to the legal manager, and plain legal staff may no longer act on them ("001001").
std::vector<Row> manager_first() {
    std::vector<Row> rows = kStaffFirst;
    rows[0] = {Status::RECEIVED, RoleCode::LEGAL_MANAGER, "001001"};
    return rows;
}

class RoutingMatrix : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RoutingMatrix, WaitingRoleAndWhoMayAct) {
    const RouteCase& c = GetParam();
    for (const Row& row : c.rows) {
        auto waiting = get_waiting_role(row.status, c.settings);
        // An empty waiting entry stands for "no role", which get_waiting_role reports as an empty
        // optional.
        EXPECT_EQ(waiting.value_or(""), row.waiting) << c.name << " " << row.status;
        for (size_t i = 0; i < kRoles.size(); ++i) {
            EXPECT_EQ(is_case_actionable_by_role(row.status, kRoles[i], c.settings), row.actors[i] == '1')
                << c.name << " " << row.status << " " << kRoles[i];
            // is_role_waiting must agree with get_waiting_role for every role; with no waiting
            // role ("") no role code matches, so all are expected false.
            EXPECT_EQ(is_role_waiting(row.status, kRoles[i], c.settings), kRoles[i] == row.waiting)
                << c.name << " " << row.status << " " << kRoles[i];
        }
        // A role code outside kRoles is never allowed to act, whatever the status.
        EXPECT_FALSE(is_case_actionable_by_role(row.status, "guest", c.settings));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RoutingMatrix,
    ::testing::Values(
        RouteCase{"standard_full", route(OperationMode::STANDARD, ApprovalFlowType::FULL), kStaffFirst},
        RouteCase{"standard_skip_manager", route(OperationMode::STANDARD, ApprovalFlowType::SKIP_MANAGER, false),
                  kStaffFirst},
        RouteCase{"single_legal_manager_only", route(OperationMode::SINGLE_LEGAL, ApprovalFlowType::MANAGER_ONLY),
                  manager_first()},
        RouteCase{"single_legal_no_approval", route(OperationMode::SINGLE_LEGAL, ApprovalFlowType::NO_APPROVAL),
                  manager_first()},
        // manager_only alone already sends new cases to the legal manager
        RouteCase{"standard_manager_only", route(OperationMode::STANDARD, ApprovalFlowType::MANAGER_ONLY),
                  manager_first()}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST(Routing, UnknownStatusWarns) {
    LogCapture log;
    // Default-constructed settings are enough here: an unknown status has no waiting role under
    // any flow and is logged as a warning, not thrown.
    EXPECT_FALSE(get_waiting_role("ARCHIVED", ApprovalSettings{}).has_value());
    EXPECT_TRUE(log.contains("未知のステータス: ARCHIVED", LogLevel::Warning));
}

TEST(Routing, StepsOfEachFlow) {
    struct C {
        ApprovalSettings s;
        bool approval;
        bool manager;
    };
    // Expected step activity per flow: FULL keeps the manager step only when require_legal_manager
    // is set; SKIP_MANAGER drops it even when the flag is true; NO_APPROVAL drops only the
    // approval step.
    for (const C& c : {C{route(OperationMode::STANDARD, ApprovalFlowType::FULL, true), true, true},
                       C{route(OperationMode::STANDARD, ApprovalFlowType::FULL, false), true, false},
                       C{route(OperationMode::STANDARD, ApprovalFlowType::SKIP_MANAGER, true), true, false},
                       C{route(OperationMode::SINGLE_LEGAL, ApprovalFlowType::MANAGER_ONLY, true), true, true},
                       C{route(OperationMode::SINGLE_LEGAL, ApprovalFlowType::NO_APPROVAL, true), false, true}}) {
        EXPECT_EQ(is_approval_step_active(c.s), c.approval) << c.s.approval_flow_type;
        EXPECT_EQ(is_manager_step_active(c.s), c.manager) << c.s.approval_flow_type << c.s.require_legal_manager;
    }
}

TEST(Routing, WithoutAnApproverStepTheApproverSeesOutcomesOnly) {
    const ApprovalSettings none = route(OperationMode::SINGLE_LEGAL, ApprovalFlowType::NO_APPROVAL);
    const ApprovalSettings full = route(OperationMode::STANDARD, ApprovalFlowType::FULL);
    for (const auto& status : Status::ALL()) {
        // Under NO_APPROVAL the approver sees only finished cases, while under FULL every status
        // is visible to the approver.
        const bool outcome = status == Status::COMPLETED;
        EXPECT_EQ(should_approver_see_case(status, none), outcome) << status;
        EXPECT_TRUE(should_approver_see_case(status, full)) << status;
        // For relevance the approver keeps one more status than for visibility: REQUESTER_WAITING
        // counts along with COMPLETED.
        EXPECT_EQ(is_status_relevant_for_role(status, RoleCode::APPROVER, none),
                  outcome || status == Status::REQUESTER_WAITING)
            << status;
        for (const auto& role : kRoles) {
            EXPECT_TRUE(is_status_relevant_for_role(status, role, full)) << status << role;
            // Every other role finds every status relevant under both flows; only the approver's
            // view narrows.
            if (role != RoleCode::APPROVER) {
                EXPECT_TRUE(is_status_relevant_for_role(status, role, none)) << status << role;
            }
        }
    }
    // Still the approver's turn by the table, even with no approver step.
    EXPECT_EQ(get_waiting_role(Status::READY_FOR_APPROVAL, none), RoleCode::APPROVER);
}

// ---- effective settings ----

TEST(SettingsSafe, NeverSavedSettingsFollowTheSingleLegalKey) {
    // The flow columns are overwritten with standard values while updated_by is cleared, which
    // marks the row as never saved by anyone.
    AuthSite site(true);
    with_retry(site.cfg(), [](Connection& c) {
        c.execute("UPDATE approval_settings SET operation_mode = ?, approval_flow_type = ?, approver_assign_mode = ?, "
                  "require_legal_manager = ?, updated_by = NULL",
                  OperationMode::STANDARD, ApprovalFlowType::FULL, ApproverAssignMode::FIXED, 0);
    });
    ApprovalSettings s = get_settings_safe(site.cfg());
    // Because no one saved the row, the configuration's single-legal key overrides the mode and
    // flow, turning the stored STANDARD/FULL into SINGLE_LEGAL/MANAGER_ONLY.
    EXPECT_EQ(s.operation_mode, OperationMode::SINGLE_LEGAL);
    EXPECT_EQ(s.approval_flow_type, ApprovalFlowType::MANAGER_ONLY);
    EXPECT_EQ(s.approver_assign_mode, ApproverAssignMode::FIXED);  // stored values kept
    // Only the mode and flow are replaced; the stored require_legal_manager = 0 is kept as is.
    EXPECT_FALSE(s.require_legal_manager);
    EXPECT_EQ(get_waiting_role(Status::RECEIVED, s), RoleCode::LEGAL_MANAGER);
    // The overridden flow changes routing at once: new cases wait on the legal manager, and plain
    // legal staff can no longer act on them.
    EXPECT_FALSE(is_case_actionable_by_role(Status::RECEIVED, RoleCode::LEGAL, s));

    // With the key off, the same unsaved row is read back with its stored STANDARD/FULL values.
    site.mutable_cfg().single_legal_mode = false;
    s = get_settings_safe(site.cfg());
    EXPECT_EQ(s.operation_mode, OperationMode::STANDARD);
    EXPECT_EQ(s.approval_flow_type, ApprovalFlowType::FULL);
}

TEST(SettingsSafe, SavedSettingsWinOverTheConfiguration) {
    AuthSite site(true);
    std::int64_t admin = site.add_user("admin", "pw", {{RoleCode::SYSTEM_ADMIN}});
    ApprovalSettings saved = route(OperationMode::STANDARD, ApprovalFlowType::FULL);
    // Setting updated_by marks the row as saved by a real user, so the configuration's key no
    // longer overrides it.
    saved.updated_by = admin;
    with_retry(site.cfg(), [&](Connection& c) { ApprovalSettingsRepo::save(c, saved); });
    ApprovalSettings s = get_settings_safe(site.cfg());
    EXPECT_EQ(s.operation_mode, OperationMode::STANDARD);
    EXPECT_EQ(s.approval_flow_type, ApprovalFlowType::FULL);
    // STANDARD/FULL routes new cases to legal staff, confirming the saved flow and not the
    // single-legal one is in force.
    EXPECT_EQ(get_waiting_role(Status::RECEIVED, s), RoleCode::LEGAL);
}

TEST(SettingsSafe, MissingTableOrDatabaseGivesTheDefaults) {
    TempSite site;  // case tables only: no approval_settings table
    ApprovalSettings s = get_settings_safe(site.cfg());
    // With no settings table the defaults are STANDARD, FULL and a required legal manager.
    EXPECT_EQ(s.operation_mode, OperationMode::STANDARD);
    EXPECT_EQ(s.approval_flow_type, ApprovalFlowType::FULL);
    EXPECT_TRUE(s.require_legal_manager);
    site.mutable_cfg().single_legal_mode = true;
    // The single-legal key still takes effect when the table is absent.
    EXPECT_EQ(get_settings_safe(site.cfg()).operation_mode, OperationMode::SINGLE_LEGAL);

    AppConfig nowhere = site.cfg();
    // A database path under directories that do not exist, so opening the database fails.
    nowhere.db_path = (site.dir() / "no" / "such" / "dir" / "x.db").string();
    nowhere.single_legal_mode = false;
    // get_settings_safe must absorb the failure and fall back to the defaults instead of letting
    // it reach the caller.
    EXPECT_NO_THROW(s = get_settings_safe(nowhere));
    EXPECT_EQ(s.approval_flow_type, ApprovalFlowType::FULL);
}

}  // namespace
