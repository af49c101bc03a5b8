#include "core/capture_mode.h"

#include <algorithm>

namespace talvern::capture {

const DemoCases& default_demo_cases() {
    static const DemoCases cases = {
        {"received", "KQ-2026-900001"},          {"in_review", "KQ-2026-900002"},
        {"requester_waiting", "KQ-2026-900003"}, {"legal_question", "KQ-2026-900004"},
        {"manager_review", "KQ-2026-900005"},    {"ready_approval", "KQ-2026-900006"},
        {"completed", "KQ-2026-900007"},         {"overdue", "KQ-2026-900008"},
    };
    return cases;
}

std::string demo_request_id(const std::string& key, const DemoCases* demo_cases) {
    const DemoCases& cases = demo_cases ? *demo_cases : default_demo_cases();
    auto it = cases.find(key);
    return it == cases.end() ? "KQ-2026-900001" : it->second;
}

std::vector<Route> route_table(const DemoCases*) {
    auto home = [](const char* name, const char* role, const char* action, int tab = -1) {
        return Route{name, std::string(role), action, {}, {}, tab};
    };
    auto detail = [](const char* name, const char* role, const char* key, const char* detail_role) {
        return Route{name, std::string(role), "show_detail", key, detail_role, -1};
    };
    return {
        Route{"role_select", std::nullopt, "show_role_select", {}, {}, -1},
        Route{"legal_role_select", std::nullopt, "show_legal_role_select", {}, {}, -1},
        home("sales_home", "requester", "show_home_requester"),
        home("sales_home_filtered", "requester", "show_home_requester"),
        home("sales_home_ringi_tab", "requester", "show_home_requester", 1),
        home("legal_home", "legal_staff", "show_home_legal"),
        home("approver_home", "approver", "show_home_approver"),
        home("approver_home_filtered", "approver", "show_home_approver"),
        home("auditor_home", "auditor", "show_home_auditor"),
        home("auditor_home_crosstab", "auditor", "show_home_auditor", 1),
        detail("case_detail_sales_waiting", "requester", "requester_waiting", "sales"),
        detail("case_detail_sales_returned", "requester", "requester_waiting", "sales"),
        detail("case_detail_sales_completed", "requester", "completed", "sales"),
        detail("case_detail_sales_resubmit_nochange", "requester", "requester_waiting", "sales"),
        detail("case_detail_in_review", "legal_staff", "in_review", "legal"),
        detail("case_detail_legal_received", "legal_staff", "received", "legal"),
        detail("case_detail_legal_in_review", "legal_staff", "in_review", "legal"),
        detail("case_detail_legal_return_form", "legal_staff", "in_review", "legal"),
        detail("case_detail_legal_revision_type", "legal_staff", "in_review", "legal"),
        detail("case_detail_manager_review", "legal_manager", "manager_review", "legal"),
        detail("case_detail_approver_pending", "approver", "ready_approval", "approver"),
        detail("case_detail_approver_conditional", "approver", "ready_approval", "approver"),
        detail("case_detail_approver_reject", "approver", "ready_approval", "approver"),
        Route{"audit_detail", std::string("auditor"), "show_audit_detail", "completed", {}, -1},
        home("new_request", "requester", "show_new_request"),
        Route{"settings", std::nullopt, "show_settings", {}, {}, -1},
    };
}

std::optional<Route> find_route(const std::string& name, const DemoCases* demo_cases) {
    for (auto& r : route_table(demo_cases))
        if (r.name == name) return r;
    return std::nullopt;
}

std::vector<std::string> list_routes(const DemoCases* demo_cases) {
    std::vector<std::string> names;
    for (const auto& r : route_table(demo_cases)) names.push_back(r.name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace talvern::capture
