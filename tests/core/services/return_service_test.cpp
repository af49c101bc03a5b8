// The legal return and the re-submission against a real site: what each
// refuses before writing, what its one transaction stores, what follows the
// commit, and how the case screen reads the cycle back.
#include "core/services/return_service.h"

#include "core/access/auth_service.h"
#include "core/foundation/strings.h"
#include "core/services/case_cycle_fixture.h"
#include "core/services/eta_calculator.h"
#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/services/snapshot.h"
#include "core/services/status_change.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::CaseCycleSite;

namespace {

// Each return test starts with the case in IN_REVIEW and a user with the legal role signed in; the
// fixture's returns are made with changed_by "houmu", and the input carries "legal" as the role.
struct ReturnFixture : ::testing::Test {
    CaseCycleSite site;
    void SetUp() override {
        site.set_status(Status::IN_REVIEW);
        site.sign_in("legal");
    }
    // Reads the case's status at the moment of the call and stores it as the status the screen
    // saw. An input built before the case moves therefore carries a stale status, which the test
    // at 161 relies on.
    LegalReturnInput input(const std::string& file, const std::string& memo, const std::string& expectation) {
        return {site.request_id, site.request().status, file, memo, expectation, "legal"};
    }
};

// Each case breaks one rule and is checked twice: legal_return_refusal must give exactly the
// expected message, and execute_legal_return must throw ReturnRefused for the same input. At the
// end no note may exist and the status must be unchanged, so no refusal wrote anything.
TEST_F(ReturnFixture, RefusalsComeInTheOrderTheUserMeetsThem) {
    const std::string docx = site.source_file("rev.docx", "revised");
    const std::string exe = site.source_file("tool.exe", "x");
    struct Case {
        const char* what;
        std::string status, file, memo, expectation;
        std::string message;
    };
    // The first case's memo is three spaces with no file, so a whitespace-only memo counts as
    // nothing to return. The later cases each add what the earlier one lacked: a memo, then an
    // expectation.
    const Case cases[] = {
        {"nothing to return", Status::IN_REVIEW, "", "   ", RevisionExpectation::MUST_REVISE, S::DETAIL_MSG_RETURN_EMPTY},
        {"no expectation", Status::IN_REVIEW, "", "理由", "", S::DETAIL_MSG_REVISION_EXP_REQUIRED},
        {"file with explanation_ok", Status::IN_REVIEW, docx, "", RevisionExpectation::EXPLANATION_OK,
         S::DETAIL_MSG_REVISION_EXP_CONFLICT_WITH_FILE},
        {"already waiting", Status::REQUESTER_WAITING, "", "理由", RevisionExpectation::MUST_REVISE,
         "「営業対応待ち」から「営業対応待ち」への遷移は許可されていません。"},
        {"completed", Status::COMPLETED, "", "理由", RevisionExpectation::EITHER_OK,
         "「完了」から「営業対応待ち」への遷移は許可されていません。"},
        {"blocked extension", Status::IN_REVIEW, exe, "", RevisionExpectation::MUST_REVISE,
         "許可されていないファイル形式です: .exe"},
    };
    for (const auto& c : cases) {
        LegalReturnInput in{site.request_id, c.status, c.file, c.memo, c.expectation, "legal"};
        EXPECT_EQ(legal_return_refusal(site.cfg(), in).value_or("<none>"), c.message) << c.what;
        EXPECT_THROW(execute_legal_return(site.cfg(), in, "houmu"), ReturnRefused) << c.what;
    }
    // Checked after the whole table, including the two status cases, which would otherwise be the
    // first to reach the database.
    EXPECT_TRUE(site.notes().empty());
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
    // A memo-only return may say an explanation is enough.
    EXPECT_FALSE(legal_return_refusal(site.cfg(), input("", "説明で可", RevisionExpectation::EXPLANATION_OK)));
}

// The 1 MB limit is 1048576 bytes. A file of 1048577 bytes is one byte over and is refused with
// the limit and the file name in the message. One of exactly 1048576 bytes passes, so only sizes
// strictly above the limit are refused. The upper-case ".PDF" extension is accepted as well.
TEST_F(ReturnFixture, OversizedFileIsRefusedWithTheLimit) {
    site.mutable_cfg().max_file_size_mb = 1;
    std::string big = site.source_file("big.pdf", std::string(1048577, 'x'));
    EXPECT_EQ(*legal_return_refusal(site.cfg(), input(big, "", RevisionExpectation::MUST_REVISE)),
              "ファイルサイズが上限 (1MB) を超えています: big.pdf");
    std::string exact = site.source_file("exact.PDF", std::string(1048576, 'x'));
    EXPECT_FALSE(legal_return_refusal(site.cfg(), input(exact, "", RevisionExpectation::MUST_REVISE)));
}

// Here the refusal check on its own, with no execute call, records one UNAUTHORIZED_ACCESS_DENIED
// auth event, and that event's detail names the legal_return action.
TEST_F(ReturnFixture, WithoutALegalRoleTheReturnIsRefusedAndAudited) {
    site.sign_in("requester");
    auto refusal = legal_return_refusal(site.cfg(), input("", "理由", RevisionExpectation::MUST_REVISE));
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("権限"), std::string::npos) << *refusal;
    EXPECT_EQ(site.auth_events(AuthEvent::UNAUTHORIZED_ACCESS_DENIED), 1);
    EXPECT_NE(site.last_auth_detail(AuthEvent::UNAUTHORIZED_ACCESS_DENIED).find("legal_return"), std::string::npos);
}

