#pragma once
// The case vocabulary (statuses, transitions, file kinds, contract types) and
// the case records the repositories fill.
#include "core/foundation/clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvern {

namespace Status {
inline const std::string RECEIVED = "RECEIVED";
inline const std::string IN_REVIEW = "IN_REVIEW";
inline const std::string LEGAL_QUESTION = "LEGAL_QUESTION";
inline const std::string REQUESTER_WAITING = "REQUESTER_WAITING";
inline const std::string LEGAL_MANAGER_REVIEW = "LEGAL_MANAGER_REVIEW";
inline const std::string READY_FOR_APPROVAL = "READY_FOR_APPROVAL";
inline const std::string COMPLETED = "COMPLETED";

// In the order statuses are listed and counted.
const std::vector<std::string>& ALL();
std::string label(const std::string& code);  // the code itself when unknown
std::string color(const std::string& code);  // "gray" when unknown
inline const std::string COLOR_OVERDUE = "red";
}  // namespace Status

// The waiting statuses: the case waits for the requester, the deadline is suspended.
const std::vector<std::string>& BOTTLENECK();
bool is_bottleneck_status(const std::string& code);

// Ordinary status changes: each status with the statuses that may follow it,
// rows in the order of Status::ALL(), next statuses in the order offered.
using TransitionTable = std::vector<std::pair<std::string, std::vector<std::string>>>;
const TransitionTable& ALLOWED_TRANSITIONS();
// The row of `from` in ALLOWED_TRANSITIONS; empty for a final or unknown status.
const std::vector<std::string>& allowed_transitions(const std::string& from);
bool is_transition_allowed(const std::string& old_status, const std::string& new_status);

namespace FileKind {
inline const std::string ORIGINAL = "original";
inline const std::string LEGAL_REVISION = "legal_revision";
inline const std::string COUNTERPARTY = "counterparty";
inline const std::string FORMATTED = "formatted";
const std::vector<std::string>& ALL();
std::string label(const std::string& kind);  // the kind itself when unknown
}  // namespace FileKind

// Kinds that count as a requester's original; "incoming_draft" is the review
// engine's name for a first submission.
const std::vector<std::string>& ORIGINAL_KINDS();
bool is_original_kind(const std::string& kind);

namespace ContractType {
inline const std::string NDA = "nda";
inline const std::string OUTSOURCE_CONTRACT = "outsource_contract";
inline const std::string OUTSOURCE_QUASI_DELEGATION = "outsource_quasi_delegation";
inline const std::string SALES_BASIC_AGREEMENT = "sales_basic_agreement";
inline const std::string LICENSE_AGREEMENT = "license_agreement";
inline const std::string SAAS_REVIEW = "saas_review";
inline const std::string DEV_MAINTENANCE = "dev_maintenance";
inline const std::string DPA = "dpa";
const std::vector<std::string>& ALL();
}  // namespace ContractType

// Types for which the request form offers the data-processing checklist.
const std::vector<std::string>& DPA_TRIGGER_TYPES();
bool is_dpa_trigger_type(const std::string& code);

// Revision expectations of a send-back and the re-submission types.
namespace RevisionExpectation {
inline const std::string MUST_REVISE = "must_revise";
inline const std::string EXPLANATION_OK = "explanation_ok";
inline const std::string EITHER_OK = "either_ok";
}  // namespace RevisionExpectation
namespace ResubmissionType {
inline const std::string REVISED_FILE = "revised_file";
inline const std::string EXPLANATION_ONLY = "explanation_only";
}  // namespace ResubmissionType

// A fixed deadline earlier than `today`; today itself is not overdue. The
// status is not considered.
bool is_overdue_deadline(std::string_view eta_mode, const std::optional<Date>& eta_date, const Date& today);
// The status colour, or Status::COLOR_OVERDUE for an overdue case that is not completed.
std::string lamp_color_of(std::string_view status, bool overdue);

struct Request {
    std::int64_t id = 0;
    std::string request_id;
    std::string title;
    std::string contract_type;
    std::string counterparty;
    std::string requester_name;
    std::string requester_dept;
    std::string status = Status::RECEIVED;
    std::string eta_mode = "fixed";
    std::optional<Date> eta_date;
    std::optional<int> eta_relative_days;
    std::optional<DateTime> bottleneck_start;
    std::optional<Date> external_deadline;
    bool is_sensitive = false;
    bool has_dpa = false;
    bool has_unread_upload = false;
    std::optional<DateTime> unread_cleared_at;
    std::string folder_path;
    std::string note;
    std::string ringi_background;
    std::optional<DateTime> created_at;
    std::optional<DateTime> updated_at;

    // A fixed deadline earlier than today. The status is not considered.
    bool is_overdue() const;
    bool is_bottleneck() const { return is_bottleneck_status(status); }
    std::string display_status() const { return Status::label(status); }
    std::string lamp_color() const;
};

struct RequestItem {
    std::int64_t id = 0;
    std::string request_id;
    std::string item_key;
    std::string item_label;
    bool is_required = true;
    bool is_submitted = false;
    std::string help_text;
    int sort_order = 0;
};

struct FileRecord {
    std::int64_t id = 0;
    std::string request_id;
    std::string original_name;
    std::string stored_name;
    std::string stored_path;
    std::string area = "00_Request";
    std::string kind = FileKind::ORIGINAL;
    int version = 0;  // 0: numbered on insert
    std::string sha256;
    std::int64_t file_size = 0;
    std::string uploaded_by;
    std::optional<DateTime> uploaded_at;
};

// How the history comment of a legal return to the requester begins
// ("法務返却 [要修正] / memo"). The legal manager may return a case that
// waits for the approver: its comment tells that move from the approver's
// send-back of the same statuses.
inline const std::string LEGAL_RETURN_COMMENT_PREFIX = "法務返却 [";

struct StatusEntry {
    std::int64_t id = 0;
    std::string request_id;
    std::optional<std::string> old_status;
    std::string new_status;
    std::string changed_by;
    std::string comment;
    std::optional<std::string> resubmission_type;
    std::string resubmission_comment;
    std::optional<DateTime> changed_at;
};

struct AuditEntry {
    std::int64_t id = 0;
    std::optional<std::string> request_id;
    std::string action;
    std::string actor;
    std::string detail;
    std::optional<DateTime> created_at;
};

struct ReturnNote {
    std::int64_t id = 0;
    std::string request_id;
    std::string body;
    std::string author;
    std::optional<std::int64_t> target_file_id;
    std::string revision_expectation_type;  // empty: an ordinary return, not a send-back
    std::optional<DateTime> created_at;
};

}  // namespace talvern
