/*
 * Exercises register_request, which turns one intake request into database rows, a case folder
 * with staged attachments, and "90_Log" records written after the commit. The fixture fixes the
 * clock at 2026-01-05 10:00, which settles the KQ-2026 IDs and the "_中断_" timestamp suffix. It
 * also runs the auth migration and replaces the nda and DPA checklists, so item counts and keys
 * are known. Most tests then count rows in tables and list case folders under the storage roots to
 * prove that nothing was left behind, or that everything stayed, after injected failures, forked
 * writers, leftover folders, rows pointing at folders and paths that are too long. The last two
 * tests cover the sensitivity suggestion.
 */
#include "core/services/request_intake_service.h"

#include "core/access/auth.h"
#include "core/access/auth_migration.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/foundation/db.h"
#include "core/foundation/durable.h"
#include "core/services/file_staging.h"
#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/foundation/paths.h"
#include "core/cases/repository.h"
#include "core/services/sensitivity.h"
#include "core/services/snapshot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::read_file;
using talvern::testing::TempSite;
using talvern::testing::write_file;

namespace {

// The digest expected for the three-byte content "abc" that several attachments below are written
// with.
const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Builds a checklist definition. Items are required unless stated otherwise, and have no help text
// by default.
ChecklistItemDef def(const std::string& key, const std::string& label, bool required = true, const std::string& help = {}) {
    return ChecklistItemDef{key, label, required, help};
}

struct IntakeFixture : ::testing::Test {
    TempSite site;
    // A reference into the site's config: changes here are what register_request sees, and a test
    // that changes a limit restores it itself.
    AppConfig& cfg = site.mutable_cfg();
    // Counts the users created, so each session gets a login id that is unique within the test.
    int users_ = 0;

    void SetUp() override {
        // Fixing the clock makes the issued IDs use 2026 and makes set-aside folders end in
        // "_中断_20260105-100000".
        clock::set_fixed(*DateTime::parse("2026-01-05 10:00:00"));
        clear_current_session();
        // The auth tables must exist before a permission check can record a denial in
        // auth_audit_logs.
        run_auth_migration(cfg);
        // nda: three items, the last without a key of its own in the file.
        auto nda = std::find_if(cfg.contract_types.begin(), cfg.contract_types.end(),
                                [](const ContractTypeDef& t) { return t.code == "nda"; });
        ASSERT_NE(nda, cfg.contract_types.end());
        // With three nda items plus two DPA items, a request with a DPA yields five request_items
        // rows and one without yields three. "item_2" uses its key as its label.
        nda->items = {def("draft", "契約書ドラフト", true, "最新版"), def("purpose", "開示目的", false),
                      def("item_2", "item_2")};
        cfg.dpa_items = {def("dpa_scope", "委託する個人データの範囲"), def("dpa_item_1", "", false)};
    }
    // Resets the global test hooks (the fixed clock, the session and the injected commit
    // failures), so one test's failure injection cannot reach the next.
    void TearDown() override {
        clock::clear_fixed();
        clear_current_session();
        db_testing::report_next_commit_failed(false);
        db_testing::fail_connections_after_reported_commit(0);
    }

    // Writes the source file under the site's "upload" directory and returns its path in UTF-8,
    // which is the form register_request takes.
    std::string attachment(const std::string& rel, const std::string& text) {
        fs::path p = site.dir() / "upload" / paths::from_utf8(rel);
        write_file(p, text);
        return paths::to_utf8(p);
    }
    // The baseline request: nda with a DPA, a counterparty, a deadline and checklist inputs. Tests
    // change single fields of it.
    IntakeRequest nda_request() {
        IntakeRequest r;
        r.type_key = "nda";
        r.type_label = "秘密保持契約";
        r.title = "NDA 締結";
        r.counterparty = "ABC商事株式会社";
        r.dept = "営業部";
        r.note = "急ぎ";
        r.external_deadline = Date{2026, 1, 31};
        r.has_dpa = true;
        r.checklist_inputs = {{"draft", true}, {"purpose", false}, {"dpa_scope", true}};
        return r;
    }
    // Opens a read-only connection per call and gives -1 when the query returns no value.
    std::int64_t count(const std::string& table) {
        return readonly(cfg, [&](Connection& c) { return c.query_int("SELECT COUNT(*) FROM " + table).value_or(-1); });
    }
    // Recursive listing of paths relative to root, in the order the directory iterator yields
    // them.
    std::vector<std::string> entries(const std::string& root) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(paths::from_utf8(root)))
            out.push_back(paths::to_utf8(fs::relative(e.path(), paths::from_utf8(root))));
        return out;
    }
    // Case folders under a root (the database file lives in the general root too).
    std::vector<std::string> case_folders(const std::string& root) {
        std::vector<std::string> out;
        // "_staging" belongs to the root, not to a case.
        for (const auto& e : fs::directory_iterator(paths::from_utf8(root)))
            if (e.is_directory() && e.path().filename() != STAGING_DIR_NAME)
                out.push_back(paths::to_utf8(e.path().filename()));
        return out;
    }
    // Inserts a real user row, so the session's user_id can be stored as requester_user_id. roles
    // must not be empty, because its first entry becomes the primary role.
    UserSession session_with(std::vector<std::string> roles, std::vector<std::int64_t> depts = {}) {
        User u;
        u.login_id = "user" + std::to_string(++users_);
        u.display_name = u.login_id;
        UserSession s;
        s.user_id = with_retry(cfg, [&](Connection& c) { return UserRepo::insert(c, u); });
        s.login_id = u.login_id;
        s.role_codes = roles;
        s.primary_role = roles.front();
        s.department_ids = depts;
        return s;
    }
};