// A return without a file. The memo's surrounding spaces are trimmed before it is stored as the
// note body and used in the history and audit text.
TEST_F(ReturnFixture, MemoOnlyReturnMovesTheCaseToTheRequester) {
    auto r = execute_legal_return(site.cfg(), input("", "  第5条の責任制限を確認してください  ", RevisionExpectation::EXPLANATION_OK),
                                  "houmu");
    EXPECT_EQ(r.old_status, Status::IN_REVIEW);
    EXPECT_FALSE(r.file);

    Request req = site.request();
    EXPECT_EQ(req.status, Status::REQUESTER_WAITING);
    // While the case waits on the requester, the ETA becomes relative: no date, and
    // sla_days_after_unblock days. bottleneck_start is stamped so the wait can be measured.
    EXPECT_EQ(req.eta_mode, "relative");
    EXPECT_FALSE(req.eta_date);
    EXPECT_EQ(req.eta_relative_days, site.cfg().sla_days_after_unblock);
    EXPECT_EQ(req.bottleneck_start, clock::now());

    auto notes = site.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].body, "第5条の責任制限を確認してください");
    EXPECT_EQ(notes[0].author, "houmu");
    // A memo-only note points at no file; with a file, target_file_id links the note to it, as the
    // next test checks.
    EXPECT_FALSE(notes[0].target_file_id);
    EXPECT_EQ(notes[0].revision_expectation_type, RevisionExpectation::EXPLANATION_OK);

    auto last = site.history().back();
    EXPECT_EQ(last.old_status, Status::IN_REVIEW);
    EXPECT_EQ(last.new_status, Status::REQUESTER_WAITING);
    EXPECT_EQ(last.changed_by, "houmu");
    // The history comment is the return prefix, the short label of the expectation in brackets,
    // then " / " and the memo. The audit entry instead carries the expectation code and the
    // untrimmed-length memo, and adds a "| file=" part only when a file was returned.
    EXPECT_EQ(last.comment, "法務返却 [説明可] / 第5条の責任制限を確認してください");
    EXPECT_EQ(site.audit("STATUS_CHANGE"),
              std::vector<std::string>{"IN_REVIEW → REQUESTER_WAITING (法務返却) | revision_expectation=explanation_ok | "
                                       "memo=第5条の責任制限を確認してください"});
    EXPECT_TRUE(site.audit("FILE_UPLOAD").empty());
    // The RETURN_EXECUTED detail is a JSON object built from the request id, the old status, the
    // expectation code and the role.
    EXPECT_EQ(site.last_auth_detail(AuthEvent::RETURN_EXECUTED),
              R"({"request_id": ")" + site.request_id +
                  R"(", "from": "IN_REVIEW", "revision_expectation": "explanation_ok", "role": "legal"})");
}

// The first returned file gets version 1, lands in the 20_Legal_Return area as a LEGAL_REVISION,
// and records the SHA-256 of the stored copy. Its size of 5 is the byte count of "rev 1". Without
// a memo, the history comment stops after the bracketed label.
TEST_F(ReturnFixture, ReturnedFilesBecomeNumberedRevisionsLinkedToTheirNotes) {
    auto first = execute_legal_return(site.cfg(), input(site.source_file("NDA_rev.docx", "rev 1"), "", RevisionExpectation::MUST_REVISE),
                                      "houmu");
    ASSERT_TRUE(first.file);
    EXPECT_EQ(first.file->version, 1);
    EXPECT_EQ(first.file->area, "20_Legal_Return");
    EXPECT_EQ(first.file->kind, FileKind::LEGAL_REVISION);
    EXPECT_EQ(first.file->sha256, compute_sha256(first.file->stored_path));
    EXPECT_EQ(first.file->file_size, 5);
    EXPECT_EQ(site.history().back().comment, "法務返却 [要修正]");

    // Back in review, a second revision of the same name gets the next number and a name of its own.
    site.set_status(Status::IN_REVIEW);
    // The same source name returned again gets version 2, and is stored as NDA_rev_1.docx so it
    // does not overwrite the first copy; the original name is kept for display and audit.
    auto second = execute_legal_return(site.cfg(), input(site.source_file("NDA_rev.docx", "rev 2"), "二回目", RevisionExpectation::EITHER_OK),
                                       "houmu");
    EXPECT_EQ(second.file->version, 2);
    EXPECT_EQ(site.area_files("20_Legal_Return"), (std::vector<std::string>{"NDA_rev.docx", "NDA_rev_1.docx"}));
    // Notes come back newest first, so index 0 is the second return; each note's target_file_id
    // points at the file returned with it.
    auto notes = site.notes();  // newest first
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].target_file_id, second.file->id);
    EXPECT_EQ(notes[1].target_file_id, first.file->id);
    EXPECT_EQ(site.audit("FILE_UPLOAD"),
              (std::vector<std::string>{"legal revision v?: NDA_rev.docx", "legal revision v?: NDA_rev.docx"}));
    // The STATUS_CHANGE audit of a return with both memo and file lists the expectation, then the
    // memo, then the file's original name.
    EXPECT_EQ(site.audit("STATUS_CHANGE").back(),
              "IN_REVIEW → REQUESTER_WAITING (法務返却) | revision_expectation=either_ok | memo=二回目 | file=NDA_rev.docx");
}

