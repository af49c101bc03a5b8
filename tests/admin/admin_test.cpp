/*
 * Drives the admin command set through admin::run, capturing both output streams, against a
 * temporary site whose authentication tables are migrated first and whose config file each test
 * may rewrite. The fixture's run helper appends the --config path unless a test passes the file
 * itself, as check-config tests do. add_case, record_file and registered_case put request rows,
 * file fingerprints and on-disk folders in place, so doctor and verify have something to inspect.
 * Tests check the exit code (0 for success, 1 for a problem) and exact report lines, and that the
 * reading commands leave the database, the roots and missing paths untouched.
 */
#include "admin/admin_commands.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/access/auth_migration.h"
#include "core/foundation/paths.h"
#include "core/services/snapshot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::TempSite;
using talvern::testing::write_file;

namespace {

// The exit code and the text written to each stream, kept apart so tests can assert on the report
// and on the errors separately.
struct Result {
    int code;
    std::string out;
    std::string err;
};

struct AdminFixture : ::testing::Test {
    TempSite site;
    fs::path config_file;

    // The config is valid plus five company closing days. Quoted and unquoted dates both count,
    // 2026-11-28 falls on a Saturday and 2027-01-04 lies in the next year; the calendar and eta
    // tests rely on all three.
    void SetUp() override {
        run_auth_migration(site.cfg());
        config_file = site.dir() / "talvern_config.yaml";
        write_config(talvern::testing::valid_config_yaml(site.dir().path()) +
                     "extra_holidays: [2026-12-29, 2026-12-30, '2026-12-31', 2027-01-04, 2026-11-28]\n");
    }
    // gtest calls TearDown even after a failed assertion, so clear_config_cache runs once per test
    // whatever its outcome.
    void TearDown() override { clear_config_cache(); }
    void write_config(const std::string& yaml) { write_file(config_file, yaml); }
    // The --config pair goes after the command's own arguments. check-config tests pass
    // with_config false and give the path as the command's argument instead; empty args with
    // with_config false run no command at all.
    Result run(std::vector<std::string> args, bool with_config = true) {
        if (with_config) {
            args.push_back("--config");
            args.push_back(paths::to_utf8(config_file));
        }
        std::ostringstream out, err;
        int code = admin::run(args, out, err);
        return {code, out.str(), err.str()};
    }
    // A request row in RECEIVED status pointing at folder. doctor checks that this folder exists;
    // the backup test passes an empty folder because only the row count matters there.
    void add_case(const std::string& id, const std::string& folder) {
        with_retry(site.cfg(), [&](Connection& c) {
            c.execute("INSERT INTO requests(request_id, status, folder_path) VALUES (?, 'RECEIVED', ?)", id, folder);
        });
    }
    // A file row for a file of "00_Request", fingerprinted as the registration does.
    void record_file(const std::string& id, const fs::path& file) {
        // Uses the file name as both original and stored name, with the SHA-256 of the file's
        // contents at this moment; verify later compares the folder against these fingerprints.
        with_retry(site.cfg(), [&](Connection& c) {
            c.execute("INSERT INTO files(request_id, original_name, stored_name, stored_path, area, sha256) "
                      "VALUES (?, ?, ?, ?, '00_Request', ?)",
                      id, paths::to_utf8(file.filename()), paths::to_utf8(file.filename()), paths::to_utf8(file),
                      compute_sha256(paths::to_utf8(file)));
        });
    }
    // A registered case with a.docx and b.pdf in "00_Request" and its files snapshot.
    fs::path registered_case(const std::string& id, const std::string& folder_name) {
        // Files and snapshot come first and the database rows last, so the snapshot and the
        // recorded fingerprints describe the same two files; the caller gets the folder back to
        // tamper with.
        fs::path folder = site.dir() / "general" / folder_name;
        write_file(folder / "00_Request" / "a.docx", "first");
        write_file(folder / "00_Request" / "b.pdf", "second");
        fs::create_directories(folder / "90_Log");
        write_files_snapshot(paths::to_utf8(folder));
        add_case(id, paths::to_utf8(folder));
        record_file(id, folder / "00_Request" / "a.docx");
        record_file(id, folder / "00_Request" / "b.pdf");
        return folder;
    }
};

// check-config takes the config path as its argument, prints the settings on stdout when they are
// valid, and otherwise puts one problem per line on stderr with exit code 1.
TEST_F(AdminFixture, CheckConfigReportsSettingsOrTheProblemLines) {
    Result ok = run({"check-config", paths::to_utf8(config_file)}, false);
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(ok.out.find("ジャーナルモード: WAL"), std::string::npos);
    EXPECT_NE(ok.out.find("契約類型: 8 件"), std::string::npos);
    EXPECT_NE(ok.out.find("  nda\t秘密保持契約\tチェック項目 2 件"), std::string::npos);
    EXPECT_NE(ok.out.find("データベース: " + site.db_path()), std::string::npos);

    // A config with neither root, an empty user list and no contract types yields these four
    // problems in this fixed order.
    write_config("legal_users: []\ncontract_types: {}\n");
    Result bad = run({"check-config", paths::to_utf8(config_file)}, false);
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err,
              "設定エラー:\n  - storage_root_general が未設定です。\n  - storage_root_legal_only が未設定です。\n"
              "  - legal_users が空です。法務ユーザーを 1 名以上設定してください。\n"
              "  - contract_types が未設定です。8 類型を設定してください。\n");

