#pragma once
// The process-wide session. The permission checks that read it are in
// auth_service.h.
#include "core/access/auth_models.h"

#include <optional>

namespace talvern {

// The signed-in user's session, or none. One thread reads and writes it.
const std::optional<UserSession>& get_current_session();
void set_current_session(std::optional<UserSession> session);
void clear_current_session();

}  // namespace talvern
