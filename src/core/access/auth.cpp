/*
 * Keeps the signed-in session in one file-local optional: set replaces it, clear empties it, get
 * reads it.
 */
#include "core/access/auth.h"

namespace talvern {

namespace {
std::optional<UserSession> g_session;
}

const std::optional<UserSession>& get_current_session() { return g_session; }
void set_current_session(std::optional<UserSession> session) { g_session = std::move(session); }
void clear_current_session() { g_session.reset(); }

}  // namespace talvern
