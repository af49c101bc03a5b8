#pragma once
// The manual capture mode's data side: the route table, the demo cases and
// the demo database. Navigation on the window lives with the screens.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvern::capture {

struct Route {
    std::string name;
    std::optional<std::string> ui_role;  // role to switch to first
    std::string action;                  // show_* operation of the window
    std::string case_key;                // demo case key for detail screens
    std::string detail_role;             // "sales", "legal", "approver"
    int select_tab = -1;                 // tab to select 200 ms later
};

using DemoCases = std::map<std::string, std::string>;  // key -> request ID

const DemoCases& default_demo_cases();
// Request ID of a demo key; unknown keys give the first demo case.
std::string demo_request_id(const std::string& key, const DemoCases* demo_cases = nullptr);

std::vector<Route> route_table(const DemoCases* demo_cases = nullptr);
std::optional<Route> find_route(const std::string& name, const DemoCases* demo_cases = nullptr);
// Route names in ascending order.
std::vector<std::string> list_routes(const DemoCases* demo_cases = nullptr);

}  // namespace talvern::capture
