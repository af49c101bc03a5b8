/*
 * Exercises the integrity check of a case folder's 00_Request area: SHA-256 of files, scanning an
 * area's direct regular files into a name-to-digest map, loading a stored snapshot, diffing two
 * maps, and check_integrity comparing the current area with the snapshot that write_files_snapshot
 * stores in 90_Log. Each CaseFolder test builds the sub-folders in a temp dir, writes a snapshot,
 * changes files by hand, then checks what is reported and logged. Office lock files and
 * file-manager files are ignored on both sides of a comparison.
 */
#include "core/services/integrity.h"

#include "core/services/folder_manager.h"
#include "core/foundation/paths.h"
#include "core/services/snapshot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;
using talvern::testing::write_file;

namespace {

// Expected hex digests; the Sha256 test pairs them with empty content, "abc" and 1,000,000 "a"
// bytes.
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

// Short helper turning a path into the UTF-8 string the functions under test take.
std::string u(const fs::path& p) { return paths::to_utf8(p); }

TEST(Sha256, KnownDigestsAcrossBlockBoundaries) {
    TempDir dir;
    struct C {
        std::string content;
        std::string digest;
    };
    // 1,000,000 bytes span many 64 KiB blocks and end in a partial one.
    for (const C& c : {C{"", kEmpty}, C{"abc", kAbc}, C{std::string(1000000, 'a'), kMillionA}}) {
        write_file(dir / "f.bin", c.content);
        EXPECT_EQ(compute_sha256(u(dir / "f.bin")), c.digest) << c.content.size();
    }
    // A missing file throws rather than giving an empty digest.
    EXPECT_THROW(compute_sha256(u(dir / "missing")), fs::filesystem_error);
}

// Files in the sub-folder and in other areas are left out, and an empty file still gets a digest.
// A missing folder gives an empty map, not an error.
TEST(ScanArea, OnlyRegularFilesDirectlyInTheFolder) {
    TempDir dir;
    write_file(dir / "00_Request" / "a.pdf", "abc");
    write_file(dir / "00_Request" / "契約書.docx", "");
    write_file(dir / "00_Request" / "sub" / "deep.pdf", "x");
    write_file(dir / "10_Legal_Working" / "w.docx", "x");
    EXPECT_EQ(scan_area(u(dir / "00_Request")), (FileDigests{{"a.pdf", kAbc}, {"契約書.docx", kEmpty}}));
    EXPECT_TRUE(scan_area(u(dir / "nope")).empty());
}

TEST(ScanArea, KnownDigestsAreTakenForTheirNamesOnly) {
    TempDir dir;
    write_file(dir / "a.pdf", "abc");
    write_file(dir / "b.pdf", "");
    EXPECT_EQ(scan_area(u(dir.path()), {{"a.pdf", "given"}, {"gone.pdf", "x"}}),
              (FileDigests{{"a.pdf", "given"}, {"b.pdf", kEmpty}}));
}

// An unreadable file is left out of the result and logged as a warning; the scan goes on with the
// other files.
TEST(ScanArea, UnreadableFileIsLeftOutWithAWarning) {
    TempDir dir;
    write_file(dir / "a.pdf", "abc");
    if (geteuid() == 0) {
        // Permissions do not bind root (CI runs as root); a regular file whose
        // reads fail does: this process's memory image read from address 0.
        fs::create_symlink("/proc/self/mem", dir / "locked.pdf");
    } else {
        write_file(dir / "locked.pdf", "x");
        fs::permissions(dir / "locked.pdf", fs::perms::none);
    }
    LogCapture log;
    EXPECT_EQ(scan_area(u(dir.path())), (FileDigests{{"a.pdf", kAbc}}));
    EXPECT_TRUE(log.contains("SHA256 計算失敗: " + u(dir / "locked.pdf") + " – ", LogLevel::Warning));
}

TEST(LoadSnapshot, ReadsFilesOrGivesNothing) {
    struct C {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::optional<FileDigests> expected;
        bool warns;
    };
    // Only a missing file gives nothing silently. A missing "files" key gives an empty map, and
    // any malformed content gives nothing plus a warning.
    const std::vector<C> cases = {
        {"no file", std::nullopt, std::nullopt, false},
        {"normal", R"({"files": {"a.pdf": "x", "b.pdf": "y"}, "snapshot_at": "2026-01-05T14:03:09"})",
         FileDigests{{"a.pdf", "x"}, {"b.pdf", "y"}}, false},
        {"no files key", R"({"snapshot_at": "2026-01-05T14:03:09"})", FileDigests{}, false},
        {"not json", "{files: broken", std::nullopt, true},
        {"not an object", "[1, 2]", std::nullopt, true},
        {"files not an object", R"({"files": ["a.pdf"]})", std::nullopt, true},
        {"digest not text", R"({"files": {"a.pdf": 1}})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.content) write_file(dir / FILES_SNAPSHOT_NAME, *c.content);
        LogCapture log;
        EXPECT_EQ(load_snapshot(u(dir.path())), c.expected) << c.name;
        EXPECT_EQ(log.contains("スナップショット読み込み失敗: " + u(dir / FILES_SNAPSHOT_NAME) + " – ", LogLevel::Warning),
                  c.warns)
            << c.name;
    }
}

// Names are sorted by code point: "B.pdf" comes before "c.pdf", and "b.pdf" before "日本.pdf". The
// summary lists added, then removed, then modified, one line each.
TEST(DiffSnapshots, SortedByCodePoint) {
    FileDigests stored = {{"b.pdf", "1"}, {"a.pdf", "1"}, {"日本.pdf", "1"}, {"z.pdf", "1"}, {"same.pdf", "s"}};
    FileDigests current = {{"日本.pdf", "2"}, {"b.pdf", "2"}, {"c.pdf", "1"}, {"B.pdf", "1"}, {"same.pdf", "s"}};
    IntegrityDiff d = diff_snapshots(stored, current);
    EXPECT_EQ(d.added, (std::vector<std::string>{"B.pdf", "c.pdf"}));
    EXPECT_EQ(d.removed, (std::vector<std::string>{"a.pdf", "z.pdf"}));
    EXPECT_EQ(d.modified, (std::vector<std::string>{"b.pdf", "日本.pdf"}));
    EXPECT_TRUE(d.has_changes());
    EXPECT_EQ(d.summary(), "追加: B.pdf\n追加: c.pdf\n削除: a.pdf\n削除: z.pdf\n変更: b.pdf\n変更: 日本.pdf");
    EXPECT_FALSE(diff_snapshots(stored, stored).has_changes());
    EXPECT_EQ(diff_snapshots(stored, stored).summary(), "");
}

// A case folder after registration, then changed by hand on the share.
struct CaseFolder : ::testing::Test {
    TempDir dir;
    std::string folder;
    fs::path req;
    // Creates every sub-folder so each test starts from a freshly registered case.
    void SetUp() override {
        folder = u(dir / "KQ-2026-000001_NDA");
        req = dir / "KQ-2026-000001_NDA" / "00_Request";
        for (const auto& sub : SUBFOLDERS()) fs::create_directories(paths::from_utf8(folder) / sub);
    }
};

// Without a stored snapshot there is nothing to compare, so the result is nullopt rather than
// every file counting as added.
TEST_F(CaseFolder, NoStoredSnapshotMeansNoDifferencesAndNoWarning) {
    write_file(req / "a.pdf", "abc");
    LogCapture log;
    EXPECT_EQ(check_integrity(folder), std::nullopt);
    EXPECT_TRUE(log.lines(LogLevel::Warning).empty());
}

TEST_F(CaseFolder, HandMadeChangesAreReportedUntilTheNextSnapshot) {
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string summary;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}, ""},
        {"added", [&] { write_file(req / "extra.pdf", "new"); }, "追加: extra.pdf"},
        {"modified", [&] { write_file(req / "a.pdf", "changed"); }, "変更: a.pdf"},
        {"removed", [&] { fs::remove(req / "b.pdf"); }, "削除: b.pdf"},
        {"renamed", [&] { fs::rename(req / "a.pdf", req / "a2.pdf"); }, "追加: a2.pdf\n削除: a.pdf"},
        {"outside 00_Request", [&] {
             write_file(req / "sub" / "x.pdf", "x");
             write_file(paths::from_utf8(folder) / "10_Legal_Working" / "w.docx", "w");
             write_file(paths::from_utf8(folder) / "20_Legal_Return" / "r.docx", "r");
         }, ""},
    };
    // Each step resets 00_Request to a.pdf and b.pdf, removes everything else and writes a fresh
    // snapshot, so each change is measured alone. A rename shows as one added and one removed.
    for (const auto& s : steps) {
        write_file(req / "a.pdf", "abc");
        write_file(req / "b.pdf", "def");
        for (const auto& e : fs::directory_iterator(req))
            if (e.path().filename() != "a.pdf" && e.path().filename() != "b.pdf") fs::remove_all(e.path());
        write_files_snapshot(folder);
        s.change();
        LogCapture log;
        auto diff = check_integrity(folder);
        ASSERT_TRUE(diff.has_value()) << s.what;
        EXPECT_EQ(diff->summary(), s.summary) << s.what;
        // One warning is logged per check that finds changes, and none when the summary is empty.
        EXPECT_EQ(log.count("改ざん検知 [" + folder + "]", LogLevel::Warning), s.summary.empty() ? 0 : 1) << s.what;
        // The check does not move the reference.
        EXPECT_EQ(check_integrity(folder)->summary(), s.summary) << s.what;
    }
}

