#pragma once
// Registration of a new legal request: the one operation that creates a case.
#include "core/foundation/config.h"
#include "core/services/intake_dto.h"

#include <string>

namespace talvern {

// Registers a new case. The attachments are first copied and fingerprinted
// into a staging folder (see file_staging.h) with no lock held, each refused
// when its extension is not accepted or it exceeds max_file_size_mb
// (AttachmentRejected, with the form's message). Then one write transaction
// numbers the request (an ID a stored case has already is refused with
// std::runtime_error before anything is moved or created), moves aside any leftover folder of that ID that no
// case points to (an interrupted registration's), creates the case folder
// as new, moves the staged files into "00_Request" and stores the case with
// its checklist, files, first status entry and audit entry. `actor` is the
// operating-system account name.
//
// Every failure up to the commit reaches the caller unchanged; the staged
// copies and the folders and files this call created are removed again
// (nothing else), and the request ID is issued again by the next
// registration. After the commit the "90_Log" files are written, each on
// its own: a failure there does not fail the registration but is named in
// IntakeResult::warning.
IntakeResult register_request(const IntakeRequest& request, const AppConfig& cfg, const std::string& actor);

// The checklist rows of a new case: the contract type's items, then the DPA
// items when has_dpa is set (never ticked), numbered from 0.
std::vector<RequestItem> build_checklist(const IntakeRequest& request, const AppConfig& cfg,
                                         const std::string& request_id);

}  // namespace talvern
