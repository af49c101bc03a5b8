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

// Demo users of the capture database: three requesters and one legal staff
// member, named like operating-system accounts.
inline constexpr const char* DEMO_REQUESTERS[3] = {"sato", "suzuki", "takahashi"};
inline constexpr const char* DEMO_LEGAL_USER = "yamamoto";
inline constexpr int DEMO_CASE_COUNT = 8;

// Builds the demo database at db_path: deletes any earlier file (and its
// journal files), applies the base schema and fills in the eight demo cases
// with their history, checklists, one file each, audit rows and one return
// note. Dates are relative to clock::now(). Throws on any failure.
void seed_manual_db(const std::string& db_path);

}  // namespace talvern::capture