TEST_F(IntakeFixture, RegistersEverythingInOneGoAndWritesTheLogFilesAfter) {
    IntakeRequest req = nda_request();
    // Two names that differ only in case, plus an empty file. The expected stored names show the
    // extension lowercased and the second copy suffixed "_1".
    req.attached_files = {attachment("a/Draft.PDF", "abc"), attachment("b/Draft.pdf", "second"),
                          attachment("見積.xlsx", "")};
    LogCapture log;
    IntakeResult res = register_request(req, cfg, "taro");

    EXPECT_EQ(res.request_id, "KQ-2026-000001");
    // The folder name is the ID, the type label and the counterparty joined by "_", under the
    // general root because the request is not sensitive.
    EXPECT_EQ(res.folder_path, cfg.storage_root_general + "/KQ-2026-000001_秘密保持契約_ABC商事株式会社");
    ASSERT_EQ(res.stored_files.size(), 3u);
    EXPECT_EQ(res.stored_files[0].original_name, "Draft.PDF");
    EXPECT_EQ(res.stored_files[0].stored_name, "Draft.pdf");
    EXPECT_EQ(res.stored_files[1].stored_name, "Draft_1.pdf");
    EXPECT_EQ(res.stored_files[0].sha256, kAbc);
    EXPECT_EQ(res.stored_files[0].file_size, 3);
    EXPECT_EQ(res.stored_files[1].file_size, 6);
    EXPECT_EQ(res.stored_files[2].stored_path, res.folder_path + "/00_Request/見積.xlsx");
    EXPECT_EQ(res.stored_files[2].uploaded_by, "taro");
    // The result keeps the records as they were prepared. The rows get versions 1 to 3 in
    // insertion order, as checked further down.
    EXPECT_EQ(res.stored_files[0].version, 0);  // as prepared, before insertion
    EXPECT_EQ(res.warning, "");

    auto row = RequestRepo::get_by_request_id(cfg, res.request_id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, Status::RECEIVED);
    EXPECT_EQ(row->eta_mode, "fixed");
    // From Monday 2026-01-05, the business days are 6, 7, 8 and 9 (four). The weekend follows, and
    // 12 January is 成人の日, so the fifth business day is 13 January.
    EXPECT_EQ(row->eta_date, (Date{2026, 1, 13}));  // five business days, 成人の日 skipped
    EXPECT_EQ(row->external_deadline, (Date{2026, 1, 31}));
    EXPECT_EQ(row->requester_name, "taro");
    EXPECT_EQ(row->requester_dept, "営業部");
    EXPECT_EQ(row->contract_type, "nda");
    EXPECT_TRUE(row->has_dpa);
    EXPECT_FALSE(row->is_sensitive);
    EXPECT_EQ(row->folder_path, res.folder_path);

    auto items = RequestItemRepo::list_by_request(cfg, res.request_id);
    // Three nda items plus two DPA items, in the sort order given by the definitions.
    ASSERT_EQ(items.size(), 5u);
    const std::vector<std::tuple<std::string, int, bool, bool>> expected_items = {
        {"draft", 0, true, true}, {"purpose", 1, false, false}, {"item_2", 2, true, false},
        {"dpa_scope", 3, true, false}, {"dpa_item_1", 4, false, false}};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].item_key, std::get<0>(expected_items[i]));
        EXPECT_EQ(items[i].sort_order, std::get<1>(expected_items[i]));
        EXPECT_EQ(items[i].is_required, std::get<2>(expected_items[i]));
        EXPECT_EQ(items[i].is_submitted, std::get<3>(expected_items[i])) << items[i].item_key;
    }

    auto files = FileRepo::list_by_request(cfg, res.request_id);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].version, 1);
    EXPECT_EQ(files[1].version, 2);
    EXPECT_EQ(files[1].stored_name, "Draft_1.pdf");
    EXPECT_EQ(files[2].version, 3);

    auto history = StatusRepo::list_by_request(cfg, res.request_id);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].old_status.has_value());
    EXPECT_EQ(history[0].comment, "新規依頼作成");
    EXPECT_EQ(history[0].changed_by, "taro");
    readonly(cfg, [&](Connection& c) {
        Statement st = c.prepare("SELECT action, actor, detail FROM audit_log WHERE request_id = ?");
        st.bind_all(res.request_id);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.get_text(0), "CREATE");
        EXPECT_EQ(st.get_text(1), "taro");
        EXPECT_EQ(st.get_text(2), "type=nda, sensitive=False, dpa=True");
        EXPECT_FALSE(st.step());
    });

    // After the commit: meta, files snapshot, checklist, each matching the case.
    fs::path log_dir = paths::from_utf8(res.folder_path) / "90_Log";
    EXPECT_NE(read_file(log_dir / "meta_snapshot.json").find("\"request_id\": \"KQ-2026-000001\""), std::string::npos);
    auto stored = load_snapshot(paths::to_utf8(log_dir));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 3u);
    EXPECT_EQ(stored->at("Draft.pdf"), kAbc);
    const std::string checklist = read_file(log_dir / paths::from_utf8("提出物チェックリスト.txt"));
    EXPECT_NE(checklist.find("  ☑ 【必須】 契約書ドラフト\n      ヒント: 最新版\n  ☐ 【任意】 開示目的\n"), std::string::npos);
    EXPECT_NE(checklist.find("  ☐ 【必須】 委託する個人データの範囲\n"), std::string::npos);
    // The folder as written matches the snapshot just stored, so an integrity check right after
    // registration reports nothing.
    EXPECT_FALSE(check_integrity(res.folder_path)->has_changes());

    auto msgs = log.messages();
    // The index of the first log message starting with m, or msgs.size() when none does. This is
    // why the last check proves the completion message was logged at all.
    auto at = [&](const std::string& m) {
        return std::find_if(msgs.begin(), msgs.end(), [&](const std::string& s) { return s.rfind(m, 0) == 0; }) - msgs.begin();
    };
    // The log records are written in a fixed order, and the completion message comes only after
    // all three.
    EXPECT_LT(at("meta_snapshot 書き出し"), at("files_snapshot 書き出し"));
    EXPECT_LT(at("files_snapshot 書き出し"), at("チェックリスト.txt 書き出し"));
    EXPECT_LT(at("チェックリスト.txt 書き出し"), at("受付登録完了: KQ-2026-000001"));
    EXPECT_LT(at("受付登録完了"), static_cast<long>(msgs.size()));
}