// Word puts its lock file beside a stored file it opens; the file manager
// leaves its own files in a folder it shows. Neither is a change, whether it
// came before or after the snapshot; a real file still is.
TEST_F(CaseFolder, OfficeLockFilesAndFileManagerFilesAreNoChange) {
    write_file(req / "a.docx", "abc");
    write_file(req / "~$a.docx", "lock");
    write_files_snapshot(folder);
    // The snapshot lives in the log area and already leaves out the lock file present at the time.
    EXPECT_EQ(load_snapshot(u(paths::from_utf8(folder) / AREA_LOG)), (FileDigests{{"a.docx", kAbc}}));

    fs::remove(req / "~$a.docx");
    for (const char* litter : {"~$b.xlsx", "Thumbs.db", "DESKTOP.INI", ".DS_Store"}) write_file(req / litter, "x");
    LogCapture log;
    ASSERT_TRUE(check_integrity(folder));
    EXPECT_EQ(check_integrity(folder)->summary(), "");
    EXPECT_TRUE(log.lines(LogLevel::Warning).empty());
    // verify_request_area with given digests also ignores the litter.
    EXPECT_FALSE(verify_request_area(folder, {{"a.docx", kAbc}}).diff.has_changes());

    write_file(req / "extra.pdf", "new");
    EXPECT_EQ(check_integrity(folder)->summary(), "追加: extra.pdf");

    // A snapshot written before litter was left out may name some.
    fs::remove(req / "extra.pdf");
    // A hand-written snapshot naming litter still compares clean, and a given list containing
    // "thumbs.db" with an empty digest is ignored in the same way.
    write_file(paths::from_utf8(folder) / AREA_LOG / FILES_SNAPSHOT_NAME,
               R"({"files": {"a.docx": ")" + kAbc + R"(", "~$old.docx": "x", "Thumbs.db": "y"}})");
    EXPECT_EQ(check_integrity(folder)->summary(), "");
    EXPECT_FALSE(verify_request_area(folder, {{"a.docx", kAbc}, {"thumbs.db", ""}}).diff.has_changes());
}

