/*
 * Exercises the folder manager: cleaning names with sanitize_filename, building a case folder
 * under a root within a path-length limit, finding and setting aside the leftovers of a request
 * ID, copying files into an area without overwriting, and opening a folder through an installed
 * opener. The folder tests change into a temporary directory so that relative roots have exact
 * character lengths. The copy tests write sources under the temp dir and copy them into its dest
 * folder. A ShareChanges passed to the create and copy calls records what they made, so that undo
 * removes only that.
 */
#include "core/services/folder_manager.h"

#include "core/services/integrity.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::read_file;
using talvern::testing::TempDir;
using talvern::testing::write_file;

namespace {

// Builds s repeated n times, so the long names below have exact lengths: rep("あ", 28) is 28
// characters.
std::string rep(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Lists only the direct entries of dir, as UTF-8 names in a set, so comparisons ignore the order
// of entries.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(paths::to_utf8(e.path().filename()));
    return out;
}

// ---- sanitize_filename ----

struct SanitizeCase {
    std::string in;
    int max;
    std::string expected;
};

class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

// The input is streamed on failure so the failing case can be told apart among the parameters.
TEST_P(Sanitize, CleansAsWindowsNeeds) {
    EXPECT_EQ(sanitize_filename(GetParam().in, GetParam().max), GetParam().expected) << GetParam().in;
}

// Control characters and reserved punctuation become "_", runs of blanks collapse to one space,
// and outer blanks and dots are trimmed. A name that ends up empty becomes "_", as "", "...", "
// " and a max of 0 show.
INSTANTIATE_TEST_SUITE_P(
    Names, Sanitize,
    ::testing::Values(SanitizeCase{"a<b>c:d\"e/f\\g|h?i*j", 60, "a_b_c_d_e_f_g_h_i_j"},
                      SanitizeCase{"abc\x01" "def\n", 60, "abc_def_"},
                      SanitizeCase{"  a \t b\u3000\u3000c\u00a0 ", 60, "a _ b c"},
                      SanitizeCase{"name...", 60, "name"}, SanitizeCase{"name . .", 60, "name"},
                      SanitizeCase{"???", 60, "___"}, SanitizeCase{"", 60, "_"}, SanitizeCase{"...", 60, "_"},
                      SanitizeCase{"   ", 60, "_"},
                      // cut in characters, then blanks, dots and underscores trimmed
                      SanitizeCase{rep("あ", 28) + "_." + rep("x", 5), 30, rep("あ", 28)},
                      SanitizeCase{rep("契約", 40), 60, rep("契約", 30)},
                      SanitizeCase{"秘密保持契約", 5, "秘密保持契"}, SanitizeCase{"abc", 0, "_"},
                      SanitizeCase{std::string("ab\xff" "cd"), 60, "ab\xef\xbf\xbd" "cd"},
                      // Bidirectional controls would make a name read otherwise than it is.
                      SanitizeCase{"契約書\u202excod", 60, "契約書xcod"},
                      SanitizeCase{"\u202a\u202b\u202c\u202d\u2066a\u2067\u2068\u2069", 60, "a"},
                      SanitizeCase{"\u202e\u202e", 60, "_"}));

// 14 ID characters, the "_" and 6 kanji make 21, and the emoji outside the BMP counts as one, so
// lengths are code points rather than bytes or UTF-16 units.
TEST(CharLength, CountsCodePoints) {
    EXPECT_EQ(char_length("KQ-2026-000012_秘密保持契約"), 21u);
    EXPECT_EQ(char_length("\U0001F600"), 1u);
}

// ---- create_request_folder ----

// Relative roots of exact lengths need a working directory of our own.
struct FolderFixture : ::testing::Test {
    TempDir dir;
    fs::path old_cwd;
    // path_max_length 240 is the limit that every folder case below is cut to fit.
    AppConfig cfg;
    // The old directory is saved before the change so TearDown can go back and later tests are not
    // left in a deleted temp dir.
    void SetUp() override {
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
        cfg.path_max_length = 240;
    }
    void TearDown() override { fs::current_path(old_cwd); }
    // Creates the root as len "r" characters relative to the temp dir, so its length in the final
    // path is exactly len.
    std::string root_of(size_t len) {
        std::string r = rep("r", static_cast<int>(len));
        fs::create_directories(r);
        return r;
    }
};

struct RootCase {
    size_t root_len;
    std::string label;
    std::string party;
    std::string expected_name;
};

class FolderNames : public FolderFixture, public ::testing::WithParamInterface<RootCase> {};

// The check on folder + "/10_Legal_Working" shows that the limit also holds for the longest
// sub-folder path, not just the case folder.
TEST_P(FolderNames, ShortensStepByStep) {
    const RootCase& c = GetParam();
    cfg.storage_root_general = root_of(c.root_len);
    std::string folder = create_request_folder(cfg, "KQ-2026-000012", c.label, c.party);
    EXPECT_EQ(folder, cfg.storage_root_general + "/" + c.expected_name);
    for (const auto& sub : SUBFOLDERS()) EXPECT_TRUE(fs::is_directory(folder + "/" + sub)) << sub;
    EXPECT_LE(char_length(folder + "/10_Legal_Working"), 240u);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, FolderNames,
    ::testing::Values(
        RootCase{19, "秘密保持契約", "ABC商事株式会社", "KQ-2026-000012_秘密保持契約_ABC商事株式会社"},
        // 19: up to 162 characters are used unchanged (label 30 + party 40 here).
        RootCase{19, rep("契", 35), rep("相", 45), "KQ-2026-000012_" + rep("契", 30) + "_" + rep("相", 40)},
        RootCase{19, "秘密保持契約", "???", "KQ-2026-000012_秘密保持契約____"},
        RootCase{19, "秘密保持契約", "", "KQ-2026-000012_秘密保持契約"},
        RootCase{19, "a/b:c", "x", "KQ-2026-000012_a_b_c_x"},
        // 130: room 51, so the counterparty keeps 29 characters, trimmed.
        RootCase{130, "秘密保持契約", rep("あ", 28) + "_" + rep("い", 11), "KQ-2026-000012_秘密保持契約_" + rep("あ", 28)},
        // 200: room raised to 20; the ID and the first 5 label characters (238 in all).
        RootCase{200, "秘密保持契約", "ABC商事株式会社", "KQ-2026-000012_秘密保持契"},
        RootCase{200, "秘密保持契約", "", "KQ-2026-000012_秘密保持契"},
        // The form follows the room even when the cut part trims away entirely.
        RootCase{130, "秘密保持契約", rep("?", 40), "KQ-2026-000012_秘密保持契約_"},
        RootCase{200, "???", "ABC商事株式会社", "KQ-2026-000012_"}));

// At root 210 even the shortest form is too long: 210 + "/" + the 20-character
// "KQ-2026-000012_秘密保持契" + "/10_Legal_Working" (17) gives the 248 in the message.
TEST_F(FolderFixture, RootTooLongFailsBeforeCreatingAnything) {
    cfg.storage_root_general = root_of(210);
    try {
        create_request_folder(cfg, "KQ-2026-000012", "秘密保持契約", "ABC商事株式会社");
        FAIL() << "no error";
    } catch (const PathTooLongError& e) {
        EXPECT_STREQ(e.what(), "パスが長すぎます (248 文字)。件名または相手方名を短くしてください。");
    }
    // The length check runs before any directory is made, so the root stays empty.
    EXPECT_TRUE(fs::is_empty(cfg.storage_root_general));
}

// With the sensitive flag set, only the legal-only root is used; its missing parents are created
// and recorded parent first.
TEST_F(FolderFixture, SensitiveGoesUnderTheLegalOnlyRootAndMissingParentsAreCreated) {
    cfg.storage_root_general = "general";
    cfg.storage_root_legal_only = "legal/only";
    LogCapture log;
    ShareChanges changes;
    std::string folder = create_request_folder(cfg, "KQ-2026-000001", "NDA", "X", true, &changes);
    EXPECT_EQ(folder, "legal/only/KQ-2026-000001_NDA_X");
    EXPECT_FALSE(fs::exists("general"));
    EXPECT_TRUE(log.contains("案件フォルダ作成: legal/only/KQ-2026-000001_NDA_X"));
    // legal, legal/only, the case folder and its four sub-folders
    EXPECT_EQ(changes.dirs().size(), 7u);
    EXPECT_EQ(changes.dirs().front(), "legal");
}

// The existing case folder and its 00_Request are not recorded, so an undo would leave them; only
// the three sub-folders made now are listed.
TEST_F(FolderFixture, ExistingFolderIsNoErrorAndNotRecordedAsOurs) {
    cfg.storage_root_general = "g";
    fs::create_directories("g/KQ-2026-000001_NDA/00_Request");
    ShareChanges changes;
    create_request_folder(cfg, "KQ-2026-000001", "NDA", "", false, &changes);
    EXPECT_EQ(changes.dirs(), (std::vector<std::string>{"g/KQ-2026-000001_NDA/10_Legal_Working",
                                                        "g/KQ-2026-000001_NDA/20_Legal_Return",
                                                        "g/KQ-2026-000001_NDA/90_Log"}));
}

// Unlike create_request_folder, create_new_request_folder throws FolderExistsError when the case
// folder is already there. It records nothing and adds no sub-folders.
TEST_F(FolderFixture, ANewCaseFolderIsNeverAnExistingOne) {
    cfg.storage_root_general = "g";
    fs::create_directories("g/KQ-2026-000001_NDA/00_Request");
    ShareChanges changes;
    try {
        create_new_request_folder(cfg, "KQ-2026-000001", "NDA", "", false, &changes);
        FAIL() << "no error";
    } catch (const FolderExistsError& e) {
        EXPECT_STREQ(e.what(), "案件フォルダが既に存在します: g/KQ-2026-000001_NDA");
    }
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(names_in("g/KQ-2026-000001_NDA"), (std::set<std::string>{"00_Request"}));
    // A missing root is made, and recorded, as before.
    cfg.storage_root_general = "new/root";
    const std::string folder = create_new_request_folder(cfg, "KQ-2026-000001", "NDA", "", false, &changes);
    EXPECT_EQ(changes.dirs().front(), "new");
    EXPECT_EQ(changes.dirs().size(), 7u);
    for (const auto& sub : SUBFOLDERS()) EXPECT_TRUE(fs::is_directory(folder + "/" + sub)) << sub;
}

// Matching takes only directories named exactly the ID or the ID followed by "_". This excludes a
// longer ID (…0000071), another ID, a plain file and folders already set aside (the _中断_ ones).
TEST_F(FolderFixture, LeftoversOfAnIdAreFoundInBothRootsAndMovedAsideWhole) {
    cfg.storage_root_general = "g";
    cfg.storage_root_legal_only = "l";
    for (const char* d : {"g/KQ-2026-000007", "g/KQ-2026-000007_NDA_X", "l/KQ-2026-000007_NDA",
                          "g/KQ-2026-0000071_NDA", "g/KQ-2026-000007_NDA_中断_20260101-120000",
                          "g/KQ-2026-000007_NDA_中断_20260101-120000_1", "g/KQ-2026-000008_NDA"})
        fs::create_directories(d);
    write_file("g/KQ-2026-000007_file", "a file, not a folder");
    EXPECT_EQ(folders_with_request_id(list_root_folders(cfg), "KQ-2026-000007"),
              (std::vector<std::string>{"g/KQ-2026-000007", "g/KQ-2026-000007_NDA_X", "l/KQ-2026-000007_NDA"}));

    // The set-aside name appends "_中断_" and the time as YYYYMMDD-HHMMSS.
    EXPECT_EQ(set_aside_name("KQ-2026-000007_NDA", *DateTime::parse("2026-01-05 09:08:07")),
              "KQ-2026-000007_NDA_中断_20260105-090807");
    EXPECT_TRUE(is_set_aside_name("KQ-2026-000007_NDA_中断_20260105-090807"));
    EXPECT_TRUE(is_set_aside_name("KQ-2026-000007_NDA_中断_20260105-090807_2"));
    // Without a timestamp after _中断_, a name is not a set-aside name, even when it contains _中断_.
    EXPECT_FALSE(is_set_aside_name("KQ-2026-000007_中断_相手方"));

    // The clock is fixed so the timestamp is known; it is cleared right after the call so later
    // tests see real time.
    clock::set_fixed(*DateTime::parse("2026-01-05 09:08:07"));
    write_file("l/KQ-2026-000007_NDA/00_Request/half.pdf", "half");
    fs::create_directories("l/KQ-2026-000007_NDA_中断_20260105-090807");  // the name is taken: the next one
    LogCapture log;
    // The plain set-aside name already exists, so "_1" is added. The move takes the whole folder
    // with its contents and logs a warning.
    EXPECT_EQ(set_aside_folder("l/KQ-2026-000007_NDA"), "l/KQ-2026-000007_NDA_中断_20260105-090807_1");
    clock::clear_fixed();
    EXPECT_EQ(read_file("l/KQ-2026-000007_NDA_中断_20260105-090807_1/00_Request/half.pdf"), "half");
    EXPECT_FALSE(fs::exists("l/KQ-2026-000007_NDA"));
    EXPECT_TRUE(log.contains("中断された登録のフォルダを退避しました: l/KQ-2026-000007_NDA → "
                             "l/KQ-2026-000007_NDA_中断_20260105-090807_1",
                             LogLevel::Warning));
}

// Neither an ID with "../" nor an empty ID is accepted, and they are refused before the root is
// created.
TEST_F(FolderFixture, RequestIdThatWouldLeaveTheRootIsRefused) {
    cfg.storage_root_general = "g";
    EXPECT_THROW(create_request_folder(cfg, "../KQ-2026-000001", "NDA", ""), std::invalid_argument);
    EXPECT_THROW(create_request_folder(cfg, "", "NDA", ""), std::invalid_argument);
    EXPECT_FALSE(fs::exists("g"));
}

// undo removes the copied file and the directories it recorded. 10_Legal_Working stays because
// another file is in it, "g" stays because it existed before, and the source is untouched.
TEST_F(FolderFixture, UndoRemovesOnlyWhatItCreated) {
    cfg.storage_root_general = "g";
    fs::create_directories("g");
    write_file("src/a.pdf", "A");
    ShareChanges changes;
    std::string folder = create_request_folder(cfg, "KQ-2026-000001", "NDA", "", false, &changes);
    copy_file_safe("src/a.pdf", folder + "/00_Request", 240, &changes);
    write_file(folder + "/10_Legal_Working/someone_elses.docx", "B");
    changes.undo();
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"10_Legal_Working"}));
    EXPECT_EQ(read_file(folder + "/10_Legal_Working/someone_elses.docx"), "B");
    EXPECT_TRUE(fs::exists("g"));
    EXPECT_EQ(read_file("src/a.pdf"), "A");
}