    // A company closing day the program cannot read (it only logs it) is a problem here.
    std::string yaml = talvern::testing::valid_config_yaml(site.dir().path());
    // Only the slash-written date is reported; the valid 2026-12-30 beside it adds no line, and
    // the OK summary is withheld.
    write_config(yaml + "extra_holidays: ['2026/12/29', 2026-12-30]\n");
    Result holidays = run({"check-config", paths::to_utf8(config_file)}, false);
    EXPECT_EQ(holidays.code, 1);
    EXPECT_EQ(holidays.err, "問題: extra_holidays の「2026/12/29」は日付 (YYYY-MM-DD) として読めないため、休日に数えられません。\n");
    EXPECT_EQ(holidays.out.find("OK:"), std::string::npos);

    // So is a request ID prefix no case folder can be named with.
    for (const char* bad : {"LR/2", "A:B"}) {
        const std::string prefix = bad;
        SCOPED_TRACE(prefix);
        std::string with_prefix = yaml;
        // 22 is the length of "request_id_prefix: KQ\n" (18 for the key with its colon, a space,
        // two letters and the newline), so the whole line is swapped for a quoted prefix
        // containing a slash or a colon.
        with_prefix.replace(with_prefix.find("request_id_prefix: KQ\n"), 22, "request_id_prefix: '" + prefix + "'\n");
        write_config(with_prefix);
        Result id = run({"check-config", paths::to_utf8(config_file)}, false);
        EXPECT_EQ(id.code, 1);
        EXPECT_EQ(id.err, "問題: request_id_prefix の「" + prefix + "」は案件フォルダの名前に使えないため、依頼を登録できません。\n");
    }
    // The plain config passes again, showing the failures came from the prefix alone.
    write_config(yaml);
    EXPECT_EQ(run({"check-config", paths::to_utf8(config_file)}, false).code, 0);
    // No prefix at all numbers cases "-2026-000001", a name a folder may have.
    std::string without = yaml;
    // An empty quoted prefix replaces the same 22-character line; it is accepted because the
    // resulting folder name contains no forbidden character.
    without.replace(without.find("request_id_prefix: KQ\n"), 22, "request_id_prefix: ''\n");
    write_config(without);
    EXPECT_EQ(run({"check-config", paths::to_utf8(config_file)}, false).code, 0);

    // A value that cannot be read as a number fails while loading, before any per-field check;
    // rfind at position 0 tests that stderr starts with the load-failure line.
    write_config("sla_business_days: many\n");
    Result broken = run({"check-config", paths::to_utf8(config_file)}, false);
    EXPECT_EQ(broken.code, 1);
    EXPECT_EQ(broken.err.rfind("設定ファイルの読み込みに失敗しました。\n", 0), 0u);
}

