#pragma once
// Whether a requester without any other role may open a case: their own
// cases, cases of their departments, and cases with no recorded requester;
// never a sensitive case, which the lists hide from them as well.
#include "core/foundation/config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace talvern {

bool requester_may_open_case(const AppConfig& cfg, const std::string& request_id, std::int64_t user_id,
                             const std::vector<std::int64_t>& department_ids);

}  // namespace talvern