// ---- copy_file_safe ----

struct CopyFixture : ::testing::Test {
    TempDir dir;
    // Everything a copy test writes stays in the TempDir; dest is created in SetUp so each copy
    // has a target.
    fs::path dest() const { return dir / "dest"; }
    std::string dest_s() const { return paths::to_utf8(dest()); }
    void SetUp() override { fs::create_directories(dest()); }
    // Writes a source file under src/ with the given content and returns its UTF-8 path for
    // copy_file_safe.
    std::string source(const std::string& name, const std::string& text = "content") {
        fs::path p = dir / "src" / name;
        write_file(p, text);
        return paths::to_utf8(p);
    }
};

// Draft.pdf and Draft_1.pdf are taken, so the new copy becomes Draft_2.pdf. The extension .PDF is
// stored in lower case, and both older files keep their content.
TEST_F(CopyFixture, CollisionTakesTheNextFreeSuffixAndNeverOverwrites) {
    write_file(dest() / "Draft.pdf", "old0");
    write_file(dest() / "Draft_1.pdf", "old1");
    auto [name, path] = copy_file_safe(source("Draft.PDF", "new"), dest_s());
    EXPECT_EQ(name, "Draft_2.pdf");
    EXPECT_EQ(path, paths::to_utf8(dest() / "Draft_2.pdf"));
    EXPECT_EQ(read_file(dest() / "Draft_2.pdf"), "new");
    EXPECT_EQ(read_file(dest() / "Draft.pdf"), "old0");
    EXPECT_EQ(read_file(dest() / "Draft_1.pdf"), "old1");
}

