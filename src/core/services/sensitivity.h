#pragma once
// Whether a new request looks sensitive enough that the form should suggest
// the legal-only folder: by its contract type or by keywords in its texts.
#include "core/foundation/config.h"
#include "core/services/intake_dto.h"

#include <string>

namespace talvern {

SuggestResult check_sensitivity(const AppConfig& cfg, const std::string& contract_type, const std::string& title = {},
                                const std::string& counterparty = {}, const std::string& note = {});

// Lower-cases every letter (ASCII, accented, full-width, ...); everything
// else, Japanese included, stays as it is.
std::string lower_latin(const std::string& utf8);

}  // namespace talvern