// A crash of the machine right after the commit must not leave a case whose
// files are empty or missing: every copy's bytes, and every folder entry the
// registration made, are on disk before the case row commits.
TEST_F(IntakeFixture, FilesAndFolderEntriesAreOnDiskBeforeTheRowsCommit) {
    // One record per durable sync: its kind, its path and how many requests rows were committed at
    // that moment.
    struct Sync {
        std::string kind, path;
        std::int64_t cases_committed;
    };
    std::vector<Sync> syncs;
    durable::testing::set_observer([&](const char* kind, const std::string& path) {
        // count opens its own read, so it sees only rows that have already been committed.
        syncs.push_back({kind, path, count("requests")});
    });
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("one.pdf", "1"), attachment("two.pdf", "22")};
    IntakeResult res;
    // The observer captures local state by reference, so it is removed on every path before this
    // scope ends.
    try {
        res = register_request(req, cfg, "taro");
    } catch (...) {
        durable::testing::set_observer(nullptr);
        throw;
    }
    durable::testing::set_observer(nullptr);

    const fs::path root = paths::from_utf8(cfg.storage_root_general), staging = root / "_staging";
    std::vector<std::string> files, dirs;
    for (const auto& s : syncs) {
        SCOPED_TRACE(s.kind + " " + s.path);
        // Every sync must happen while no case row is committed yet.
        EXPECT_EQ(s.cases_committed, 0) << "synced after the commit";
        // The copies are synced before any folder entry that points to them.
        if (s.kind == "file") {
            // A file sync after any directory sync breaks the required order, in which the copies
            // come before the entries that name them.
            EXPECT_TRUE(dirs.empty());
            files.push_back(s.path);
        } else {
            dirs.push_back(s.path);
        }
    }
    ASSERT_EQ(files.size(), 2u);
    // Copies are synced inside a per-registration directory under "_staging", so a file's
    // grandparent is the staging root.
    for (const auto& f : files) EXPECT_EQ(paths::from_utf8(f).parent_path().parent_path(), staging) << f;
    // The general root (new case folder entry), the case folder (its "00_Request" entry) and
    // "00_Request" (the moved copies).
    const std::set<std::string> expected_dirs = {paths::to_utf8(root), res.folder_path,
                                                 res.folder_path + "/00_Request"};
    EXPECT_EQ(std::set<std::string>(dirs.begin(), dirs.end()), expected_dirs);
    // Set equality hides duplicates, so the sizes are compared as well.
    EXPECT_EQ(dirs.size(), expected_dirs.size()) << "a folder synced twice";
    EXPECT_EQ(count("requests"), 1);
}

TEST_F(IntakeFixture, WithoutAttachmentsAndSensitive) {
    IntakeRequest req = nda_request();
    req.has_dpa = false;
    req.is_sensitive = true;
    req.counterparty = "";
    IntakeResult res = register_request(req, cfg, "taro");
    // A sensitive request goes under the legal-only root, and an empty counterparty drops the
    // trailing "_" part of the folder name.
    EXPECT_EQ(res.folder_path, cfg.storage_root_legal_only + "/KQ-2026-000001_秘密保持契約");
    EXPECT_TRUE(res.stored_files.empty());
    EXPECT_EQ(count("files"), 0);
    EXPECT_EQ(count("request_items"), 3);
    auto stored = load_snapshot(get_area_path(res.folder_path, "90_Log"));
    ASSERT_TRUE(stored.has_value());
    // The files snapshot is still written when there are no attachments, and it is empty.
    EXPECT_TRUE(stored->empty());
    EXPECT_TRUE(fs::exists(paths::from_utf8(get_area_path(res.folder_path, "90_Log")) / paths::from_utf8("提出物チェックリスト.txt")));
    EXPECT_TRUE(case_folders(cfg.storage_root_general).empty());
}