TEST_F(AdminFixture, CalendarListsHolidaysAndExtraDaysButNotPlainWeekends) {
    Result r = run({"calendar", "2026"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Each line is date, name and source separated by tabs. 2026-11-28 is a Saturday yet is listed
    // as an extra day, so extra days appear whatever their weekday.
    for (const char* line : {"2026-01-01\t元日\tnational\n", "2026-05-06\t振替休日\tnational\n",
                             "2026-09-22\t国民の休日\tnational\n", "2026-12-29\t会社休日\textra\n",
                             "2026-12-31\t会社休日\textra\n", "2026-11-28\t会社休日\textra\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(r.out.find("2026-01-03"), std::string::npos);  // a plain Saturday
    EXPECT_EQ(r.out.find("2027-01-04"), std::string::npos);  // another year
    // In date order.
    std::istringstream in(r.out);
    // Every line starts with its ISO date, so comparing whole lines compares dates; the strict
    // less-than also rules out a date listed twice, and the empty starting string sorts below any
    // line.
    std::string line, previous;
    while (std::getline(in, line)) {
        EXPECT_LT(previous, line);
        previous = line;
    }
}

TEST_F(AdminFixture, EtaUsesBusinessDaysAndConfiguredDefault) {
    // Friday 2026-12-25 plus one business day is Monday the 28th. A second day skips the closed
    // 29th to 31st, the 1st, the weekend of the 2nd and 3rd and the closed 4th, and lands on
    // Tuesday 2027-01-05. Monday 2026-12-14 plus the default five is Monday the 21st. Month 13, a
    // non-number and a negative count all exit 1 and print nothing.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
    } cases[] = {
        {{"eta", "2026-12-25", "1"}, 0, "2026-12-28\n"},
        {{"eta", "2026-12-25", "2"}, 0, "2027-01-05\n"},  // 29-31 and 4 Jan closed, 1 Jan holiday
        {{"eta", "2026-12-14"}, 0, "2026-12-21\n"},        // five business days by default
        {{"eta", "2026-13-01"}, 1, ""},
        {{"eta", "2026-12-25", "x"}, 1, ""},
        {{"eta", "2026-12-25", "-3"}, 1, ""},  // no counting back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        Result r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(AdminFixture, DoctorPassesAHealthySiteAndFindsDamage) {
    fs::path folder = site.dir() / "general" / "KQ-2026-000001_case";
    fs::create_directories(folder);
    write_files_snapshot(paths::to_utf8(folder));
    add_case("KQ-2026-000001", paths::to_utf8(folder));
    // A sequence row for 2026 at 1 matches the single case; doctor prints it as "  2026: 1".
    with_retry(site.cfg(), [](Connection& c) { c.execute("INSERT INTO request_sequences(year, last_seq) VALUES (2026, 1)"); });

    Result healthy = run({"doctor"});
    EXPECT_EQ(healthy.code, 0) << healthy.out << healthy.err;
    // Its scratch database is closed before its folder goes: an open file
    // is one Windows never deletes.
    EXPECT_EQ(talvern::testing::open_files_containing("talvern_admin_ref_"), std::vector<std::string>{});
    EXPECT_NE(healthy.out.find("  ok\n"), std::string::npos);
    EXPECT_NE(healthy.out.find("  2026: 1\n"), std::string::npos);
    EXPECT_NE(healthy.out.find("  requests: 1\n"), std::string::npos);

    // Two kinds of damage at once: a case whose folder was never created and a column removed from
    // requests. The healthy case's ID followed by " (" must not appear, so it is in no problem
    // line.
    add_case("KQ-2026-000002", paths::to_utf8(site.dir() / "general" / "gone"));
    with_retry(site.cfg(), [](Connection& c) { c.exec("ALTER TABLE requests DROP COLUMN ringi_background"); });
    Result damaged = run({"doctor"});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.out.find("列がありません: requests.ringi_background"), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.out.find("フォルダがありません: KQ-2026-000002"), std::string::npos);
    EXPECT_EQ(damaged.out.find("KQ-2026-000001 ("), std::string::npos);
}

// What the share holds beside the cases: leftovers of interrupted
// registrations, folders no case points to, staging a crash left, cases
// whose files snapshot was never written.
TEST_F(AdminFixture, DoctorListsWhatNoCasePointsToAndCasesWithoutASnapshot) {
    // One case has its folder and snapshot; the other has a folder with 90_Log but no snapshot.
    const fs::path general = site.dir() / "general", legal = site.dir() / "legal_only";
    const fs::path recorded = general / "KQ-2026-000001_NDA", unrecorded = legal / "KQ-2026-000002_NDA";
    fs::create_directories(recorded / "00_Request");
    write_files_snapshot(paths::to_utf8(recorded));
    fs::create_directories(unrecorded / "90_Log");
    add_case("KQ-2026-000001", paths::to_utf8(recorded));
    add_case("KQ-2026-000002", paths::to_utf8(unrecorded));
    // A set-aside folder with a suffix after the case name, a folder under the legal root for an
    // ID with no row, and two staging folders that differ only in age.
    const fs::path set_aside = general / "KQ-2026-000003_NDA_中断_20260105-100000";
    const fs::path leftover = legal / "KQ-2026-000003_NDA";
    const fs::path stale = general / "_staging" / "20260101-100000_42_0000abcd";
    const fs::path fresh = general / "_staging" / "20260105-100000_43_0000beef";
    for (const auto& d : {set_aside, leftover, stale, fresh}) fs::create_directories(d);
    // Backdates the stale staging folder by 30 hours while the fresh one keeps the current time,
    // so only the older one passes the one-day threshold.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(30));

    Result r = run({"doctor"});
    EXPECT_EQ(r.code, 1);
    const std::vector<std::string> expected = {
        "  ✗ ファイルスナップショットがありません: KQ-2026-000002 (" + paths::to_utf8(unrecorded) + ")\n",
        "  ✗ 中断された登録の残骸（退避済み）: " + paths::to_utf8(set_aside) + "\n",
        "  ✗ どの案件からも参照されていないフォルダ: " + paths::to_utf8(leftover) + "\n",
        "  ✗ 1 日以上前のステージングフォルダ（中断された保存の残り）: " + paths::to_utf8(stale) + "\n",
        "問題: 4 件\n",
    };
    for (const auto& line : expected) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // The fresh staging folder, the referenced case folder and _staging itself must not be
    // reported; the expected total of 4 leaves them out.
    EXPECT_EQ(r.out.find(paths::to_utf8(fresh)), std::string::npos);
    EXPECT_EQ(r.out.find("参照されていないフォルダ: " + paths::to_utf8(recorded)), std::string::npos);
    EXPECT_EQ(r.out.find("参照されていないフォルダ: " + paths::to_utf8(general / "_staging")), std::string::npos);
}

TEST_F(AdminFixture, ALegalOnlyRootInsideTheGeneralOneIsAProblem) {
    std::string yaml = talvern::testing::valid_config_yaml(site.dir().path());
    const std::string legal = paths::to_utf8(site.dir() / "legal_only"), inside = paths::to_utf8(site.dir() / "general" / "legal");
    // Moves the legal-only root under the general root. check-config reports the overlap on stderr
    // and withholds the OK summary; doctor prints the same sentence on stdout as a failed item.
    yaml.replace(yaml.find(legal), legal.size(), inside);
    write_config(yaml);
    const std::string line = "storage_root_legal_only (" + inside + ") が storage_root_general (" +
                             paths::to_utf8(site.dir() / "general") + ") と同じか、その中にあります。";
    Result checked = run({"check-config", paths::to_utf8(config_file)}, false);
    EXPECT_EQ(checked.code, 1);
    EXPECT_NE(checked.err.find("問題: " + line), std::string::npos) << checked.err;
    EXPECT_EQ(checked.out.find("OK:"), std::string::npos);
    Result doctor = run({"doctor"});
    EXPECT_EQ(doctor.code, 1);
    EXPECT_NE(doctor.out.find("  ✗ " + line), std::string::npos) << doctor.out;
}

TEST_F(AdminFixture, ReadingCommandsWriteNothing) {
    // A legal-only root that does not exist yet stays absent: only check-config
    // creates the roots, as the program does at start.
    std::string yaml = talvern::testing::valid_config_yaml(site.dir().path());
    // Points the legal-only root at a folder that does not exist yet.
    const std::string missing_root = paths::to_utf8(site.dir() / "not_yet");
    yaml.replace(yaml.find(paths::to_utf8(site.dir() / "legal_only")), paths::to_utf8(site.dir() / "legal_only").size(),
                 missing_root);
    write_config(yaml);
    // The database's modification time before the reading commands; if it is unchanged afterwards,
    // none of them wrote, including verify of an ID that has no row.
    auto before = fs::last_write_time(site.db_path());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"doctor"}, {"calendar", "2026"}, {"eta", "2026-12-01"}, {"verify", "KQ-2026-000001"}}) {
        SCOPED_TRACE(args[0]);
        run(args);
        EXPECT_FALSE(fs::exists(missing_root));
    }
    EXPECT_EQ(fs::last_write_time(site.db_path()), before);
    // check-config is the one command here that creates the missing root.
    EXPECT_EQ(run({"check-config", paths::to_utf8(config_file)}, false).code, 0);
    EXPECT_TRUE(fs::is_directory(missing_root));
}