// The memo alternates ASCII 'a' with a multi-byte character for 61 characters, so a cut made by
// bytes instead of characters would not match. Traced: 61 characters exceed 60, so the history
// keeps first_chars(memo, 60) plus "…". The audit entry still holds all 61 characters.
TEST_F(ReturnFixture, LongMemoIsCutInTheHistoryOnly) {
    std::string memo;
    for (int i = 0; i < 61; ++i) memo += i % 2 ? "条" : "a";
    execute_legal_return(site.cfg(), input("", memo, RevisionExpectation::MUST_REVISE), "houmu");
    std::string comment = site.history().back().comment;
    std::string prefix = "法務返却 [要修正] / ";
    ASSERT_EQ(comment.rfind(prefix, 0), 0u);
    EXPECT_EQ(comment.substr(prefix.size()), first_chars(memo, 60) + "…");
    EXPECT_NE(site.audit("STATUS_CHANGE").back().find("memo=" + memo), std::string::npos);

    // At exactly 60 characters nothing is cut and no ellipsis is added; the case must be back in
    // IN_REVIEW before it can be returned again.
    std::string sixty = first_chars(memo, 60);
    site.set_status(Status::IN_REVIEW);
    execute_legal_return(site.cfg(), input("", sixty, RevisionExpectation::MUST_REVISE), "houmu");
    EXPECT_EQ(site.history().back().comment, prefix + sixty);
}

TEST_F(ReturnFixture, AReturnOnACaseAnotherUserMovedMeanwhileIsRefused) {
    // Built while the case is IN_REVIEW, so the input remembers that status even after the loop
    // below moves the case.
    LegalReturnInput in = input(site.source_file("rev.docx", "x"), "理由", RevisionExpectation::MUST_REVISE);  // the screen saw IN_REVIEW
    // For both a final status and a review status, the mismatch between the remembered and the
    // current status gives CaseChangedError rather than a ReturnRefused message. The case keeps
    // the status it was moved to.
    for (const auto& moved : {Status::COMPLETED, Status::LEGAL_MANAGER_REVIEW}) {
        site.set_status(moved);
        EXPECT_THROW(execute_legal_return(site.cfg(), in, "houmu"), CaseChangedError) << moved;
        EXPECT_EQ(site.request().status, moved);
    }
    // Neither attempt left a note or a copied revision file, so the check runs before any file is
    // copied.
    EXPECT_TRUE(site.notes().empty());
    EXPECT_TRUE(site.area_files("20_Legal_Return").empty());
}