// Matching is by whole name, case-insensitive for the fixed names; "~$" must be the prefix.
TEST(SystemLitter, ByNameInAnyCase) {
    for (const char* name : {"~$契約書.docx", "~$", "thumbs.db", "Thumbs.db", "THUMBS.DB", "desktop.ini", "Desktop.ini",
                             ".DS_Store", ".ds_store"})
        EXPECT_TRUE(is_system_litter(name)) << name;
    for (const char* name : {"a~$.docx", "~a.docx", "$~a.docx", "Thumbs.db.pdf", "my desktop.ini", "DS_Store", "契約書.docx"})
        EXPECT_FALSE(is_system_litter(name)) << name;
}

// a.pdf modified plus c.pdf and d.pdf added give added=2, removed=0, modified=1 in the warning.
TEST_F(CaseFolder, WarningCarriesTheCounts) {
    write_file(req / "a.pdf", "abc");
    write_file(req / "b.pdf", "abc");
    write_files_snapshot(folder);
    write_file(req / "a.pdf", "x");
    write_file(req / "c.pdf", "x");
    write_file(req / "d.pdf", "x");
    LogCapture log;
    check_integrity(folder);
    EXPECT_TRUE(log.contains("改ざん検知 [" + folder + "]: added=2, removed=0, modified=1", LogLevel::Warning));
}

// A "00_Request" that cannot be reached (here a link to itself, which fails
// for every user) is no empty folder: the check fails instead of calling
// every file removed, and no snapshot of nothing is written.
TEST_F(CaseFolder, AnUnreachableRequestFolderFailsTheCheckAndTheSnapshot) {
    write_file(req / "a.pdf", "abc");
    write_files_snapshot(folder);
    const std::string before = talvern::testing::read_file(paths::from_utf8(folder) / "90_Log" / FILES_SNAPSHOT_NAME);
    fs::remove_all(req);
    // A directory link to itself cannot be opened, so scanning 00_Request fails.
    fs::create_directory_symlink(req, req);
    EXPECT_THROW(check_integrity(folder), fs::filesystem_error);
    EXPECT_THROW(write_files_snapshot(folder), fs::filesystem_error);
    // The failed write left the earlier snapshot as it was.
    EXPECT_EQ(talvern::testing::read_file(paths::from_utf8(folder) / "90_Log" / FILES_SNAPSHOT_NAME), before);
    // A case without the folder at all has no files.
    fs::remove(req);
    EXPECT_TRUE(scan_area(u(req)).empty());
}

// A snapshot that cannot be parsed is logged and treated as absent, so the check gives nullopt.
TEST_F(CaseFolder, UnreadableSnapshotIsTreatedAsNone) {
    write_file(paths::from_utf8(folder) / "90_Log" / FILES_SNAPSHOT_NAME, "not json");
    LogCapture log;
    EXPECT_EQ(check_integrity(folder), std::nullopt);
    EXPECT_TRUE(log.contains("スナップショット読み込み失敗", LogLevel::Warning));
}

}  // namespace