// Only the extension's case changes: "a.tar.gz" is kept whole, a trailing dot is dropped, and
// ".pdf" has an empty stem, which becomes "_".
TEST_F(CopyFixture, ExtensionsAndNames) {
    struct C {
        std::string src;
        std::string stored;
    };
    for (const C& c : {C{"README", "README"}, C{"a.tar.gz", "a.tar.gz"}, C{"Report.DOCX", "Report.docx"},
                       C{"見積書 (最終).xlsx", "見積書 (最終).xlsx"}, C{"odd:name?.pdf", "odd_name_.pdf"},
                       C{"trailing.", "trailing"}, C{".pdf", "_.pdf"}})
        EXPECT_EQ(copy_file_safe(source(c.src), dest_s()).first, c.stored) << c.src;
}

// Stored names a share or the integrity check would take for something else.
TEST_F(CopyFixture, WindowsDeviceNamesAndBidirectionalControlsNeverReachAStoredName) {
    struct C {
        std::string src;
        std::string stored;
    };
    // Reserved device stems (CON, AUX, NUL, PRN, COM1–9, LPT1–9) get a leading "_" in any case and
    // with any extension; COM0, LPT10 and longer words do not. "nul .txt" is trimmed to "nul"
    // first, then marked. Bidi controls are dropped from the stem and the extension alike.
    for (const C& c : {C{"CON.pdf", "_CON.pdf"}, C{"con", "_con"}, C{"Aux.tar.gz", "_Aux.tar.gz"},
                       C{"nul .txt", "_nul.txt"}, C{"COM1.docx", "_COM1.docx"}, C{"lpt9.xlsx", "_lpt9.xlsx"},
                       C{"PRN.PDF", "_PRN.pdf"}, C{"COM0.pdf", "COM0.pdf"}, C{"LPT10.pdf", "LPT10.pdf"},
                       C{"CONTRACT.pdf", "CONTRACT.pdf"}, C{"icon.png", "icon.png"},
                       C{"契約書\u202excod.exe", "契約書xcod.exe"}, C{"a.p\u2066df", "a.pdf"}})
        EXPECT_EQ(copy_file_safe(source(c.src), dest_s()).first, c.stored) << c.src;
    // Nor a name the integrity check takes for litter and never fingerprints.
    EXPECT_EQ(copy_file_safe(source("~$契約書.docx"), dest_s()).first, "_~$契約書.docx");
    // Names starting with "~$" are marked, because is_system_litter would otherwise skip them in
    // the integrity scan.
    EXPECT_EQ(copy_file_safe(source("~$見積書.pdf"), dest_s()).first, "_~$見積書.pdf");
    // A cut that leaves a device name behind gets the mark as well.
    // (room 10, so the stem keeps five characters, "COM2.", trimmed to "COM2")
    EXPECT_EQ(copy_file_safe(source("COM2.abcdefgh.docx"), dest_s(), 5).first, "_COM2.docx");
    EXPECT_EQ(stored_extension("契約書\u202excod.EXE"), ".exe");
    EXPECT_EQ(stored_extension("README"), "");
    EXPECT_EQ(strip_bidi_controls("a\u202eb\u2069c"), "abc");
}

