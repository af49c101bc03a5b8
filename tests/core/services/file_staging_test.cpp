/*
 * Tests FileStaging, which copies each picked file into a folder of its own under the storage
 * root's "_staging". place then moves each copy into a case folder area under a name no existing
 * file takes, and records it in ShareChanges so a rollback can remove it. Destroying a staging
 * removes its folder together with any copies it did not place. attachment_problem refuses a file
 * by size or extension before anything is copied, and stale_staging_folders lists staging folders
 * untouched for a day.
 */
#include "core/services/file_staging.h"

#include "core/foundation/paths.h"
#include "core/services/integrity.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::read_file;
using talvern::testing::TempDir;
using talvern::testing::write_file;

namespace {

// Returns a set, so the comparisons do not depend on directory order.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(paths::to_utf8(e.path().filename()));
    return out;
}

// Sets up a general storage root with one case folder whose 00_Request area already exists.
struct StagingFixture : ::testing::Test {
    TempDir dir;
    AppConfig cfg;
    fs::path root() const { return dir / "general"; }
    fs::path case_folder() const { return root() / "KQ-2026-000001_NDA"; }
    void SetUp() override {
        cfg.storage_root_general = paths::to_utf8(root());
        fs::create_directories(case_folder() / "00_Request");
    }
    // Source files are written under "upload", outside the storage root, as a user's picked file
    // would be.
    std::string source(const std::string& rel, const std::string& text = "content") {
        fs::path p = dir / "upload" / paths::from_utf8(rel);
        write_file(p, text);
        return paths::to_utf8(p);
    }
};