TEST_F(IntakeFixture, SessionDecidesOwnershipAndPermission) {
    set_current_session(session_with({RoleCode::LEGAL, RoleCode::REQUESTER}, {3, 4}));
    IntakeResult res = register_request(nda_request(), cfg, "taro");
    readonly(cfg, [&](Connection& c) {
        EXPECT_EQ(c.query_int("SELECT requester_user_id FROM requests WHERE request_id = ?", res.request_id),
                  get_current_session()->user_id);
        // The owner department is the first of the session's departments, 3 here.
        EXPECT_EQ(c.query_int("SELECT owner_department_id FROM requests WHERE request_id = ?", res.request_id), 3);
    });

    set_current_session(session_with({RoleCode::REQUESTER}));
    res = register_request(nda_request(), cfg, "taro");
    readonly(cfg, [&](Connection& c) {
        EXPECT_EQ(c.query_int("SELECT requester_user_id FROM requests WHERE request_id = ?", res.request_id),
                  get_current_session()->user_id);
        // A session without departments leaves owner_department_id NULL, so query_int gives no
        // value.
        EXPECT_FALSE(c.query_int("SELECT owner_department_id FROM requests WHERE request_id = ?", res.request_id));
    });
}

TEST_F(IntakeFixture, LegalOnlyUserIsRefusedAndNothingIsCreated) {
    set_current_session(session_with({RoleCode::LEGAL}));
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("a.pdf", "abc")};
    try {
        register_request(req, cfg, "houmu");
        FAIL() << "no error";
    } catch (const PermissionDenied& e) {
        // The message names the role that would have been required.
        EXPECT_STREQ(e.what(), "権限がありません。必要なロール: 営業担当");
    }
    EXPECT_TRUE(case_folders(cfg.storage_root_general).empty());
    EXPECT_EQ(count("requests"), 0);
    // No row in request_sequences shows that the refusal came before any ID was taken.
    EXPECT_EQ(count("request_sequences"), 0);
    readonly(cfg, [&](Connection& c) {
        // The denial is recorded exactly once in the auth audit log.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = 'unauthorized_access_denied'"), 1);
    });
}

// Each failure before or inside the transaction: the caller gets the error
// that names the cause, no row, no request ID used up, and the share holds
// nothing this registration made (no staged copy either).
TEST_F(IntakeFixture, FailureInsideTheTransactionLeavesNoTrace) {
    struct C {
        const char* what;
        std::function<void(IntakeRequest&)> arrange;
        std::string message;  // what the user is told (the error's text contains it)
    };
    // A 1 MB limit makes the 1048577-byte attachment below exactly one byte too large.
    cfg.max_file_size_mb = 1;
    // A path that is never created, so copying it fails partway through the attachment list.
    const std::string gone = paths::to_utf8(site.dir() / "gone.pdf");
    const std::vector<C> cases = {
        {"vanished attachment",
         [&](IntakeRequest& r) { r.attached_files = {attachment("ok.pdf", "abc"), gone}; },
         "コピー元のファイルがありません"},
        {"database error after the copies",
         [&](IntakeRequest& r) {
             r.attached_files = {attachment("ok.pdf", "abc")};
             with_retry(cfg, [](Connection& c) {
                 // The audit insert runs inside the transaction, so this trigger fails the
                 // registration after the copies are already staged.
                 c.exec("CREATE TRIGGER fail_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'disk I/O'); END");
             });
         },
         "disk I/O"},
        {"path too long",
         [&](IntakeRequest& r) {
             r.attached_files = {attachment("ok.pdf", "abc")};
             // A limit only 20 characters past the root is too short for any case folder name.
             cfg.path_max_length = static_cast<int>(char_length(cfg.storage_root_general)) + 20;
         },
         "パスが長すぎます ("},
        {"extension not accepted",
         [&](IntakeRequest& r) { r.attached_files = {attachment("ok.pdf", "abc"), attachment("run.exe", "MZ")}; },
         "許可されていないファイル形式です: .exe"},
        {"file too large",
         [&](IntakeRequest& r) { r.attached_files = {attachment("big.pdf", std::string(1048577, 'x'))}; },
         "ファイルサイズが上限 (1MB) を超えています: big.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeRequest req = nda_request();
        // Saved per case because the path case lowers the limit, and the cases that follow must
        // not inherit it.
        const int saved_max = cfg.path_max_length;
        c.arrange(req);
        try {
            register_request(req, cfg, "taro");
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(case_folders(cfg.storage_root_general).empty());
        EXPECT_EQ(count("requests"), 0);
        EXPECT_EQ(count("files"), 0);
        // No audit_log row either, which would be the first row written by a transaction that
        // reached it.
        EXPECT_EQ(count("audit_log"), 0);
        cfg.path_max_length = saved_max;
        // Dropped after each case, so the next case fails for its own reason only.
        with_retry(cfg, [](Connection& conn) { conn.exec("DROP TRIGGER IF EXISTS fail_audit"); });
    }
    // The number was never used up.
    EXPECT_EQ(register_request(nda_request(), cfg, "taro").request_id, "KQ-2026-000001");
}

// A commit on a share can report an error once it is on disk. The rows then
// point to the case folder and its files, which must stay; the registration
// goes on as done (its "90_Log" records written) and warns the user, so that
// the case is not registered twice.
TEST_F(IntakeFixture, ACommitReportedFailedAfterReachingTheDiskKeepsEverything) {
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("ok.pdf", "abc")};
    // The next commit reaches the disk but reports an error, the case this test is about.
    db_testing::report_next_commit_failed();
    IntakeResult res = register_request(req, cfg, "taro");
    EXPECT_EQ(res.request_id, "KQ-2026-000001");
    // The warning starts with SAVED_DESPITE_ERROR and carries the underlying error text.
    EXPECT_EQ(res.warning.rfind(SAVED_DESPITE_ERROR, 0), 0u) << res.warning;
    EXPECT_NE(res.warning.find("disk I/O error"), std::string::npos) << res.warning;
    auto stored = FileRepo::list_by_request(cfg, "KQ-2026-000001");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(read_file(paths::from_utf8(stored[0].stored_path)), "abc");
    EXPECT_EQ(case_folders(cfg.storage_root_general).size(), 1u);
    EXPECT_TRUE(fs::exists(paths::from_utf8(res.folder_path) / "90_Log" / "request_files_snapshot.json"));
    // A failure that is one (the commit rolled back) still leaves nothing.
    with_retry(cfg, [](Connection& c) {
        c.exec("CREATE TRIGGER fail_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'disk I/O'); END");
    });
    // A real rollback must remove only this attempt's folder, so the first case's folder and row
    // remain, one of each.
    EXPECT_THROW(register_request(req, cfg, "taro"), DbError);
    EXPECT_EQ(case_folders(cfg.storage_root_general).size(), 1u);
    EXPECT_EQ(count("requests"), 1);
}

// The commit reported an error and the database then cannot be read to
// tell whether it reached the disk: nobody knows whether the case exists, so
// the user is told to look before registering again, and what was placed on
// the share stays (a case may point to it).
TEST_F(IntakeFixture, ACommitWhoseOutcomeCannotBeReadIsReportedAsUnknown) {
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("ok.pdf", "abc")};
    db_testing::report_next_commit_failed();
    // After the reported failure, the database also cannot be read to verify the outcome, so
    // SaveOutcomeUnknown is expected.
    db_testing::fail_connections_after_reported_commit(1);
    try {
        register_request(req, cfg, "taro");
        ADD_FAILURE() << "reported as registered";
    } catch (const SaveOutcomeUnknown& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("保存されたかどうかを確かめられませんでした"), std::string::npos) << text;
        EXPECT_NE(text.find("disk I/O error"), std::string::npos) << text;
    }
    // It did reach the disk here: the case, its folder and its file are whole.
    EXPECT_EQ(count("requests"), 1);
    const auto stored = FileRepo::list_by_request(cfg, "KQ-2026-000001");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(read_file(paths::from_utf8(stored[0].stored_path)), "abc");
}