// A configuration that names a database that is not there (a share not
// mounted, the wrong file): the reading commands say so and create nothing.
TEST_F(AdminFixture, ReadingCommandsLeaveAMissingDatabaseMissing) {
    std::string yaml = talvern::testing::valid_config_yaml(site.dir().path());
    const std::string general = paths::to_utf8(site.dir() / "general");
    const std::string elsewhere = paths::to_utf8(site.dir() / "not_mounted");
    // Replaces every occurrence of the general root; each search resumes past the inserted text,
    // so a new path containing the old one cannot loop forever. The database then lies under a
    // folder that does not exist, as the expected not-found error shows.
    for (size_t at = yaml.find(general); at != std::string::npos; at = yaml.find(general, at + elsewhere.size()))
        yaml.replace(at, general.size(), elsewhere);
    write_config(yaml);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"doctor"}, {"verify", "KQ-2026-000001"}}) {
        SCOPED_TRACE(args[0]);
        Result r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("データベースが見つかりません: "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(elsewhere));
    }
}

TEST_F(AdminFixture, BackupIsConsistentWhileAnotherConnectionWrites) {
    add_case("KQ-2026-000001", "");
    Connection writer = get_connection(site.cfg());
    // BEGIN IMMEDIATE takes the write lock, and the insert stays uncommitted while backup runs;
    // COMMIT comes only after the command has returned.
    writer.exec("BEGIN IMMEDIATE");
    writer.execute("INSERT INTO requests(request_id) VALUES ('KQ-2026-000002')");
    fs::path dest = site.dir() / "backup" / "copy.db";
    Result r = run({"backup", paths::to_utf8(dest)});
    writer.exec("COMMIT");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("整合性検査: ok"), std::string::npos);
    Connection copy = Connection::open_plain(paths::to_utf8(dest));
    EXPECT_EQ(*copy.query_int("SELECT COUNT(*) FROM requests"), 1);  // the uncommitted row is not in it

    Result again = run({"backup", paths::to_utf8(dest)});
    EXPECT_EQ(again.code, 1);  // never overwrites
}

