#include "core/services/additional_upload.h"

#include "core/cases/repository.h"
#include "core/cases/repository_fixture.h"
#include "core/foundation/db.h"
#include "core/foundation/paths.h"
#include "core/foundation/strings.h"
#include "core/services/file_staging.h"
#include "core/services/folder_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::RepoFixture;
using talvern::testing::TempDir;
using talvern::testing::read_file;
using talvern::testing::write_file;

namespace {

const char* kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct UploadFixture : RepoFixture {
    TempDir outside;
    Request request;

    void TearDown() override {
        db_testing::report_next_commit_failed(false);
        RepoFixture::TearDown();
    }
    void SetUp() override {
        RepoFixture::SetUp();
        add_case({.request_id = "KQ-1", .status = Status::IN_REVIEW});
        request = *RequestRepo::get_by_request_id(cfg(), "KQ-1");
        request.folder_path = create_request_folder(cfg(), "KQ-1", "NDA", "相手方");
        exec("UPDATE requests SET folder_path = ? WHERE request_id = 'KQ-1'", request.folder_path);
        // The case already has its first original.
        with_retry(cfg(), [&](Connection& c) {
            FileRecord f;
            f.request_id = "KQ-1";
            f.original_name = "first.docx";
            f.kind = FileKind::ORIGINAL;
            FileRepo::insert(c, f);
        });
    }
    std::string chosen(const std::string& name, const std::string& text) {
        fs::path p = outside / name;
        write_file(p, text);
        return paths::to_utf8(p);
    }
    fs::path area() const { return paths::from_utf8(get_area_path(request.folder_path, AREA_REQUEST)); }
};

TEST_F(UploadFixture, StoresNextVersionsAuditEntriesAndTheUnreadFlag) {
    auto added = add_request_files(cfg(), request, {chosen("追加資料.docx", "abc"), chosen("memo.pdf", "xyz")}, "houmu");
    ASSERT_EQ(added.files.size(), 2u);
    EXPECT_EQ(added.digests.at("追加資料.docx"), kAbcSha);
    EXPECT_EQ(read_file(area() / "追加資料.docx"), "abc");

    auto files = FileRepo::list_by_request(cfg(), "KQ-1");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].original_name, "追加資料.docx");
    EXPECT_EQ(files[1].version, 2);
    EXPECT_EQ(files[2].version, 3);
    EXPECT_EQ(files[1].area, "00_Request");
    EXPECT_EQ(files[1].sha256, kAbcSha);
    EXPECT_EQ(files[1].file_size, 3);
    EXPECT_EQ(files[1].uploaded_by, "houmu");
    EXPECT_EQ(text_of("SELECT detail FROM audit_log WHERE request_id = ? AND action = 'FILE_UPLOAD' ORDER BY id", "KQ-1"),
              "additional upload (original): 追加資料.docx");
    EXPECT_TRUE(RequestRepo::get_by_request_id(cfg(), "KQ-1")->has_unread_upload);
}

TEST_F(UploadFixture, AFailureStoresNothingAndTakesTheCopiesBack) {
    const std::string good = chosen("good.docx", "abc");
    const std::string missing = paths::to_utf8(outside / "missing.docx");
    EXPECT_ANY_THROW(add_request_files(cfg(), request, {good, missing}, "houmu"));
    EXPECT_EQ(FileRepo::list_by_request(cfg(), "KQ-1").size(), 1u);
    EXPECT_FALSE(fs::exists(area() / "good.docx"));
    EXPECT_FALSE(RequestRepo::get_by_request_id(cfg(), "KQ-1")->has_unread_upload);
}

// The commit reached the disk but reported an error: the stored rows point
// to the placed files, which stay; the upload is returned as done, with the
// warning for the user.
TEST_F(UploadFixture, ACommitReportedFailedAfterReachingTheDiskKeepsTheFiles) {
    db_testing::report_next_commit_failed();
    auto added = add_request_files(cfg(), request, {chosen("late.docx", "abc")}, "houmu");
    EXPECT_EQ(added.warning.rfind(SAVED_DESPITE_ERROR, 0), 0u) << added.warning;
    ASSERT_EQ(added.files.size(), 1u);
    EXPECT_EQ(added.digests.at("late.docx"), kAbcSha);
    EXPECT_EQ(FileRepo::list_by_request(cfg(), "KQ-1").size(), 2u);
    EXPECT_EQ(read_file(area() / "late.docx"), "abc");
}

TEST_F(UploadFixture, ARefusedFileStopsBeforeAnythingIsWritten) {
    EXPECT_THROW(add_request_files(cfg(), request, {chosen("ok.docx", "abc"), chosen("tool.exe", "abc")}, "houmu"),
                 AttachmentRejected);
    EXPECT_EQ(FileRepo::list_by_request(cfg(), "KQ-1").size(), 1u);
    EXPECT_FALSE(fs::exists(area() / "ok.docx"));
}

// The screen was opened while the case was in review; the approver completed
// it meanwhile. Its originals are sealed by the final snapshot.
TEST_F(UploadFixture, ACaseCompletedSinceTheScreenWasOpenedIsRefused) {
    exec("UPDATE requests SET status = 'COMPLETED' WHERE request_id = 'KQ-1'");
    try {
        add_request_files(cfg(), request, {chosen("late.docx", "abc")}, "houmu");
        FAIL() << "the upload was stored";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "この案件は完了しています。画面を開き直してください。");
    }
    EXPECT_EQ(FileRepo::list_by_request(cfg(), "KQ-1").size(), 1u);
    EXPECT_TRUE(fs::is_empty(area()));
    EXPECT_FALSE(RequestRepo::get_by_request_id(cfg(), "KQ-1")->has_unread_upload);
    EXPECT_FALSE(text_of("SELECT detail FROM audit_log WHERE request_id = ? AND action = 'FILE_UPLOAD'", "KQ-1"));
    // The staged copy went with the failure.
    const fs::path root = paths::from_utf8(FileStaging::root_for_case_folder(request.folder_path));
    EXPECT_TRUE(fs::is_empty(root / STAGING_DIR_NAME));
}

TEST_F(UploadFixture, ACaseWithoutFolderIsRefused) {
    Request no_folder = request;
    no_folder.folder_path.clear();
    EXPECT_THROW(add_request_files(cfg(), no_folder, {chosen("a.docx", "abc")}, "houmu"), std::runtime_error);
    EXPECT_EQ(FileRepo::list_by_request(cfg(), "KQ-1").size(), 1u);
}

}  // namespace