// An old case whose folder was removed by hand still points to the folder
// this registration creates: a registration whose commit fails is no stored
// registration because of that row, and takes its folder away again.
TEST_F(IntakeFixture, AnOldRowPointingToTheNewFolderDoesNotMakeAFailedCommitLookStored) {
    const std::string folder = cfg.storage_root_general + "/KQ-2026-000001_秘密保持契約_ABC商事株式会社";
    with_retry(cfg, [&](Connection& c) {
        // A completed old case whose folder_path equals the folder the new registration will
        // create.
        c.execute("INSERT INTO requests(request_id, status, folder_path) VALUES ('OLD-1', 'COMPLETED', ?)", folder);
    });
    // Every commit that writes an audit row now fails, so the new registration cannot commit.
    talvern::testing::fail_commits_that_write_audit(cfg);
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("ok.pdf", "abc")};
    EXPECT_THROW(register_request(req, cfg, "taro"), DbError);
    // The row found by folder path is not mistaken for this registration's own, so the folder it
    // made is removed.
    EXPECT_TRUE(case_folders(cfg.storage_root_general).empty());
    EXPECT_EQ(count("requests"), 1);
    EXPECT_EQ(count("files"), 0);
}

TEST_F(IntakeFixture, RollbackLeavesAFolderItDidNotCreate) {
    const std::string folder = cfg.storage_root_general + "/KQ-2026-000001_秘密保持契約_ABC商事株式会社";
    write_file(paths::from_utf8(folder) / "00_Request" / "left_by_hand.pdf", "x");
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("ok.pdf", "abc"), paths::to_utf8(site.dir() / "gone.pdf")};
    // The filesystem error from the missing source reaches the caller unwrapped.
    EXPECT_THROW(register_request(req, cfg, "taro"), fs::filesystem_error);
    // The folder that existed beforehand keeps exactly its hand-placed file, with nothing added
    // and nothing removed.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"00_Request", "00_Request/left_by_hand.pdf"}));
}

TEST_F(IntakeFixture, FourProcessesGetConsecutiveDistinctIds) {
    constexpr int kProcs = 4, kEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcs; ++p) {
        // Each child registers kEach cases against the same database and share, with titles
        // telling the processes apart.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                for (int i = 0; i < kEach; ++i) {
                    IntakeRequest req = nda_request();
                    req.title = "proc " + std::to_string(p) + " #" + std::to_string(i);
                    register_request(req, cfg, "user" + std::to_string(p));
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child %d: %s\n", p, e.what());
                rc = 1;
            }
            // _exit skips the test framework's teardown in the child, and its status tells the
            // parent whether every registration succeeded.
            _exit(rc);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> ids;
    readonly(cfg, [&](Connection& c) {
        Statement st = c.prepare("SELECT request_id FROM requests");
        while (st.step()) ids.insert(st.get_text(0));
    });
    // 4 x 25 = 100 distinct IDs. Because of the zero padding, the set's string order is numeric
    // order, so they must run from 1 to 100 with no gap.
    ASSERT_EQ(ids.size(), static_cast<size_t>(kProcs * kEach));
    int n = 1;
    for (const auto& id : ids) EXPECT_EQ(id, SequenceRepo::format_id("KQ", 2026, n++));
    EXPECT_EQ(count("status_history"), kProcs * kEach);
    // Each request carries a DPA, so it has five checklist rows.
    EXPECT_EQ(count("request_items"), kProcs * kEach * 5);
    EXPECT_EQ(case_folders(cfg.storage_root_general).size(), static_cast<size_t>(kProcs * kEach));
}