TEST_F(AdminFixture, BackupRefusesADestinationThatIsALink) {
    const fs::path target = site.dir() / "elsewhere" / "victim.db";
    fs::create_directories(target.parent_path());
    const fs::path dangling = site.dir() / "dangling.db", to_file = site.dir() / "to_file.db";
    // One link points at a file that does not exist yet, the other at an existing file. Backup
    // must refuse both, without creating the target or changing the file behind the link.
    fs::create_symlink(target, dangling);
    talvern::testing::write_file(site.dir() / "existing.txt", "keep");
    fs::create_symlink(site.dir() / "existing.txt", to_file);
    for (const auto& link : {dangling, to_file}) {
        SCOPED_TRACE(paths::to_utf8(link));
        Result r = run({"backup", paths::to_utf8(link)});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "バックアップ先がシンボリックリンクです。作成しません: " + paths::to_utf8(link) + "\n");
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(talvern::testing::read_file(site.dir() / "existing.txt"), "keep");
}

TEST_F(AdminFixture, VerifyReportsFilesChangedByHand) {
    fs::path folder = registered_case("KQ-2026-000001", "case1");

    Result clean = run({"verify", "KQ-2026-000001"});
    EXPECT_EQ(clean.code, 0) << clean.err;
    EXPECT_NE(clean.out.find("変更はありません。"), std::string::npos);

    // An edited file and a new file are both reported, each by name with its kind of change; an ID
    // with no case row also exits 1.
    write_file(folder / "00_Request" / "a.docx", "edited");
    write_file(folder / "00_Request" / "c.txt", "new");
    Result changed = run({"verify", "KQ-2026-000001"});
    EXPECT_EQ(changed.code, 1);
    EXPECT_NE(changed.out.find("追加: c.txt"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("変更: a.docx"), std::string::npos);

    EXPECT_EQ(run({"verify", "KQ-2099-999999"}).code, 1);
}

// The snapshot sits on the same writable share as the files: a change made
// together with a rewritten snapshot still shows against the database's
// fingerprints, and so does a snapshot entry that disagrees with them.
TEST_F(AdminFixture, VerifyComparesWithTheDatabaseWhenTheSnapshotWasRewritten) {
    // Each case names itself for the trace, changes the registered folder, and gives the exact
    // change line verify must print.
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> tamper;
        const char* report;
    };
    // The first three change a file and then rewrite the snapshot to match the folder. The fourth
    // leaves the files alone and writes a snapshot whose a.docx entry differs from the recorded
    // fingerprint, while b.pdf keeps its real one.
    const Case cases[] = {
        {"file edited, snapshot rewritten",
         [](const fs::path& f) {
             write_file(f / "00_Request" / "a.docx", "edited");
             write_files_snapshot(paths::to_utf8(f));
         },
         "変更: a.docx\n"},
        {"file added, snapshot rewritten",
         [](const fs::path& f) {
             write_file(f / "00_Request" / "c.exe", "new");
             write_files_snapshot(paths::to_utf8(f));
         },
         "追加: c.exe\n"},
        {"file removed, snapshot rewritten",
         [](const fs::path& f) {
             fs::remove(f / "00_Request" / "b.pdf");
             write_files_snapshot(paths::to_utf8(f));
         },
         "削除: b.pdf\n"},
        {"only the snapshot entry rewritten",
         [](const fs::path& f) {
             write_file(f / "90_Log" / "request_files_snapshot.json",
                        "{\"files\": {\"a.docx\": \"" + std::string(64, '0') + "\", \"b.pdf\": \"" +
                            compute_sha256(paths::to_utf8(f / "00_Request" / "b.pdf")) + "\"}}");
         },
         "変更: a.docx\n"},
    };
    // Each case registers its own ID and folder, KQ-2026-000001 with case1 up to KQ-2026-000004
    // with case4, so one tampering cannot show in another report. The first verify proves the
    // clean start; the whole report is then compared: ID, folder, and exactly one change line.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "KQ-2026-00000" + std::to_string(++n);
        fs::path folder = registered_case(id, "case" + std::to_string(n));
        ASSERT_EQ(run({"verify", id}).code, 0);
        c.tamper(folder);
        Result r = run({"verify", id});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, id + " (" + paths::to_utf8(folder) + ")\n" + c.report);
    }
}

// No arguments, an unknown command and calendar without its year all exit 1. --help after a
// command exits 0 and prints that command's usage, with no config given.
TEST_F(AdminFixture, UsageAndUnknownCommands) {
    EXPECT_EQ(run({}, false).code, 1);
    Result help = run({"doctor", "--help"}, false);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("使い方: talvern-admin doctor"), std::string::npos);
    EXPECT_EQ(run({"frobnicate"}, false).code, 1);
    EXPECT_EQ(run({"calendar"}).code, 1);
}

}  // namespace
