#pragma once
// The return cycle between the legal department and the requester: legal
// sends a case back with a revised file and/or a note and says what it
// expects back; the requester re-submits a new contract file or an
// explanation. Each is one write transaction followed by the guarded side
// records (review engine, authentication audit trail, fingerprint snapshot).
//
// Also the readings of that cycle the case screen shows: the next step of
// the requester, the file to use, the latest send-back as the requester sees
// it, and the latest re-submission with the send-back it answers.
#include "core/cases/models.h"
#include "core/foundation/config.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

// ---- labels of the cycle's codes ----

// Form and band label of a revision expectation; the code itself when unknown.
std::string revision_expectation_label(const std::string& code);
// "要修正", "説明可", "どちら可"; the code itself when unknown.
std::string revision_expectation_short_label(const std::string& code);
// "修正あり（新契約書あり）", "修正なし（説明のみ）"; the code itself when unknown.
std::string resubmission_type_label(const std::string& code);
// "[再送:修正あり]", "[再送:修正なし]"; empty when unknown.
std::string resubmission_prefix(const std::string& code);

// ---- small text helpers the cycle's texts need ----

// Without leading and trailing white space (ASCII, no-break and ideographic space).
std::string trim_text(const std::string& s);
// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n);
// The same, followed by "…" when the text was longer.
std::string cut_with_ellipsis(const std::string& s, std::size_t n);

// A refusal found before anything is written; its text is shown as it is.
class ReturnRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- legal return ----

struct LegalReturnInput {
    std::string request_id;
    std::string status;       // the case's status as the screen shows it
    std::string file_path;    // the revised file to return; empty for none
    std::string memo;         // the note; trimmed here
    std::string expectation;  // a RevisionExpectation code; empty when none was chosen
    std::string detail_role;  // the role the screen works in, for the audit trail
    std::optional<std::int64_t> seen_history_id = std::nullopt;  // the newest history row the screen read
};

// The first refusal of a legal return, in the order the user meets them:
// the permission (legal or legal manager; a refusal is audited), neither
// file nor memo, no expectation, a file together with "explanation_ok", a
// move to REQUESTER_WAITING the transition table does not allow, the file
// checks. None when the return may go ahead.
std::optional<std::string> legal_return_refusal(const AppConfig& cfg, const LegalReturnInput& in);

struct LegalReturnResult {
    std::string old_status;            // as stored when the return was written
    std::optional<FileRecord> file;    // the returned file's row (id and version filled)
    std::int64_t note_id = 0;
    std::string history_comment;
    std::string warning;  // stored despite an error at the commit (undo_or_note_stored)
};

// The file to return is copied and fingerprinted before the write lock is
// taken (see file_staging.h). Then it writes the return in one transaction: the file (into "20_Legal_Return", as
// a new legal_revision version) with its FILE_UPLOAD entry, the return note,
// the case moved to REQUESTER_WAITING with a relative deadline, the history
// row and the STATUS_CHANGE entry. Then, each guarded on its own: the
// engine's contract-file record and transition log, the memo marked stale,
// and RETURN_EXECUTED for the signed-in user.
//
// Raises ReturnRefused (nothing written) when the input breaks a rule of
// legal_return_refusal other than the permission, and CaseChangedError when
// another user changed the case's status since the screen read it. A failure
// of the transaction rolls everything back, the placed file included.
LegalReturnResult execute_legal_return(const AppConfig& cfg, const LegalReturnInput& in, const std::string& actor);

// ---- re-submission ----

struct ResubmissionInput {
    std::string request_id;
    std::string type;       // a ResubmissionType code; anything else counts as revised_file
    std::string kind;       // FileKind::ORIGINAL or COUNTERPARTY; anything else counts as original
    std::string file_path;  // the new contract file; empty for none
    std::string comment;    // trimmed here
    bool urgent = false;
    // The newest history row the screen read: a re-submission prepared before
    // another user moved the case (a return the requester has not read yet)
    // is refused rather than taken as its answer.
    std::optional<std::int64_t> seen_history_id = std::nullopt;
};

// The first refusal: the permission (requester; a refusal is audited), a
// revised re-submission without a file, an explanation without a comment,
// the file checks. None when the re-submission may go ahead.
std::optional<std::string> resubmission_refusal(const AppConfig& cfg, const ResubmissionInput& in);

struct ResubmissionResult {
    std::string type;        // as written
    std::string old_status;  // as stored when the re-submission was written
    bool moved = false;      // the case went from REQUESTER_WAITING to IN_REVIEW
    std::optional<FileRecord> file;
    std::string history_comment;  // empty when not moved
    std::string warning;          // stored despite an error at the commit, or a failed files snapshot after it
};

// Writes the re-submission in one transaction: a revised file into
// "00_Request" as a new version of the chosen kind, the SALES_RESUBMIT entry,
// and, only while the case waits for the requester, the move back to
// IN_REVIEW with a new fixed deadline, its history row (carrying the type
// and comment) and STATUS_CHANGE entry; in every status the case is marked
// as having an unread upload. Then, each guarded: the fingerprint snapshot of
// "00_Request", the engine's contract-file record and transition log, and for
// a revised file the memo marked stale.
//
// Raises ReturnRefused for input that breaks the rules of
// resubmission_refusal other than the permission, or for a case that is
// completed or missing.
ResubmissionResult execute_resubmission(const AppConfig& cfg, const ResubmissionInput& in, const std::string& actor);

// ---- readings of the cycle ----

// The requester's next step.
enum class NextStep { Completed, AwaitingLegal, WaitingForYou, SendRevision, CounterpartySent, AwaitingReview, AwaitingReception };
NextStep next_step(const Request& request, const std::vector<FileRecord>& files);
std::string next_step_message(NextStep step);

// The file the requester should work with: the last legal revision in load
// order, else the last file of kind "original" (any area); none without either.
std::optional<FileRecord> requester_active_file(const std::vector<FileRecord>& files);
// The last legal revision in load order.
std::optional<FileRecord> last_legal_revision(const std::vector<FileRecord>& files);

// How a send-back reads on the requester's side.
struct SendBack {
    enum class Kind { Legal, Reject, Conditional };
    Kind kind = Kind::Legal;
    std::string source;     // "決裁者（name）", "法務責任者", "法務担当", ...
    std::string kind_label; // "非承認", "条件付承認", "法務差戻し"
    std::string reason;
    std::string condition;
};
// The latest history row whose new status is REQUESTER_WAITING (history oldest first).
std::optional<StatusEntry> latest_send_back_entry(const std::vector<StatusEntry>& history);
SendBack read_send_back(const StatusEntry& entry);

// The latest re-submission (newest history row with a re-submission type)
// and the send-back note it answers: the newest note with an expectation
// that was not created after the re-submission (a missing time on either
// side excludes nothing). notes newest first, history oldest first.
struct ResubmissionAnswer {
    StatusEntry resubmission;
    std::optional<ReturnNote> answered;
};
std::optional<ResubmissionAnswer> latest_resubmission(const std::vector<StatusEntry>& history,
                                                      const std::vector<ReturnNote>& notes);

}  // namespace talvern