// The attachment is copied before the write lock is taken: while one process
// is in the middle of copying, a second one registers a case of its own. With
// the lock held during the copy the second would wait out its only attempt
// and fail.
TEST_F(IntakeFixture, AnotherWriterGetsThroughWhileAnAttachmentIsCopied) {
    // An 8 MiB attachment (8 << 20 = 8388608 bytes), large enough that the copy reports progress
    // while it is running.
    const std::string big = attachment("big.pdf", std::string(8 << 20, 'x'));
    int copying[2], go_on[2];
    ASSERT_EQ(pipe(copying), 0);
    ASSERT_EQ(pipe(go_on), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(copying[0]);
        close(go_on[1]);
        int rc = 0;
        try {
            IntakeRequest req = nda_request();
            req.attached_files = {big};
            bool told = false;
            // On the first progress call, the child signals "copying" and then blocks until the
            // parent writes to go_on, holding the copy open for as long as the parent needs.
            req.copy_progress = [&](std::int64_t, std::int64_t) {
                if (told) return;
                told = true;
                char c = 'c';
                if (write(copying[1], &c, 1) != 1 || read(go_on[0], &c, 1) != 1) throw std::runtime_error("pipe");
            };
            if (register_request(req, cfg, "child").stored_files.size() != 1) rc = 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            rc = 1;
        }
        _exit(rc);
    }
    close(copying[1]);
    close(go_on[0]);
    char c = 0;
    ASSERT_EQ(read(copying[0], &c, 1), 1);  // the child is copying now

    const int saved_timeout = db_testing::busy_timeout_ms();
    // A 300 ms busy timeout and a single attempt: if the child held the write lock during its
    // copy, the parent's registration would fail.
    db_testing::set_busy_timeout_ms(300);
    cfg.retry_max_attempts = 1;
    std::string id, error;
    try {
        id = register_request(nda_request(), cfg, "parent").request_id;
    } catch (const std::exception& e) {
        error = e.what();
    }
    db_testing::set_busy_timeout_ms(saved_timeout);
    // Releases the child only after the parent's registration has finished or failed.
    ASSERT_EQ(write(go_on[1], "g", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(error, "");
    // The parent finished first, so it gets 000001 and the child, which commits later, gets
    // 000002.
    EXPECT_EQ(id, "KQ-2026-000001");
    auto child_files = FileRepo::list_by_request(cfg, "KQ-2026-000002");
    ASSERT_EQ(child_files.size(), 1u);
    EXPECT_EQ(child_files[0].file_size, 8 << 20);
    // The stored hash equals one recomputed from the stored file, so the paused copy completed
    // whole.
    EXPECT_EQ(child_files[0].sha256, compute_sha256(child_files[0].stored_path));
}

// A registration killed half-way left its folder while the database rolled
// back; the next registration is issued the same ID.
TEST_F(IntakeFixture, LeftoverOfAnInterruptedRegistrationIsSetAsideNeverAdopted) {
    const std::string general = cfg.storage_root_general, legal = cfg.storage_root_legal_only;
    // The folder name this registration will choose, already present with no row pointing to it,
    // as an interrupted attempt would leave it.
    const std::string same = general + "/KQ-2026-000001_秘密保持契約_ABC商事株式会社";
    write_file(paths::from_utf8(same) / "00_Request" / "half.pdf", "half-written");
    write_file(paths::from_utf8(same) / "90_Log" / "request_files_snapshot.json", "{\"files\": {\"half.pdf\": \"00\"}}");
    // Same ID, another type, under the legal-only root: it is also set aside.
    const std::string other_type = legal + "/KQ-2026-000001_業務委託契約";
    fs::create_directories(paths::from_utf8(other_type) / "00_Request");
    // Not this registration's: set aside before, another ID, an ID that only begins alike.
    const std::vector<std::string> untouched = {general + "/KQ-2026-000001_x_中断_20251224-080000",
                                                general + "/KQ-2026-000010_y", general + "/KQ-2026-0000012_z"};
    for (const auto& f : untouched) fs::create_directories(paths::from_utf8(f));

    LogCapture log;
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("mine.pdf", "abc")};
    IntakeResult res = register_request(req, cfg, "taro");

    ASSERT_EQ(res.request_id, "KQ-2026-000001");
    EXPECT_EQ(res.folder_path, same);
    std::vector<std::string> now = entries(same);
    std::sort(now.begin(), now.end());
    // The new folder is created fresh with its four areas, and none of the leftover's files carry
    // over.
    EXPECT_EQ(now, (std::vector<std::string>{"00_Request", "00_Request/mine.pdf", "10_Legal_Working", "20_Legal_Return",
                                             "90_Log", "90_Log/meta_snapshot.json", "90_Log/request_files_snapshot.json",
                                             "90_Log/提出物チェックリスト.txt"}));
    EXPECT_EQ(*load_snapshot(get_area_path(same, "90_Log")), (FileDigests{{"mine.pdf", kAbc}}));

    // The set-aside name adds "_中断_" and the fixed clock's timestamp.
    const std::string moved = same + "_中断_20260105-100000";
    EXPECT_EQ(read_file(paths::from_utf8(moved) / "00_Request" / "half.pdf"), "half-written");
    EXPECT_EQ(read_file(paths::from_utf8(moved) / "90_Log" / "request_files_snapshot.json"),
              "{\"files\": {\"half.pdf\": \"00\"}}");
    EXPECT_TRUE(fs::is_directory(paths::from_utf8(other_type + "_中断_20260105-100000") / "00_Request"));
    EXPECT_FALSE(fs::exists(paths::from_utf8(other_type)));
    for (const auto& f : untouched) EXPECT_TRUE(fs::is_directory(paths::from_utf8(f))) << f;
    EXPECT_TRUE(log.contains("中断された登録のフォルダを退避しました: " + same + " → " + moved, LogLevel::Warning));
    // The new case, the moved leftover and the three untouched folders. The other-type leftover
    // lives under the legal-only root.
    EXPECT_EQ(case_folders(general).size(), 5u);  // the new case, the moved leftover, the three others
}

TEST_F(IntakeFixture, FolderACasePointsToIsNeverMovedNorWrittenInto) {
    auto add_row = [&](const std::string& id, const std::string& folder) {
        with_retry(cfg, [&](Connection& c) {
            c.execute("INSERT INTO requests(request_id, status, folder_path) VALUES (?, 'RECEIVED', ?)", id, folder);
        });
    };
    // Rows that point to folders carrying the IDs the numbering issues next.
    const std::string other_name = cfg.storage_root_general + "/KQ-2026-000001_other";
    write_file(paths::from_utf8(other_name) / "00_Request" / "keep.pdf", "keep");
    // A row that points to a folder carrying the next ID under a different name. The new case
    // still gets 000001, but its own folder.
    add_row("IMPORT-1", other_name);
    IntakeResult res = register_request(nda_request(), cfg, "taro");
    EXPECT_EQ(res.request_id, "KQ-2026-000001");
    EXPECT_NE(res.folder_path, other_name);
    EXPECT_EQ(entries(other_name), (std::vector<std::string>{"00_Request", "00_Request/keep.pdf"}));

    const std::string same_name = cfg.storage_root_general + "/KQ-2026-000002_秘密保持契約_ABC商事株式会社";
    write_file(paths::from_utf8(same_name) / "00_Request" / "keep.pdf", "keep");
    // This row points to exactly the folder name the next registration would use, so that
    // registration must fail instead of moving or filling the folder.
    add_row("IMPORT-2", same_name);
    try {
        register_request(nda_request(), cfg, "taro");
        FAIL() << "registered into a folder a case points to";
    } catch (const FolderExistsError& e) {
        EXPECT_EQ(e.what(), "案件フォルダが既に存在します: " + same_name);
    }
    EXPECT_EQ(entries(same_name), (std::vector<std::string>{"00_Request", "00_Request/keep.pdf"}));
    // IMPORT-1, the first registration and IMPORT-2: the failed registration added no row.
    EXPECT_EQ(count("requests"), 3);
}

// The numbering lags behind the stored IDs (an imported case, a counter
// edited by hand) and the case of the issued ID spells its folder otherwise
// than the listing does: its folder is neither moved aside nor used.
TEST_F(IntakeFixture, AnIssuedIdACaseHasAlreadyMovesNothingAndFails) {
    const std::string folder = cfg.storage_root_general + "/KQ-2026-000001_秘密保持契約_既存";
    write_file(paths::from_utf8(folder) / "00_Request" / "keep.pdf", "keep");
    with_retry(cfg, [&](Connection& c) {
        c.execute("INSERT INTO requests(request_id, status, folder_path) VALUES (?, 'IN_REVIEW', ?)", "KQ-2026-000001",
                  folder + "/");
    });
    LogCapture log;
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("mine.pdf", "abc")};
    try {
        register_request(req, cfg, "taro");
        FAIL() << "registered under an ID a case has";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "依頼番号 KQ-2026-000001 は既に使われています。採番を確認してください。");
    }
    EXPECT_EQ(case_folders(cfg.storage_root_general), (std::vector<std::string>{"KQ-2026-000001_秘密保持契約_既存"}));
    ASSERT_TRUE(fs::is_directory(paths::from_utf8(folder)));
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"00_Request", "00_Request/keep.pdf"}));
    EXPECT_EQ(count("requests"), 1);
    EXPECT_EQ(count("files"), 0);
    EXPECT_EQ(count("status_history"), 0);
    // Besides the user-facing error, the duplicate ID is logged at error level.
    EXPECT_TRUE(log.contains("採番した依頼番号が既存の案件と重複しています: KQ-2026-000001", LogLevel::Error));
}