// move_if_absent returns true after a move, returns false and changes nothing when the target
// exists, and throws when the source is missing.
TEST_F(CopyFixture, MoveIfAbsentNeverReplaces) {
    const std::string a = source("a.pdf", "A"), b = source("b.pdf", "B");
    const std::string target = paths::to_utf8(dest() / "x.pdf");
    EXPECT_TRUE(move_if_absent(a, target));
    EXPECT_EQ(read_file(dest() / "x.pdf"), "A");
    EXPECT_FALSE(fs::exists(paths::from_utf8(a)));
    EXPECT_FALSE(move_if_absent(b, target));  // taken: both stay as they are
    EXPECT_EQ(read_file(dest() / "x.pdf"), "A");
    EXPECT_EQ(read_file(paths::from_utf8(b)), "B");
    EXPECT_THROW(move_if_absent(a, paths::to_utf8(dest() / "y.pdf")), fs::filesystem_error);  // gone already
    EXPECT_FALSE(fs::exists(dest() / "y.pdf"));
}

// The name room is 20 here: ".pdf" leaves a 16-character stem, "0123456789abcde_", and the
// trailing "_" is trimmed. The collision suffix "_1" is added after the cut, so the second name
// exceeds the room.
TEST_F(CopyFixture, LongNameIsCutAndTheSuffixComesAfterTheCut) {
    const int max_path = static_cast<int>(char_length(dest_s())) + 1 + 20;
    std::string src = source("0123456789abcde_fghij.pdf");
    EXPECT_EQ(copy_file_safe(src, dest_s(), max_path).first, "0123456789abcde.pdf");
    EXPECT_EQ(copy_file_safe(src, dest_s(), max_path).first, "0123456789abcde_1.pdf");
    // Room below 10 is raised to 10; the stem keeps at least 5 characters.
    EXPECT_EQ(copy_file_safe(source("abcdefghijklmnop.pdf"), dest_s(), 5).first, "abcdef.pdf");
    EXPECT_EQ(copy_file_safe(source("abcdefghijklmnop.verylongext"), dest_s(), 5).first, "abcde.verylongext");
}

