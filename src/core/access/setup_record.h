#pragma once
// What the first-run setup recorded beyond the accounts: the company name the
// administrator typed, kept in the setup's audit entry.
#include "core/foundation/config.h"

#include <string>

namespace talvern {

// The company name of the latest setup that named one; empty when none did or
// the trail cannot be read (never fails).
std::string setup_company_name(const AppConfig& cfg) noexcept;

// The company name the sign-in screens show: the configuration's when it sets
// one, else the one entered at the first-run setup.
std::string shown_company_name(const AppConfig& cfg) noexcept;

}  // namespace talvern