TEST_F(ReturnFixture, AFailedWriteLeavesNoRowsAndNoCopiedFile) {
    // The SQLite trigger aborts any insert into return_notes, so the return's transaction fails
    // after the file has been copied into place.
    site.site.exec("CREATE TRIGGER refuse_note BEFORE INSERT ON return_notes BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto before = site.files().size();
    EXPECT_THROW(execute_legal_return(site.cfg(), input(site.source_file("rev.docx", "x"), "", RevisionExpectation::MUST_REVISE),
                                      "houmu"),
                 std::exception);
    // The copied file is removed, no file row remains, the status is unchanged, and no
    // RETURN_EXECUTED event exists, so that event is only written after a successful commit.
    EXPECT_TRUE(site.area_files("20_Legal_Return").empty());
    EXPECT_EQ(site.files().size(), before);
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
    EXPECT_EQ(site.auth_events(AuthEvent::RETURN_EXECUTED), 0);
}

// A file deleted by hand from the case folder keeps its row, and its name is
// free for the next file. A return whose commit then fails is no stored
// return because of that old row: the error passes on and the placed file goes.
TEST_F(ReturnFixture, AnOldRowOfTheSameStoredPathDoesNotMakeAFailedReturnLookStored) {
    // The row inserted here has the stored path the new return would take, but no file on disk, so
    // the copy can still be placed under that name.
    const std::string old_path = paths::to_utf8(paths::from_utf8(site.folder) / AREA_LEGAL_RETURN / "rev.docx");
    site.site.exec(
        "INSERT INTO files (request_id, original_name, stored_name, stored_path, area, kind) "
        "VALUES (?, 'rev.docx', 'rev.docx', ?, ?, ?)",
        site.request_id, old_path, AREA_LEGAL_RETURN, FileKind::LEGAL_REVISION);
    const auto before = site.files().size();
    // Commits that write an audit entry now fail. When the return then checks whether its commit
    // nevertheless reached the disk, the old row with the same stored_path must not count as its
    // own.
    talvern::testing::fail_commits_that_write_audit(site.cfg());
    EXPECT_THROW(execute_legal_return(site.cfg(), input(site.source_file("rev.docx", "x"), "", RevisionExpectation::MUST_REVISE),
                                      "houmu"),
                 DbError);
    // DbError reaches the caller, the placed file is gone, and the file count equals the count
    // with the old row included.
    EXPECT_TRUE(site.area_files(AREA_LEGAL_RETURN).empty());
    EXPECT_EQ(site.files().size(), before);
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
    EXPECT_EQ(site.auth_events(AuthEvent::RETURN_EXECUTED), 0);
}

TEST_F(ReturnFixture, WithTheEngineTheReturnIsLoggedAndTheMemoMarkedStale) {
    // With the engine loaded, a decision memo is generated first so that the return has one to
    // mark stale.
    site.load_engine();
    ASSERT_TRUE(mirevo::generate_decision_memo(site.request_id, "sato", "背景").value->ok);
    execute_legal_return(site.cfg(), input(site.source_file("rev.docx", "x"), "要修正です", RevisionExpectation::MUST_REVISE),
                         "houmu");
    // The engine's transition log uses the expectation code instead of its short label in the
    // reason, names the changed_by user as actor, and gives talvern_ui as source.
    EXPECT_EQ(site.engine_rows("SELECT action || '|' || from_status || '|' || to_status || '|' || reason || '|' || actor_name || "
                               "'|' || source FROM case_transition_logs WHERE case_id = ?"),
              std::vector<std::string>{"legal_return|IN_REVIEW|REQUESTER_WAITING|法務返却 [must_revise] / 要修正です|houmu|talvern_ui"});
    // The returned file is registered with the engine as a legal redline that is present in
    // storage.
    EXPECT_EQ(site.engine_rows("SELECT file_name || '|' || role || '|' || kind || '|' || storage_status FROM "
                               "case_contract_files WHERE case_id = ?"),
              std::vector<std::string>{"rev.docx|legal|legal_redline|present"});
    auto memo = mirevo::get_latest_decision_memo(site.request_id);
    ASSERT_TRUE(memo);
    EXPECT_TRUE(memo->is_stale);
    EXPECT_EQ(memo->stale_reason, "法務修正版が返却されました");
}

// ---- re-submission ----

struct ResubmitFixture : ::testing::Test {
    CaseCycleSite site;
    // Before every re-submission test, a memo-only MUST_REVISE return puts the case in
    // REQUESTER_WAITING, and the requester is signed in.
    void SetUp() override {
        site.set_status(Status::IN_REVIEW);
        site.sign_in("legal");
        execute_legal_return(site.cfg(), {site.request_id, Status::IN_REVIEW, "", "修正してください", RevisionExpectation::MUST_REVISE, "legal"},
                             "houmu");
        site.sign_in("requester");
    }
};

// Re-submission refusals, each checked both as a message and as a thrown ReturnRefused. A comment
// made of ASCII spaces and an ideographic space U+3000 counts as empty.
TEST_F(ResubmitFixture, RefusalsBeforeAnythingIsWritten) {
    std::string exe = site.source_file("x.exe", "x");
    struct Case {
        const char* what;
        ResubmissionInput in;
        std::string message;
    };
    const Case cases[] = {
        {"revised without file", {site.request_id, ResubmissionType::REVISED_FILE, FileKind::ORIGINAL, "", "c"},
         S::SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE},
        {"explanation without comment", {site.request_id, ResubmissionType::EXPLANATION_ONLY, FileKind::ORIGINAL, "", " \u3000 "},
         S::SALES_MSG_RESUBMIT_EXPLANATION_NEEDS_COMMENT},
        {"blocked file", {site.request_id, ResubmissionType::REVISED_FILE, FileKind::ORIGINAL, exe, ""},
         "許可されていないファイル形式です: .exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resubmission_refusal(site.cfg(), c.in).value_or("<none>"), c.message) << c.what;
        EXPECT_THROW(execute_resubmission(site.cfg(), c.in, "sato"), ReturnRefused) << c.what;
    }
    // A legal user is refused a re-submission by role. Nothing below may have moved the case or
    // written a SALES_RESUBMIT audit entry.
    site.sign_in("legal");
    // Aggregate order is request id, type, file kind, file, comment; here the file kind is left
    // empty.
    auto denied = resubmission_refusal(site.cfg(), {site.request_id, ResubmissionType::EXPLANATION_ONLY, "", "", "説明"});
    ASSERT_TRUE(denied);
    EXPECT_NE(denied->find("権限"), std::string::npos);
    EXPECT_EQ(site.request().status, Status::REQUESTER_WAITING);
    EXPECT_TRUE(site.audit("SALES_RESUBMIT").empty());
}

TEST_F(ResubmitFixture, RevisedFileBringsTheCaseBackToReview) {
    site.load_engine();
    ASSERT_TRUE(mirevo::generate_decision_memo(site.request_id, "sato", "").value->ok);
    std::string file = site.source_file("相手方修正版.docx", "counter");
    // The type "anything" comes back as REVISED_FILE because a file is given. The sixth field is
    // the urgent flag, which shows as "urgent: true" in the audit text.
    auto r = execute_resubmission(site.cfg(), {site.request_id, "anything", FileKind::COUNTERPARTY, file, "  先方修正を反映  ", true},
                                  "sato");
    EXPECT_EQ(r.type, ResubmissionType::REVISED_FILE);
    EXPECT_TRUE(r.moved);
    ASSERT_TRUE(r.file);
    EXPECT_EQ(r.file->kind, FileKind::COUNTERPARTY);
    EXPECT_EQ(r.file->area, "00_Request");
    EXPECT_EQ(r.file->version, 1);

    // Back in review, the ETA switches to a fixed date from calc_eta_on_unblock for today, while
    // eta_relative_days keeps its value. bottleneck_start is cleared, and the unread-upload flag
    // tells legal there is something new.
    Request req = site.request();
    EXPECT_EQ(req.status, Status::IN_REVIEW);
    EXPECT_EQ(req.eta_mode, "fixed");
    EXPECT_EQ(req.eta_date, calc_eta_on_unblock(clock::today(), site.cfg()));
    EXPECT_EQ(req.eta_relative_days, site.cfg().sla_days_after_unblock);  // kept
    EXPECT_FALSE(req.bottleneck_start);
    EXPECT_TRUE(req.has_unread_upload);

    // The history row keeps the trimmed comment twice: after the "[再送:修正あり]" prefix in comment,
    // and on its own in resubmission_comment next to the type.
    auto last = site.history().back();
    EXPECT_EQ(last.old_status, Status::REQUESTER_WAITING);
    EXPECT_EQ(last.new_status, Status::IN_REVIEW);
    EXPECT_EQ(last.comment, "[再送:修正あり] 先方修正を反映");
    EXPECT_EQ(last.resubmission_type, ResubmissionType::REVISED_FILE);
    EXPECT_EQ(last.resubmission_comment, "先方修正を反映");
    EXPECT_EQ(site.audit("SALES_RESUBMIT"),
              std::vector<std::string>{"sales resubmit (revised_file) | file: 相手方修正版.docx (counterparty) | "
                                       "comment: 先方修正を反映 | urgent: true"});
    EXPECT_EQ(site.audit("STATUS_CHANGE").back(), "REQUESTER_WAITING → IN_REVIEW (sales resubmit: revised_file)");

    // The fingerprint snapshot now includes the new file: the next opening warns of nothing.
    auto diff = check_integrity(site.folder);
    ASSERT_TRUE(diff);
    EXPECT_FALSE(diff->has_changes()) << diff->summary();

    // The engine logs the action as "sales_resubmit:" plus the type and reuses the history comment
    // as reason; the file is registered with role sales and kind resubmit.
    EXPECT_EQ(site.engine_rows("SELECT action || '|' || reason FROM case_transition_logs WHERE case_id = ? ORDER BY id"),
              std::vector<std::string>{"sales_resubmit:revised_file|[再送:修正あり] 先方修正を反映"});
    EXPECT_EQ(site.engine_rows("SELECT role || '|' || kind FROM case_contract_files WHERE case_id = ? AND file_name = '相手方修正版.docx'"),
              std::vector<std::string>{"sales|resubmit"});
    EXPECT_EQ(mirevo::get_latest_decision_memo(site.request_id)->stale_reason, "契約書ファイルが再提出されました");
}

// An explanation while the case is IN_REVIEW writes no history row and keeps the status. It still
// sets has_unread_upload and writes the audit entry, whose text has no urgent part when the flag
// is false.
TEST_F(ResubmitFixture, ExplanationOutsideTheWaitingStatusMovesNothing) {
    site.set_status(Status::IN_REVIEW);
    auto before = site.history().size();
    auto r = execute_resubmission(site.cfg(), {site.request_id, ResubmissionType::EXPLANATION_ONLY, FileKind::ORIGINAL,
                                               "", "交渉の結果、先方は修正に応じませんでした"},
                                  "sato");
    EXPECT_FALSE(r.moved);
    EXPECT_FALSE(r.file);
    EXPECT_EQ(site.history().size(), before);
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
    EXPECT_TRUE(site.request().has_unread_upload);
    EXPECT_EQ(site.audit("SALES_RESUBMIT"),
              std::vector<std::string>{"sales resubmit (explanation_only) | no file (explanation_only) | "
                                       "comment: 交渉の結果、先方は修正に応じませんでした"});
}

// A completed case refuses even an explanation: no audit entry and the unread flag untouched.
TEST_F(ResubmitFixture, ACompletedCaseTakesNoResubmission) {
    site.set_status(Status::COMPLETED);
    EXPECT_THROW(execute_resubmission(site.cfg(), {site.request_id, ResubmissionType::EXPLANATION_ONLY, "", "", "説明"}, "sato"),
                 ReturnRefused);
    EXPECT_TRUE(site.audit("SALES_RESUBMIT").empty());
    EXPECT_FALSE(site.request().has_unread_upload);
}

// The requester prepared a re-submission while the case was in review; legal
// returned it meanwhile. Taken as the answer to a return the requester has
// not read, it would close legal's request: it is refused, nothing written.
TEST_F(ResubmitFixture, AResubmissionPreparedBeforeAnotherUsersMoveIsRefused) {
    // seen is the newest history id while the case is IN_REVIEW; the legal return that follows
    // adds a newer row.
    site.set_status(Status::IN_REVIEW);
    const std::int64_t seen = newest_history_id(site.history());
    site.sign_in("legal");
    execute_legal_return(site.cfg(), {site.request_id, Status::IN_REVIEW, "", "再度修正してください", RevisionExpectation::MUST_REVISE,
                                      "legal"},
                         "houmu");
    site.sign_in("requester");
    // The seventh field is the seen history id. The case is now in REQUESTER_WAITING, the very
    // status a re-submission answers, so only the stale id tells the attempt apart.
    ResubmissionInput in{site.request_id, ResubmissionType::REVISED_FILE, FileKind::ORIGINAL,
                         site.source_file("v2.docx", "v2"), "", false, seen};
    const auto history = site.history().size();
    EXPECT_THROW(execute_resubmission(site.cfg(), in, "sato"), CaseChangedError);
    EXPECT_EQ(site.request().status, Status::REQUESTER_WAITING);
    EXPECT_EQ(site.history().size(), history);
    EXPECT_TRUE(site.audit("SALES_RESUBMIT").empty());
    // 00_Request still holds only its one file, so the v2 copy was never placed.
    EXPECT_EQ(site.area_files("00_Request").size(), 1u);  // the registration's attachment only

    // Read afresh, it goes through.
    in.seen_history_id = newest_history_id(site.history());
    EXPECT_TRUE(execute_resubmission(site.cfg(), in, "sato").moved);
}

// A legal return checks the history too: a case moved away and back looks
// unchanged by its status alone.
TEST_F(ReturnFixture, AReturnOnACaseMovedAwayAndBackIsRefused) {
    // The case starts and ends in IN_REVIEW, matching the status stored in the input, but two
    // history rows are added in between.
    LegalReturnInput in = input("", "理由", RevisionExpectation::MUST_REVISE);
    in.seen_history_id = newest_history_id(site.history());
    for (const auto& [from, to] : {std::pair{Status::IN_REVIEW, Status::LEGAL_QUESTION}, std::pair{Status::LEGAL_QUESTION, Status::IN_REVIEW}})
        with_retry(site.cfg(), [&](Connection& c) { write_status_change(c, site.cfg(), {site.request_id, from, to, "tanaka", ""}); });
    EXPECT_THROW(execute_legal_return(site.cfg(), in, "houmu"), CaseChangedError);
    EXPECT_TRUE(site.notes().empty());
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
}

// A commit that reports an error once it is on disk: a return or a
// re-submission without a file goes on as done (its records after the commit
// included) and says so, instead of inviting the user to do it again.
TEST_F(ResubmitFixture, WritesWithoutAFileStoredDespiteAnErrorGoOnAsDone) {
    // report_next_commit_failed makes the next commit report an error although its writes are on
    // disk. The return then comes back with a warning that starts with SAVED_DESPITE_ERROR and a
    // newline.
    site.set_status(Status::IN_REVIEW);
    site.sign_in("legal");
    LegalReturnInput back{site.request_id, Status::IN_REVIEW, "", "第5条の確認をお願いします", RevisionExpectation::EXPLANATION_OK,
                          "legal", newest_history_id(site.history())};
    db_testing::report_next_commit_failed();
    LegalReturnResult r = execute_legal_return(site.cfg(), back, "houmu");
    EXPECT_EQ(r.warning.rfind(std::string(SAVED_DESPITE_ERROR) + "\n", 0), 0u) << r.warning;
    EXPECT_EQ(site.request().status, Status::REQUESTER_WAITING);
    // A count of 2 shows that the RETURN_EXECUTED event, written after the commit, was still
    // recorded for the return whose commit reported an error.
    EXPECT_EQ(site.auth_events(AuthEvent::RETURN_EXECUTED), 2);  // the fixture's return and this one

    site.sign_in("requester");
    ResubmissionInput answer{site.request_id, ResubmissionType::EXPLANATION_ONLY, FileKind::ORIGINAL, "", "説明します", false,
                             newest_history_id(site.history())};
    // Same check for a file-less re-submission: it reports the case as moved and it really is in
    // IN_REVIEW.
    db_testing::report_next_commit_failed();
    ResubmissionResult rs = execute_resubmission(site.cfg(), answer, "sato");
    EXPECT_EQ(rs.warning.rfind(std::string(SAVED_DESPITE_ERROR) + "\n", 0), 0u) << rs.warning;
    EXPECT_TRUE(rs.moved);
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);

    // A write that truly failed still fails.
    site.sign_in("legal");
    // With the trigger, the note insert truly fails, so the return throws DbError and the case
    // stays in IN_REVIEW. The seen id is refreshed first so that the history check does not refuse
    // it earlier.
    site.site.exec("CREATE TRIGGER refuse_note BEFORE INSERT ON return_notes BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    back.seen_history_id = newest_history_id(site.history());
    EXPECT_THROW(execute_legal_return(site.cfg(), back, "houmu"), DbError);
    EXPECT_EQ(site.request().status, Status::IN_REVIEW);
}

// The commit reported an error and the rows cannot be read to tell whether
// it reached the disk: the caller learns that nobody can tell, not that the
// return failed (sent again, it could be stored twice).
TEST_F(ResubmitFixture, AReturnWhoseOutcomeCannotBeReadIsReportedAsUnknown) {
    site.set_status(Status::IN_REVIEW);
    site.sign_in("legal");
    const LegalReturnInput back{site.request_id, Status::IN_REVIEW, "", "第5条の確認をお願いします",
                                RevisionExpectation::EXPLANATION_OK, "legal", newest_history_id(site.history())};
    // Besides the reported commit error, the next connection also fails, so the outcome cannot be
    // read back. SaveOutcomeUnknown is thrown instead of DbError, and the status shows the write
    // had in fact landed.
    db_testing::report_next_commit_failed();
    db_testing::fail_connections_after_reported_commit(1);
    EXPECT_THROW(execute_legal_return(site.cfg(), back, "houmu"), SaveOutcomeUnknown);
    EXPECT_EQ(site.request().status, Status::REQUESTER_WAITING);  // it had reached the disk
}

// An explanation outside 営業対応待ち moves nothing: a commit that reports an
// error after reaching the disk is found stored by its audit entry (it was
// reported as failed, and sent again it was stored twice); one that truly
// failed still fails.
TEST_F(ResubmitFixture, AnExplanationWithoutAMoveStoredDespiteAnErrorGoesOnAsDone) {
    // Without a move there is no history row to find afterwards, so a stored explanation is
    // recognised by its SALES_RESUBMIT audit entry.
    site.set_status(Status::IN_REVIEW);
    const ResubmissionInput answer{site.request_id, ResubmissionType::EXPLANATION_ONLY, FileKind::ORIGINAL, "",
                                   "先方は修正に応じませんでした", false, newest_history_id(site.history())};
    db_testing::report_next_commit_failed();
    ResubmissionResult r = execute_resubmission(site.cfg(), answer, "sato");
    EXPECT_EQ(r.warning.rfind(std::string(SAVED_DESPITE_ERROR) + "\n", 0), 0u) << r.warning;
    EXPECT_FALSE(r.moved);
    EXPECT_EQ(site.audit("SALES_RESUBMIT").size(), 1u);
    EXPECT_TRUE(site.request().has_unread_upload);

    // The same input is sent again, its seen id still current since no history row was added. The
    // trigger makes the audit insert fail for real, so DbError is thrown and the entry count stays
    // at 1.
    site.site.exec("CREATE TRIGGER refuse_entry BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(execute_resubmission(site.cfg(), answer, "sato"), DbError);
    EXPECT_EQ(site.audit("SALES_RESUBMIT").size(), 1u);
}

// The files snapshot after a re-submission is what later openings compare
// against: when it cannot be written, the user is told, not only the log.
TEST_F(ResubmitFixture, AFailedFilesSnapshotIsReportedAsAWarning) {
    // The snapshot file is replaced by a directory with a subdirectory inside, so writing the
    // snapshot after the re-submission fails while the re-submission itself commits.
    const auto snapshot = paths::from_utf8(site.folder) / AREA_LOG / FILES_SNAPSHOT_NAME;
    std::filesystem::remove(snapshot);
    std::filesystem::create_directories(snapshot / "blocked");
    auto r = execute_resubmission(site.cfg(), {site.request_id, ResubmissionType::REVISED_FILE, FileKind::ORIGINAL,
                                               site.source_file("v2.docx", "v2"), ""},
                                  "sato");
    EXPECT_TRUE(r.moved);
    // The warning's first line says the re-submission was registered but the log export to the
    // case folder failed.
    EXPECT_EQ(r.warning.rfind("再提出は登録しましたが、案件フォルダへのログ書き出しに失敗しました。\n", 0), 0u) << r.warning;
}

// ---- readings ----

FileRecord file_of(const std::string& kind, const std::string& name, const std::string& area = "00_Request") {
    // Only kind, original name and area are set; the area defaults to 00_Request.
    FileRecord f;
    f.kind = kind;
    f.original_name = name;
    f.area = area;
    return f;
}

// Each case's status and files select one step. A completed case stays Completed even with a
// revision present, REQUESTER_WAITING gives WaitingForYou whatever the files, IN_REVIEW with a
// legal revision gives SendRevision even when a counterparty file comes first, and RECEIVED gives
// CounterpartySent or AwaitingReception depending on whether a counterparty file exists.
TEST(NextStep, FirstRuleThatHoldsWins) {
    const auto rev = file_of(FileKind::LEGAL_REVISION, "r.docx", "20_Legal_Return");
    const auto cp = file_of(FileKind::COUNTERPARTY, "c.docx");
    struct Case {
        std::string status;
        std::vector<FileRecord> files;
        NextStep step;
    };
    const Case cases[] = {
        {Status::COMPLETED, {rev}, NextStep::Completed},
        {Status::READY_FOR_APPROVAL, {rev}, NextStep::AwaitingLegal},
        {Status::LEGAL_MANAGER_REVIEW, {}, NextStep::AwaitingLegal},
        {Status::REQUESTER_WAITING, {rev, cp}, NextStep::WaitingForYou},
        {Status::IN_REVIEW, {cp, rev}, NextStep::SendRevision},
        {Status::RECEIVED, {cp}, NextStep::CounterpartySent},
        {Status::LEGAL_QUESTION, {}, NextStep::AwaitingReview},
        {Status::RECEIVED, {}, NextStep::AwaitingReception},
    };
    for (const auto& c : cases) {
        Request r;
        r.status = c.status;
        EXPECT_EQ(next_step(r, c.files), c.step) << c.status;
    }
    // AwaitingReview and AwaitingReception map to the next-step messages awaiting and received.
    EXPECT_EQ(next_step_message(NextStep::AwaitingReview), S::SALES_MSG_NEXT_AWAITING);
    EXPECT_EQ(next_step_message(NextStep::AwaitingReception), S::SALES_MSG_NEXT_RECEIVED);
}

// With no revision, the last ORIGINAL in list order wins, whatever its area; "incoming_draft" is
// not an original. Once revisions exist, the last LEGAL_REVISION wins even over a counterparty
// file added after it. A list with neither kind gives no file.
TEST(ActiveFile, LastRevisionElseLastOriginalOfExactlyThatKind) {
    std::vector<FileRecord> files = {file_of(FileKind::ORIGINAL, "a.docx"), file_of("incoming_draft", "b.docx"),
                                     file_of(FileKind::ORIGINAL, "c.docx", "10_Legal_Working")};
    EXPECT_EQ(requester_active_file(files)->original_name, "c.docx");
    files.push_back(file_of(FileKind::LEGAL_REVISION, "r1.docx"));
    files.push_back(file_of(FileKind::LEGAL_REVISION, "r2.docx"));
    files.push_back(file_of(FileKind::COUNTERPARTY, "cp.docx"));
    EXPECT_EQ(requester_active_file(files)->original_name, "r2.docx");
    EXPECT_FALSE(requester_active_file({file_of("incoming_draft", "b.docx")}));
}

// Every entry moves to REQUESTER_WAITING, so only the old status, the comment and the author vary.
StatusEntry entry(const std::string& old_status, const std::string& comment, const std::string& by = "tanaka") {
    StatusEntry e;
    e.old_status = old_status;
    e.new_status = Status::REQUESTER_WAITING;
    e.comment = comment;
    e.changed_by = by;
    return e;
}

TEST(SendBack, ApproverCommentsAreToldApartByTheirPrefixes) {
    // A conditional approval has its reason after the prefix and its condition on the next line
    // after "条件:". The source names the approver with the author in full-width parentheses.
    auto cond = read_send_back(entry(Status::READY_FOR_APPROVAL, "条件付承認: 金額上限の確認\n条件: 上限を500万円とすること"));
    EXPECT_EQ(cond.kind, SendBack::Kind::Conditional);
    EXPECT_EQ(cond.source, "決裁者（tanaka）");
    EXPECT_EQ(cond.kind_label, "条件付承認");
    EXPECT_EQ(cond.reason, "金額上限の確認");
    EXPECT_EQ(cond.condition, "上限を500万円とすること");

    // The reason is trimmed, and an empty author leaves the source without parentheses.
    auto reject = read_send_back(entry(Status::READY_FOR_APPROVAL, "非承認:  相手方の信用不安 ", ""));
    EXPECT_EQ(reject.kind, SendBack::Kind::Reject);
    EXPECT_EQ(reject.source, "決裁者");
    EXPECT_EQ(reject.reason, "相手方の信用不安");
    EXPECT_TRUE(reject.condition.empty());

    // A comment from READY_FOR_APPROVAL without either prefix is still labelled as a rejection and
    // keeps the whole comment as its reason.
    auto other = read_send_back(entry(Status::READY_FOR_APPROVAL, "差し戻します"));
    EXPECT_EQ(other.kind_label, "非承認");
    EXPECT_EQ(other.reason, "差し戻します");

    // From LEGAL_MANAGER_REVIEW the source is the legal manager and the reason is the full
    // comment, return prefix included; from IN_REVIEW the source is legal staff.
    auto manager = read_send_back(entry(Status::LEGAL_MANAGER_REVIEW, "法務返却 [要修正] / 再確認"));
    EXPECT_EQ(manager.source, "法務責任者（tanaka）");
    EXPECT_EQ(manager.kind_label, "法務差戻し");
    EXPECT_EQ(manager.reason, "法務返却 [要修正] / 再確認");

    auto staff = read_send_back(entry(Status::IN_REVIEW, "法務返却 [説明可]"));
    EXPECT_EQ(staff.source, "法務担当（tanaka）");

    // The legal manager may return a case that waits for the approver: that
    // is the manager's send-back, not the approver's rejection.
    auto manager_from_approval = read_send_back(entry(Status::READY_FOR_APPROVAL, "法務返却 [要修正] / 金額を確認", "manager"));
    EXPECT_EQ(manager_from_approval.kind, SendBack::Kind::Legal);
    EXPECT_EQ(manager_from_approval.source, "法務責任者（manager）");
    EXPECT_EQ(manager_from_approval.kind_label, "法務差戻し");
    EXPECT_EQ(manager_from_approval.reason, "法務返却 [要修正] / 金額を確認");
}

TEST_F(ResubmitFixture, TwoCyclesShowTheSecondResubmissionWithTheSecondReturn) {
    // First cycle: an explanation answers the fixture's return. Then a second return with
    // EITHER_OK, and a re-submission with a file answering it.
    execute_resubmission(site.cfg(), {site.request_id, ResubmissionType::EXPLANATION_ONLY, "", "", "一回目の説明"}, "sato");
    site.sign_in("legal");
    execute_legal_return(site.cfg(), {site.request_id, Status::IN_REVIEW, "", "二回目の理由", RevisionExpectation::EITHER_OK, "legal"},
                         "houmu");
    site.sign_in("requester");
    execute_resubmission(site.cfg(), {site.request_id, ResubmissionType::REVISED_FILE, "", site.source_file("v3.docx", "3"), ""},
                         "sato");
    // A newer ordinary note (no expectation) answers nothing.
    site.site.exec("INSERT INTO return_notes (request_id, body, author, revision_expectation_type, created_at) "
                   "VALUES (?, 'メモ', 'houmu', '', '2999-01-01 00:00:00')",
                   site.request_id);

    // The band is the newest re-submission, paired with the second return's note. The far-dated
    // note is skipped because its expectation is empty.
    auto band = latest_resubmission(site.history(), site.notes());
    ASSERT_TRUE(band);
    EXPECT_EQ(band->resubmission.resubmission_type, ResubmissionType::REVISED_FILE);
    ASSERT_TRUE(band->answered);
    EXPECT_EQ(band->answered->body, "二回目の理由");
    EXPECT_EQ(band->answered->revision_expectation_type, RevisionExpectation::EITHER_OK);

    // The newest send-back entry is the second return, its comment built with the short label of
    // EITHER_OK.
    auto back = latest_send_back_entry(site.history());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->comment, "法務返却 [どちら可] / 二回目の理由");
}

TEST(Resubmission, NoBandWithoutAResubmissionAndNoteAfterItIsNotItsAnswer) {
    // A history without any re-submission entry gives no band.
    EXPECT_FALSE(latest_resubmission({entry(Status::IN_REVIEW, "x")}, {}));
    StatusEntry resub;
    resub.new_status = Status::IN_REVIEW;
    resub.resubmission_type = ResubmissionType::EXPLANATION_ONLY;
    resub.changed_at = DateTime::parse("2026-04-10 10:00:00");
    ReturnNote later;
    later.body = "後";
    later.revision_expectation_type = RevisionExpectation::MUST_REVISE;
    later.created_at = DateTime::parse("2026-04-11 10:00:00");
    // A copy of the later note with created_at cleared: it has no time to compare against the
    // re-submission's.
    ReturnNote untimed = later;
    untimed.body = "時刻なし";
    untimed.created_at.reset();
    // The note dated a day after the re-submission is not its answer, while the one without a time
    // is taken as the answer. With only the later note, answered stays empty.
    auto band = latest_resubmission({resub}, {later, untimed});
    ASSERT_TRUE(band);
    EXPECT_EQ(band->answered->body, "時刻なし");
    EXPECT_FALSE(latest_resubmission({resub}, {later})->answered);
}

TEST(Labels, CodesAndTheirTexts) {
    EXPECT_EQ(revision_expectation_label("either_ok"), "どちらでも可");
    EXPECT_EQ(revision_expectation_short_label("must_revise"), "要修正");
    // Unknown codes come back unchanged as their own label.
    EXPECT_EQ(revision_expectation_label("odd"), "odd");
    EXPECT_EQ(resubmission_type_label("explanation_only"), "修正なし（説明のみ）");
    EXPECT_EQ(resubmission_type_label("odd"), "odd");
    // trim_text strips the ideographic space as well as ASCII space, tab and newline at both ends,
    // keeping the inner space.
    EXPECT_EQ(trim_text("\u3000 a b \t\n"), "a b");
    // The cut counts characters: five are kept as they are, and six become the first five plus
    // "…".
    EXPECT_EQ(cut_with_ellipsis("あいうえお", 5), "あいうえお");
    EXPECT_EQ(cut_with_ellipsis("あいうえおか", 5), "あいうえお…");
}

}  // namespace
