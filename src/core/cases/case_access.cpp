#include "core/cases/case_access.h"

#include "core/foundation/db.h"

#include <algorithm>

namespace talvern {

bool requester_may_open_case(const AppConfig& cfg, const std::string& request_id, std::int64_t user_id,
                             const std::vector<std::int64_t>& department_ids) {
    return readonly(cfg, [&](Connection& c) {
        Statement st = c.prepare(
            "SELECT requester_user_id, owner_department_id, is_sensitive FROM requests WHERE request_id = ?");
        st.bind(1, request_id);
        if (!st.step()) return true;  // no such case: the detail screen says so itself
        if (st.get_opt_int(2).value_or(0) != 0) return false;
        auto owner = st.get_opt_int(0);
        if (!owner || *owner == user_id) return true;
        auto dept = st.get_opt_int(1);
        return dept && std::find(department_ids.begin(), department_ids.end(), *dept) != department_ids.end();
    });
}

}  // namespace talvern