// Sizes 0, 5 and 1 MiB + 17 cover an empty file, a short one and one that ends in a partial block;
// the digest handed back must equal a fresh hash of the stored copy.
TEST_F(CopyFixture, DigestTakenWhileCopyingIsThatOfTheStoredCopy) {
    for (size_t size : {size_t{0}, size_t{5}, size_t{(1 << 20) + 17}}) {
        std::string digest = "unset";
        auto [name, path] = copy_file_safe(source("d" + std::to_string(size) + ".bin", std::string(size, 'q')), dest_s(),
                                           240, nullptr, &digest);
        EXPECT_EQ(digest, compute_sha256(path)) << size;
    }
}

// x.txt and x_1 … x_999 fill all 1000 names, so the copy throws and the directory still holds
// exactly those 1000 files.
TEST_F(CopyFixture, MoreThan999CollisionsFailWithoutWriting) {
    write_file(dest() / "x.txt", "0");
    for (int i = 1; i <= 999; ++i) write_file(dest() / ("x_" + std::to_string(i) + ".txt"), "0");
    try {
        copy_file_safe(source("x.txt", "new"), dest_s());
        FAIL() << "no error";
    } catch (const FileNameCollisionError& e) {
        EXPECT_STREQ(e.what(), "ファイル名の衝突回避に失敗しました。");
    }
    EXPECT_EQ(names_in(dest()).size(), 1000u);
    EXPECT_EQ(read_file(dest() / "x_999.txt"), "0");
}

