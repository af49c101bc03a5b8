#pragma once
// Registration of a new legal request: the one operation that creates a case.
#include "core/foundation/config.h"
#include "core/services/intake_dto.h"

#include <string>

namespace talvern {

// Numbers the request, creates its folder, copies and fingerprints the
// attachments and stores the case with its checklist, files, first status
// entry and audit entry in one write transaction; then writes the case's
// "90_Log" files. `actor` is the operating-system account name.
//
// Every failure reaches the caller unchanged. When the transaction rolls
// back, the folders and copies this call created are removed again (nothing
// else), and the request ID is issued again by the next registration.
IntakeResult register_request(const IntakeRequest& request, const AppConfig& cfg, const std::string& actor);

// The checklist rows of a new case: the contract type's items, then the DPA
// items when has_dpa is set (never ticked), numbered from 0.
std::vector<RequestItem> build_checklist(const IntakeRequest& request, const AppConfig& cfg,
                                         const std::string& request_id);

}  // namespace talvern