TEST_F(StagingFixture, StagesOutsideTheCaseFolderAndPlacesByRenameWithExclusiveNames) {
    write_file(case_folder() / "00_Request" / "Draft.pdf", "old0");
    write_file(case_folder() / "00_Request" / "Draft_1.pdf", "old1");
    // Both sources share the stem of the two files already in the area; the first also has an
    // upper-case extension.
    const std::string first = source("a/Draft.PDF", "abc"), second = source("b/Draft.pdf", "second");
    // The first source is backdated 30 days so the test can check that placing keeps its
    // modification time.
    const auto mtime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(paths::from_utf8(first), mtime);

    ShareChanges placed;
    std::string staging_folder;
    std::vector<FileRecord> records;
    {
        // The staging folder lands under root()/_staging, as the check below shows.
        FileStaging staging(cfg, FileStaging::root_for(cfg, false));
        // The staging folder is made lazily, on the first stage call.
        EXPECT_TRUE(staging.folder().empty());  // nothing made before the first file
        const StagedFile& a = staging.stage(first);
        staging.stage(second);
        staging_folder = staging.folder();
        EXPECT_EQ(paths::from_utf8(staging_folder).parent_path(), root() / "_staging");
        EXPECT_EQ(a.original_name, "Draft.PDF");
        EXPECT_EQ(a.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(a.file_size, 3);
        EXPECT_EQ(read_file(paths::from_utf8(a.staged_path)), "abc");
        // Nothing is in the case folder until the write scope places it.
        EXPECT_EQ(names_in(case_folder() / "00_Request"), (std::set<std::string>{"Draft.pdf", "Draft_1.pdf"}));

        // Files are placed in staging order, and each stored path is added to `placed`.
        for (const StagedFile& f : staging.files())
            records.push_back(staging.place(f, paths::to_utf8(case_folder()), AREA_REQUEST, &placed));
        EXPECT_TRUE(fs::is_empty(paths::from_utf8(staging_folder)));  // moved, not copied
    }
    ASSERT_EQ(records.size(), 2u);
    // Draft.pdf and Draft_1.pdf are taken, so numbering goes on to _2 and then _3. The stored name
    // has a lower-case extension, while original_name keeps "Draft.PDF".
    EXPECT_EQ(records[0].stored_name, "Draft_2.pdf");
    EXPECT_EQ(records[1].stored_name, "Draft_3.pdf");
    EXPECT_EQ(records[0].stored_path, paths::to_utf8(case_folder() / "00_Request" / "Draft_2.pdf"));
    EXPECT_EQ(records[0].original_name, "Draft.PDF");
    EXPECT_EQ(records[0].area, AREA_REQUEST);
    EXPECT_EQ(records[1].sha256, compute_sha256(records[1].stored_path));
    EXPECT_EQ(records[1].file_size, 6);
    EXPECT_EQ(read_file(case_folder() / "00_Request" / "Draft.pdf"), "old0");
    EXPECT_EQ(read_file(case_folder() / "00_Request" / "Draft_1.pdf"), "old1");
    EXPECT_EQ(read_file(case_folder() / "00_Request" / "Draft_3.pdf"), "second");
    EXPECT_EQ(fs::last_write_time(case_folder() / "00_Request" / "Draft_2.pdf"), mtime);
    EXPECT_EQ(placed.files(), (std::vector<std::string>{records[0].stored_path, records[1].stored_path}));
    // digests_of maps each stored name to its sha256.
    EXPECT_EQ(FileStaging::digests_of(records),
              (FileDigests{{"Draft_2.pdf", records[0].sha256}, {"Draft_3.pdf", records[1].sha256}}));
    // The staging folder is gone; "_staging" stays, empty, for the next upload.
    EXPECT_FALSE(fs::exists(paths::from_utf8(staging_folder)));
    EXPECT_TRUE(fs::is_directory(root() / "_staging"));
    EXPECT_TRUE(fs::is_empty(root() / "_staging"));

    // A rolled-back action takes its placed files away again.
    placed.undo();
    // After undo, only the two files that were there before remain.
    EXPECT_EQ(names_in(case_folder() / "00_Request"), (std::set<std::string>{"Draft.pdf", "Draft_1.pdf"}));
}

// Two stagings under one root get separate folders, and destroying one leaves the other's folder
// and copies alone.
TEST_F(StagingFixture, UnplacedCopiesGoWithTheStagingAndAnotherStagingKeepsTheParent) {
    FileStaging other(cfg, paths::to_utf8(root()));
    other.stage(source("other.pdf"));
    std::string folder;
    {
        FileStaging staging(cfg, paths::to_utf8(root()));
        staging.stage(source("a.pdf"));
        folder = staging.folder();
        EXPECT_NE(folder, other.folder());
    }
    EXPECT_FALSE(fs::exists(paths::from_utf8(folder)));
    EXPECT_TRUE(fs::exists(paths::from_utf8(other.files()[0].staged_path)));
}

TEST_F(StagingFixture, RefusesWhatTheConfigurationDoesNotAllowBeforeCopying) {
    // The limit is 1 MB, so 1048576 bytes are accepted and 1048577 are refused.
    cfg.max_file_size_mb = 1;
    struct C {
        std::string name;
        size_t size;
        std::string message;  // empty: accepted
    };
    const std::vector<C> cases = {
        {"ok.pdf", 1048576, ""},
        {"UPPER.PDF", 10, ""},
        {"big.pdf", 1048577, "ファイルサイズが上限 (1MB) を超えています: big.pdf"},
        {"tool.exe", 10, "許可されていないファイル形式です: .exe"},
        {"README", 10, "許可されていないファイル形式です: （拡張子なし）"},
        // Reads as "契約書exe.docx" on screen; it is an .exe.
        {"契約書\u202excod.exe", 10, "許可されていないファイル形式です: .exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = source(c.name, std::string(c.size, 'x'));
        // An accepted file gives nullopt, compared here as "".
        EXPECT_EQ(attachment_problem(cfg, src).value_or(""), c.message);
        // A fresh staging for each row lets a refusal be checked for leaving no folder behind.
        FileStaging staging(cfg, paths::to_utf8(root()));
        if (c.message.empty()) {
            EXPECT_EQ(staging.stage(src).file_size, static_cast<std::int64_t>(c.size));
        } else {
            try {
                staging.stage(src);
                ADD_FAILURE() << "accepted";
            } catch (const AttachmentRejected& e) {
                EXPECT_EQ(e.what(), c.message);
            }
            // The refusal comes before copying, so no file is recorded and no folder is made.
            EXPECT_TRUE(staging.files().empty());
            EXPECT_TRUE(staging.folder().empty());
        }
    }
}

TEST_F(StagingFixture, ControlCharactersAndDeviceNamesNeverReachTheStoredName) {
    // Allowing .exe here keeps the test on name cleaning alone.
    cfg.accepted_extensions.push_back(".exe");
    FileStaging staging(cfg, paths::to_utf8(root()));
    staging.stage(source("契約書\u202excod.exe"));
    staging.stage(source("con.pdf"));
    std::vector<FileRecord> recs;
    for (const auto& f : staging.files()) recs.push_back(staging.place(f, paths::to_utf8(case_folder()), AREA_REQUEST, nullptr));
    // The control character is removed from both the stored and the original name.
    EXPECT_EQ(recs[0].stored_name, "契約書xcod.exe");
    EXPECT_EQ(recs[0].original_name, "契約書xcod.exe");
    // A device name such as "con" gets a "_" prefix.
    EXPECT_EQ(recs[1].stored_name, "_con.pdf");
}

// Both a missing source and a directory named like a file throw filesystem_error.
TEST_F(StagingFixture, FailedCopyLeavesNothingStaged) {
    FileStaging staging(cfg, paths::to_utf8(root()));
    EXPECT_THROW(staging.stage(paths::to_utf8(dir / "upload" / "gone.pdf")), fs::filesystem_error);
    fs::create_directories(dir / "upload" / "folder.pdf");
    EXPECT_THROW(staging.stage(paths::to_utf8(dir / "upload" / "folder.pdf")), fs::filesystem_error);
    EXPECT_TRUE(staging.files().empty());
    // The staging folder exists by now but holds no partial copy.
    EXPECT_TRUE(fs::is_empty(paths::from_utf8(staging.folder())));
}

TEST_F(StagingFixture, ProgressIsReportedWhileCopying) {
    FileStaging staging(cfg, paths::to_utf8(root()));
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    staging.set_progress([&](std::int64_t done, std::int64_t total) { seen.emplace_back(done, total); });
    // The file is 2 MiB + 5 bytes. Progress is first reported after the first 1 MiB, and last with
    // done equal to total.
    staging.stage(source("big.pdf", std::string((1 << 20) * 2 + 5, 'x')));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (std::pair<std::int64_t, std::int64_t>{(1 << 20) * 2 + 5, (1 << 20) * 2 + 5}));
    EXPECT_EQ(seen.front().first, 1 << 20);
}

TEST_F(StagingFixture, AStagedFileIsPlacedOnce) {
    FileStaging staging(cfg, paths::to_utf8(root()));
    const StagedFile& f = staging.stage(source("a.pdf"));
    staging.place(f, paths::to_utf8(case_folder()), AREA_REQUEST, nullptr);
    // The staged copy was moved by the first place, so a second place throws.
    EXPECT_THROW(staging.place(f, paths::to_utf8(case_folder()), AREA_REQUEST, nullptr), fs::filesystem_error);
    // The failed second place left no empty file behind.
    EXPECT_EQ(names_in(case_folder() / "00_Request"), (std::set<std::string>{"a.pdf"}));
}

// A source marked read-only (a signed contract often is) is stored like any
// other: its copy keeps the source's other permissions but stays writable for
// its owner, which flushing it to disk and moving it aside later need.
TEST_F(StagingFixture, AReadOnlySourceGivesAWritableCopy) {
    const std::string src = source("signed.pdf", "signed");
    fs::permissions(paths::from_utf8(src), fs::perms::owner_read | fs::perms::group_read);
    FileStaging staging(cfg, paths::to_utf8(root()));
    const StagedFile& f = staging.stage(src);
    // make_durable runs before place, which is when the copy must be writable.
    staging.make_durable();
    FileRecord placed = staging.place(f, paths::to_utf8(case_folder()), AREA_REQUEST, nullptr);
    const fs::perms p = fs::status(paths::from_utf8(placed.stored_path)).permissions();
    EXPECT_NE(p & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(p & fs::perms::group_read, fs::perms::none);
    EXPECT_EQ(p & fs::perms::others_read, fs::perms::none);
    EXPECT_EQ(read_file(paths::from_utf8(placed.stored_path)), "signed");
    // The source gets full owner permissions back after the checks.
    fs::permissions(paths::from_utf8(src), fs::perms::owner_all);
}

// Only directories directly under _staging count; the stray file is ignored.
TEST_F(StagingFixture, StaleFoldersAreThoseUntouchedForADay) {
    const fs::path base = root() / "_staging";
    fs::create_directories(base / "20260101-100000_42_0000abcd");
    fs::create_directories(base / "20260105-090000_43_0000beef");
    write_file(base / "stray.txt", "not a folder");
    // 25 hours is one hour past the one-day age limit, so only this folder is stale.
    fs::last_write_time(base / "20260101-100000_42_0000abcd", fs::file_time_type::clock::now() - std::chrono::hours(25));
    EXPECT_EQ(stale_staging_folders(paths::to_utf8(root())),
              (std::vector<std::string>{paths::to_utf8(base / "20260101-100000_42_0000abcd")}));
    // A root that does not exist gives an empty list.
    EXPECT_TRUE(stale_staging_folders(paths::to_utf8(dir / "nowhere")).empty());
    // With a zero age, both folders count as stale.
    EXPECT_EQ(stale_staging_folders(paths::to_utf8(root()), std::chrono::hours(0)).size(), 2u);
}

}  // namespace