// A time 30 days back shows the copy keeps the source's modification time instead of taking the
// time of copying.
TEST_F(CopyFixture, KeepsModificationTimeAndLogs) {
    LogCapture log;
    std::string src = source("a.pdf");
    auto t = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(paths::from_utf8(src), t);
    auto [name, path] = copy_file_safe(src, dest_s());
    EXPECT_EQ(fs::last_write_time(paths::from_utf8(path)), t);
    EXPECT_TRUE(log.contains("ファイルコピー: " + src + " → " + path));
}

// A missing path and a directory both throw. The permission case is skipped under root because
// permissions do not bind it. In every case dest stays empty.
TEST_F(CopyFixture, MissingOrUnreadableSourceLeavesNothing) {
    EXPECT_THROW(copy_file_safe(paths::to_utf8(dir / "nope.pdf"), dest_s()), fs::filesystem_error);
    fs::create_directories(dir / "adir.pdf");
    EXPECT_THROW(copy_file_safe(paths::to_utf8(dir / "adir.pdf"), dest_s()), fs::filesystem_error);
    if (geteuid() != 0) {
        std::string locked = source("locked.pdf");
        fs::permissions(paths::from_utf8(locked), fs::perms::none);
        EXPECT_THROW(copy_file_safe(locked, dest_s()), fs::filesystem_error);
    }
    EXPECT_TRUE(fs::is_empty(dest()));
}