// After the commit the case exists; files of "90_Log" that cannot be written
// make a warning for the user, not an error that invites registering twice.
TEST_F(IntakeFixture, LogFilesThatCannotBeWrittenAreAWarningOfADoneRegistration) {
    // A root so deep that the case folder and its sub-folders fit the
    // system's path limit (4096 bytes) but the files in "90_Log" do not.
    cfg.db_path = site.db_path();
    const std::string folder_name = "/KQ-2026-000001_NDA";
    // 4074 - 19 = 4055. Adding "/10_Legal_Working" (17) gives 4091, while adding
    // "/90_Log/meta_snapshot.json" (26) gives 4100, past the 4096-byte limit.
    const size_t root_len = 4074 - folder_name.size();  // + "/10_Legal_Working" fits, + "/90_Log/meta_snapshot.json" not
    fs::path root = site.dir() / "deep";
    while (paths::to_utf8(root).size() + 201 < root_len) root /= std::string(200, 'd');
    // Pads the last component with 'e' to exactly root_len, where the minus 1 accounts for the
    // separator.
    root /= std::string(root_len - paths::to_utf8(root).size() - 1, 'e');
    ASSERT_EQ(paths::to_utf8(root).size(), root_len);
    fs::create_directories(root);
    cfg.storage_root_general = paths::to_utf8(root);
    // The application's own path limit is raised so that only the system's limit stops the log
    // files.
    cfg.path_max_length = 32767;

    IntakeRequest req = nda_request();
    req.type_label = "NDA";
    req.counterparty = "";
    LogCapture log;
    IntakeResult res = register_request(req, cfg, "taro");
    EXPECT_EQ(res.request_id, "KQ-2026-000001");
    EXPECT_EQ(res.folder_path, cfg.storage_root_general + folder_name);
    EXPECT_TRUE(RequestRepo::get_by_request_id(cfg, res.request_id).has_value());
    EXPECT_EQ(res.warning.rfind("依頼は KQ-2026-000001 として登録されましたが、案件フォルダの 90_Log に次の記録を書き込めませんでした。", 0), 0u)
        << res.warning;
    // Each of the three log files is listed in the warning on its own "  - name: " line.
    for (const char* name : {"meta_snapshot.json", "request_files_snapshot.json", "提出物チェックリスト.txt"})
        EXPECT_NE(res.warning.find(std::string("\n  - ") + name + ": "), std::string::npos) << name;
    // One warning per file that could not be written.
    EXPECT_EQ(log.count("登録後の記録ファイルを書き込めませんでした", LogLevel::Warning), 3);
    EXPECT_TRUE(log.contains("受付登録完了: KQ-2026-000001"));
}

