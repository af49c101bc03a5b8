#pragma once
// Access tables: users, departments, roles, role grants, the authentication
// audit trail and the approval-route settings. Runs at every start after the
// case migrations; every step is safe to repeat.
#include "core/foundation/config.h"

namespace talvern {

// Creates the access tables, seeds the six roles, adds the user and
// department columns to the case table, creates the one settings row and adds
// users.job_title. Fails when the tables, the role seeds or the settings row
// cannot be made; the column steps only log.
void run_auth_migration(const AppConfig& cfg);

}  // namespace talvern