TEST_F(CopyFixture, FailureHalfwayRemovesThePartialTarget) {
    // A file-size limit below the source's size makes the write fail after
    // the first megabyte, as a full disk would.
    std::string src = source("big.bin", std::string(3 << 20, 'x'));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that passing the size limit makes the write fail with an error instead
    // of ending the test process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(copy_file_safe(src, dest_s()), fs::filesystem_error);
    // The limit and the handler are put back before the check on dest, so a failed expectation
    // cannot leave them in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(fs::is_empty(dest()));
}

// 8 threads each copy their own Draft.pdf 10 times into one folder; the 80 paths must be distinct
// and each file must hold its own thread's content, so no copy overwrote another.
TEST_F(CopyFixture, WritersRacingForOneNameEachGetTheirOwnFile) {
    constexpr int kThreads = 8, kEach = 10;
    std::vector<std::string> sources;
    for (int t = 0; t < kThreads; ++t) sources.push_back(source("t" + std::to_string(t) + "/Draft.pdf", "from " + std::to_string(t)));
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> stored(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) stored[t].push_back(copy_file_safe(sources[t], dest_s()).second);
        });
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (int t = 0; t < kThreads; ++t)
        for (const auto& p : stored[t]) {
            all.insert(p);
            EXPECT_EQ(read_file(paths::from_utf8(p)), "from " + std::to_string(t));
        }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(names_in(dest()).size(), static_cast<size_t>(kThreads * kEach));
}

// The area defaults to 00_Request when none is given.
TEST(AreaPath, JoinsTheArea) {
    EXPECT_EQ(get_area_path("/s/KQ-1"), "/s/KQ-1/00_Request");
    EXPECT_EQ(get_area_path("/s/KQ-1", "90_Log"), "/s/KQ-1/90_Log");
}

// ---- open_folder_in_explorer ----

struct OpenFolder : ::testing::Test {
    TempDir dir;
    // The opener is reset after each test because the installed lambdas capture locals that end
    // with the test body.
    void TearDown() override { set_folder_opener(nullptr); }
};

TEST_F(OpenFolder, GoesThroughTheInstalledOpener) {
    std::vector<std::string> opened;
    set_folder_opener([&](const std::string& p) {
        opened.push_back(p);
        return true;
    });
    open_folder_in_explorer(paths::to_utf8(dir.path()));
    EXPECT_EQ(opened, (std::vector<std::string>{paths::to_utf8(dir.path())}));
}

// A missing folder is refused without calling the opener. A false result and a thrown message both
// become an OpenFolderError whose text is the reason, logged after "–".
TEST_F(OpenFolder, RefusalIsLoggedAndPassedOn) {
    struct C {
        std::string path;
        FolderOpener opener;
        std::string reason;
    };
    const std::string here = paths::to_utf8(dir.path());
    const std::vector<C> cases = {
        {here + "/missing", [](const std::string&) { return true; }, "フォルダが存在しません"},
        {here, [](const std::string&) { return false; }, "OS がフォルダを開けませんでした"},
        {here, [](const std::string&) -> bool { throw std::runtime_error("Access denied"); }, "Access denied"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        set_folder_opener(c.opener);
        try {
            open_folder_in_explorer(c.path);
            ADD_FAILURE() << "no error for " << c.reason;
        } catch (const OpenFolderError& e) {
            EXPECT_EQ(e.what(), c.reason);
        }
        EXPECT_TRUE(log.contains("フォルダを開けませんでした: " + c.path + " – " + c.reason));
    }
}

// With no opener installed, open_folder_in_explorer logs one warning and does not throw.
TEST_F(OpenFolder, WithoutAnOpenerOnlyWarns) {
    LogCapture log;
    set_folder_opener(nullptr);
    EXPECT_NO_THROW(open_folder_in_explorer(paths::to_utf8(dir.path())));
    EXPECT_EQ(log.count("フォルダを開く機能がありません", LogLevel::Warning), 1);
}

}  // namespace