// What a crashed registration left in the staging area belongs to nobody:
// later registrations neither use nor remove it.
TEST_F(IntakeFixture, StagingLeftByACrashIsLeftAlone) {
    // A staging directory left by a crash, with a half-written part file.
    const fs::path stale = paths::from_utf8(cfg.storage_root_general) / "_staging" / "20251224-080000_4242_deadbeef";
    write_file(stale / "0.part", "half");
    IntakeRequest req = nda_request();
    req.attached_files = {attachment("mine.pdf", "abc")};
    IntakeResult res = register_request(req, cfg, "taro");
    EXPECT_EQ(read_file(res.stored_files[0].stored_path), "abc");
    EXPECT_EQ(read_file(stale / "0.part"), "half");
    // The only entries left under "_staging" are the stale ones, so this registration removed its
    // own staging directory and nothing else.
    EXPECT_EQ(entries(paths::to_utf8(stale.parent_path())),
              (std::vector<std::string>{"20251224-080000_4242_deadbeef", "20251224-080000_4242_deadbeef/0.part"}));
}

// ---- sensitivity suggestion ----

TEST(Sensitivity, MatchesTypeAndKeywords) {
    // The default config supplies the keywords and the sensitive types that the cases below rely
    // on.
    AppConfig cfg;  // default keywords and types
    struct C {
        std::string type, title, party, note;
        bool suggested;
        bool by_type;
        std::vector<std::string> keywords;
        std::string reason;
    };
    // Type matching ignores Latin case ("NDA") and reports the type as it was given. Keyword
    // matching ignores Latin case ("m&a" finds "M&A"). Keywords are reported in list order, and
    // reason() joins the type part and the keyword part with "、".
    const std::vector<C> cases = {
        {"nda", "訴訟対応", "", "紛争あり", true, true, {"訴訟", "紛争"}, "契約類型「nda」、キーワード: 訴訟, 紛争"},
        {"NDA", "", "", "", true, true, {}, "契約類型「NDA」"},
        {"saas_review", "", "", "m&a の件", true, false, {"M&A"}, "キーワード: M&A"},
        {"saas_review", "通常の利用規約", "ABC", "", false, false, {}, ""},
        {"dpa", "合併", "買収先", "", true, false, {"合併", "買収"}, "キーワード: 合併, 買収"},
    };
    for (const auto& c : cases) {
        SuggestResult r = check_sensitivity(cfg, c.type, c.title, c.party, c.note);
        EXPECT_EQ(r.is_suggested, c.suggested) << c.title;
        EXPECT_EQ(r.matched_by_type, c.by_type) << c.title;
        EXPECT_EQ(r.contract_type, c.by_type ? c.type : "") << c.title;
        EXPECT_EQ(r.matched_keywords, c.keywords) << c.title;
        EXPECT_EQ(r.reason(), c.reason) << c.title;
    }
}

TEST(Sensitivity, KeywordsSpanTheJoinedTextAndEmptyKeywordsNeverMatch) {
    AppConfig cfg;
    // An empty keyword and one that contains a blank, with no sensitive types, so only keywords
    // can match.
    cfg.sensitivity_keywords = {"", "Ab Cd"};
    cfg.sensitivity_types = {};
    EXPECT_FALSE(check_sensitivity(cfg, "nda", "x").is_suggested);
    // title + " " + counterparty: a keyword may cross the blank between them.
    EXPECT_EQ(check_sensitivity(cfg, "nda", "xab", "cdx").matched_keywords, (std::vector<std::string>{"Ab Cd"}));
    // Lowercases ASCII, accented Latin and full-width Latin letters, and leaves × and kanji as
    // they are.
    EXPECT_EQ(lower_latin("ÀÉ×ＡＺ日本ABC"), "àé×ａｚ日本abc");
}

}  // namespace
