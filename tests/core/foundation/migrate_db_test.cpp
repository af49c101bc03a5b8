/*
 * Tests that the schema setup builds every table and column on a new database and brings an older
 * database up to the same form. `read_schema` reduces a database to table names mapped to sorted
 * column names, so two sites can be compared whatever their column order. Most tests get a ready
 * database from `TempSite` and then call `init_db`, `run_migration` or `add_column_if_missing`
 * directly, checking both the resulting schema and the log lines each step writes. The
 * duplicate-column race test swaps the log sink and the busy timeout, and puts both back before
 * its assertions.
 */
#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempSite;

namespace {

using Schema = std::map<std::string, std::vector<std::string>>;

// Collects table names first and only then reads each table's columns. Tables named sqlite_% are
// SQLite's own, such as the sqlite_sequence table that AUTOINCREMENT creates, so they are left
// out. Columns are sorted so that comparisons ignore declaration order.
Schema read_schema(const AppConfig& cfg) {
    return readonly(cfg, [](Connection& c) {
        Schema s;
        Statement st = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        while (st.step()) s[st.get_text(0)] = {};
        for (auto& [table, cols] : s) {
            cols = c.column_names(table);
            std::sort(cols.begin(), cols.end());
        }
        return s;
    });
}

TEST(Migration, NewDatabaseHasEveryTableAndColumn) {
    TempSite site;
    Schema s = read_schema(site.cfg());
    const std::map<std::string, std::vector<std::string>> expected = {
        {"requests", {"id", "request_id", "title", "contract_type", "counterparty", "requester_name", "requester_dept",
                      "status", "eta_mode", "eta_date", "eta_relative_days", "bottleneck_start", "external_deadline",
                      "is_sensitive", "has_dpa", "has_unread_upload", "unread_cleared_at", "folder_path", "note",
                      "created_at", "updated_at", "ringi_background", "requester_user_id", "owner_department_id",
                      "assigned_legal_user_id", "assigned_approver_user_id"}},
        {"request_items", {"id", "request_id", "item_key", "item_label", "is_required", "is_submitted", "help_text", "sort_order"}},
        {"request_sequences", {"id", "year", "last_seq"}},
        {"files", {"id", "request_id", "original_name", "stored_name", "stored_path", "area", "kind", "version", "sha256",
                   "file_size", "uploaded_by", "uploaded_at"}},
        {"status_history", {"id", "request_id", "old_status", "new_status", "changed_by", "comment", "changed_at",
                            "resubmission_type", "resubmission_comment"}},
        {"audit_log", {"id", "request_id", "action", "actor", "detail", "created_at"}},
        {"return_notes", {"id", "request_id", "body", "author", "target_file_id", "created_at", "revision_expectation_type"}},
    };
    // The pair is taken by value, so sorting `cols` sorts a copy and the const map stays as
    // written.
    for (auto [table, cols] : expected) {
        SCOPED_TRACE(table);
        std::sort(cols.begin(), cols.end());
        // Asserting first matters because `s[table]` would otherwise insert an empty entry and
        // report a confusing mismatch.
        ASSERT_TRUE(s.count(table));
        EXPECT_EQ(s[table], cols);
    }
}

// Every column with its type, NOT NULL flag, default and primary-key flag, as
// the tables are described: a changed type, a lost default or a missing key
// shows up here, not just a missing name.
TEST(Migration, NewDatabaseColumnsHaveTheirTypesDefaultsAndKeys) {
    TempSite site;
    struct Col {
        std::string name, type;
        int notnull;
        std::string dflt;
        int pk;
        bool operator==(const Col&) const = default;
    };
    const std::string now = "datetime('now','localtime')";
    // Shorthand for a nullable column that has no default and is not part of the key.
    auto plain = [](const char* n, const char* t) { return Col{n, t, 0, "", 0}; };
    const std::map<std::string, std::vector<Col>> expected = {
        {"requests",
         {{"id", "INTEGER", 0, "", 1}, {"request_id", "TEXT", 1, "", 0}, plain("title", "TEXT"),
          plain("contract_type", "TEXT"), plain("counterparty", "TEXT"), plain("requester_name", "TEXT"),
          plain("requester_dept", "TEXT"), plain("status", "TEXT"), plain("eta_mode", "TEXT"), plain("eta_date", "TEXT"),
          plain("eta_relative_days", "INTEGER"), plain("bottleneck_start", "TEXT"), plain("external_deadline", "TEXT"),
          plain("is_sensitive", "INTEGER"), plain("has_dpa", "INTEGER"), plain("has_unread_upload", "INTEGER"),
          plain("unread_cleared_at", "TEXT"), plain("folder_path", "TEXT"), plain("note", "TEXT"),
          {"created_at", "TEXT", 0, now, 0}, {"updated_at", "TEXT", 0, now, 0}, {"ringi_background", "TEXT", 1, "''", 0},
          plain("requester_user_id", "INTEGER"), plain("owner_department_id", "INTEGER"),
          plain("assigned_legal_user_id", "INTEGER"), plain("assigned_approver_user_id", "INTEGER")}},
        {"request_items",
         {{"id", "INTEGER", 0, "", 1}, plain("request_id", "TEXT"), plain("item_key", "TEXT"), plain("item_label", "TEXT"),
          plain("is_required", "INTEGER"), plain("is_submitted", "INTEGER"), {"help_text", "TEXT", 0, "''", 0},
          plain("sort_order", "INTEGER")}},
        {"request_sequences", {{"id", "INTEGER", 0, "", 1}, plain("year", "INTEGER"), plain("last_seq", "INTEGER")}},
        {"files",
         {{"id", "INTEGER", 0, "", 1}, plain("request_id", "TEXT"), plain("original_name", "TEXT"),
          plain("stored_name", "TEXT"), plain("stored_path", "TEXT"), plain("area", "TEXT"),
          {"kind", "TEXT", 1, "'original'", 0}, {"version", "INTEGER", 1, "1", 0}, plain("sha256", "TEXT"),
          plain("file_size", "INTEGER"), plain("uploaded_by", "TEXT"), {"uploaded_at", "TEXT", 0, now, 0}}},
        {"status_history",
         {{"id", "INTEGER", 0, "", 1}, plain("request_id", "TEXT"), plain("old_status", "TEXT"),
          plain("new_status", "TEXT"), plain("changed_by", "TEXT"), plain("comment", "TEXT"),
          {"changed_at", "TEXT", 0, now, 0}, plain("resubmission_type", "TEXT"),
          {"resubmission_comment", "TEXT", 1, "''", 0}}},
        {"audit_log",
         {{"id", "INTEGER", 0, "", 1}, plain("request_id", "TEXT"), plain("action", "TEXT"), plain("actor", "TEXT"),
          plain("detail", "TEXT"), {"created_at", "TEXT", 0, now, 0}}},
        {"return_notes",
         {{"id", "INTEGER", 0, "", 1}, {"request_id", "TEXT", 1, "", 0}, {"body", "TEXT", 1, "", 0},
          {"author", "TEXT", 1, "", 0}, plain("target_file_id", "INTEGER"), {"created_at", "TEXT", 1, now, 0},
          {"revision_expectation_type", "TEXT", 1, "''", 0}}},
    };
    readonly(site.cfg(), [&](Connection& c) {
        for (const auto& [table, cols] : expected) {
            SCOPED_TRACE(table);
            std::vector<Col> actual;
            Statement st = c.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
            st.bind(1, table);
            while (st.step())
                actual.push_back({st.get_text(0), st.get_text(1), static_cast<int>(st.get_int(2)), st.get_text(3),
                                  static_cast<int>(st.get_int(4))});
            // Checking the size first keeps the index loop below inside both vectors.
            ASSERT_EQ(actual.size(), cols.size());
            // The column name is streamed with each failure so a mismatch points at the column,
            // since Col has no printer.
            for (size_t i = 0; i < cols.size(); ++i) EXPECT_TRUE(actual[i] == cols[i]) << cols[i].name;
        }

        // The one-column unique keys: the case key and the counter's year.
        auto unique_on = [&](const std::string& table, const std::string& column) {
            // Counts unique indexes that cover exactly one column, that column being the one asked
            // for. A composite unique index that includes the column does not satisfy this.
            Statement st = c.prepare(
                "SELECT COUNT(*) FROM pragma_index_list(?) AS il WHERE il.\"unique\" = 1 AND "
                "(SELECT COUNT(*) FROM pragma_index_info(il.name)) = 1 AND "
                "(SELECT name FROM pragma_index_info(il.name)) = ?");
            st.bind_all(table, column);
            // COUNT(*) always yields one row, so the step result is not checked.
            st.step();
            return st.get_int(0) > 0;
        };
        EXPECT_TRUE(unique_on("requests", "request_id"));
        EXPECT_TRUE(unique_on("request_sequences", "year"));

        // return_notes: auto-increment, its two foreign keys and its index.
        EXPECT_NE(c.query_int("SELECT 1 FROM sqlite_master WHERE name = 'return_notes' AND sql LIKE '%AUTOINCREMENT%'"),
                  std::nullopt);
        std::vector<std::string> fks;
        Statement fk = c.prepare("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('return_notes')"
                                 " ORDER BY \"from\"");
        // Each key becomes "parent.to <- from on_delete". Ordering by the child column puts
        // request_id before target_file_id.
        while (fk.step())
            fks.push_back(fk.get_text(0) + "." + fk.get_text(2) + " <- " + fk.get_text(1) + " " + fk.get_text(3));
        EXPECT_EQ(fks, (std::vector<std::string>{"requests.request_id <- request_id CASCADE",
                                                 "files.id <- target_file_id SET NULL"}));
        EXPECT_NE(c.query_int("SELECT 1 FROM pragma_index_info('idx_return_notes_rid') WHERE name = 'request_id'"),
                  std::nullopt);
    });
}

// A second init_db and run_migration on a current database must leave the schema equal and log no
// warning. The kind-correction summary must report zero changes, and no column-added line may
// appear.
TEST(Migration, SecondRunChangesNothingAndWarnsNothing) {
    TempSite site;
    Schema before = read_schema(site.cfg());
    LogCapture logs;
    init_db(site.cfg());
    run_migration(site.cfg());
    EXPECT_EQ(read_schema(site.cfg()), before);
    EXPECT_TRUE(logs.lines(LogLevel::Warning).empty());
    EXPECT_TRUE(logs.contains("Migration: area ベースの kind 補正完了 — formatted に変更: 0 件 / legal_revision に変更: 0 件"));
    EXPECT_FALSE(logs.contains("列を追加しました"));
    EXPECT_TRUE(logs.contains("DB マイグレーション完了"));
}

// The database form of an earlier version: files without kind/version,
// status history without the re-submission columns, requests without
// ringi_background, return notes without target_file_id and expectation.
const char* kOldSchema = R"SQL(
CREATE TABLE requests (id INTEGER PRIMARY KEY, request_id TEXT NOT NULL UNIQUE, title TEXT, contract_type TEXT,
  counterparty TEXT, requester_name TEXT, requester_dept TEXT, status TEXT, eta_mode TEXT, eta_date TEXT,
  eta_relative_days INTEGER, bottleneck_start TEXT, external_deadline TEXT, is_sensitive INTEGER, has_dpa INTEGER,
  has_unread_upload INTEGER, unread_cleared_at TEXT, folder_path TEXT, note TEXT,
  created_at TEXT DEFAULT (datetime('now','localtime')), updated_at TEXT DEFAULT (datetime('now','localtime')));
CREATE TABLE files (id INTEGER PRIMARY KEY, request_id TEXT, original_name TEXT, stored_name TEXT, stored_path TEXT,
  area TEXT, sha256 TEXT, file_size INTEGER, uploaded_by TEXT, uploaded_at TEXT DEFAULT (datetime('now','localtime')));
CREATE TABLE status_history (id INTEGER PRIMARY KEY, request_id TEXT, old_status TEXT, new_status TEXT,
  changed_by TEXT, comment TEXT, changed_at TEXT DEFAULT (datetime('now','localtime')));
CREATE TABLE return_notes (id INTEGER PRIMARY KEY AUTOINCREMENT, request_id TEXT NOT NULL REFERENCES requests(request_id),
  body TEXT NOT NULL, author TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));
INSERT INTO requests(request_id, status) VALUES ('KQ-2025-000001', 'IN_REVIEW');
INSERT INTO files(request_id, area, stored_name) VALUES
  ('KQ-2025-000001', '00_Request', 'a.docx'),
  ('KQ-2025-000001', '10_Legal_Working', 'b.docx'),
  ('KQ-2025-000001', '10_Legal_Working', 'c.docx'),
  ('KQ-2025-000001', '20_Legal_Return', 'd.docx');
INSERT INTO return_notes(request_id, body, author) VALUES ('KQ-2025-000001', 'note', 'houmu');
)SQL";

// `fresh` is a current database used as the reference. The old schema is written through a plain
// connection before init_db and run_migration run on it.
TEST(Migration, OldDatabaseIsBroughtUpToTheCurrentForm) {
    TempSite fresh;
    TempSite site(false);
    {
        Connection c = Connection::open_plain(site.db_path());
        c.exec(kOldSchema);
    }
    LogCapture logs;
    init_db(site.cfg());
    run_migration(site.cfg());

    // The upgraded tables must match a fresh site column for column.
    EXPECT_EQ(read_schema(site.cfg()).at("files"), read_schema(fresh.cfg()).at("files"));
    EXPECT_EQ(read_schema(site.cfg()).at("status_history"), read_schema(fresh.cfg()).at("status_history"));
    EXPECT_EQ(read_schema(site.cfg()).at("return_notes"), read_schema(fresh.cfg()).at("return_notes"));
    // Each added column and the correction summary must appear in the log. The counts follow from
    // the four file rows: the two 10_Legal_Working rows become formatted (2) and the
    // 20_Legal_Return row becomes legal_revision (1).
    for (const char* line : {"Migration: files.kind 列を追加しました。", "Migration: files.version 列を追加しました。",
                             "Migration: return_notes.target_file_id 列を追加しました。",
                             "Migration: requests.ringi_background 列を追加しました。",
                             "migrate: ALTER TABLE return_notes ADD COLUMN revision_expectation_type",
                             "migrate: ALTER TABLE status_history ADD COLUMN resubmission_type",
                             "Migration: area ベースの kind 補正完了 — formatted に変更: 2 件 / legal_revision に変更: 1 件"}) {
        EXPECT_TRUE(logs.contains(line)) << line;
    }

    auto rows = readonly(site.cfg(), [](Connection& c) {
        std::vector<std::tuple<std::string, std::string, int>> out;
        Statement st = c.prepare("SELECT stored_name, kind, version FROM files ORDER BY id");
        while (st.step()) out.emplace_back(st.get_text(0), st.get_text(1), static_cast<int>(st.get_int(2)));
        return out;
    });
    // The 00_Request row keeps the column default 'original', and each row gets version 1.
    std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"a.docx", "original", 1}, {"b.docx", "formatted", 1}, {"c.docx", "formatted", 1}, {"d.docx", "legal_revision", 1}};
    EXPECT_EQ(rows, expected);

    // The old note gains a NULL target file and the empty expectation default.
    auto note = readonly(site.cfg(), [](Connection& c) {
        Statement st = c.prepare("SELECT target_file_id, revision_expectation_type FROM return_notes");
        st.step();
        return std::make_pair(st.is_null(0), st.get_text(1));
    });
    EXPECT_TRUE(note.first);
    EXPECT_EQ(note.second, "");
}

// A file row in 20_Legal_Return, the area that was corrected to legal_revision above, keeps an
// explicitly set 'counterparty' kind after migration.
TEST(Migration, KindCorrectionLeavesOtherKindsAlone) {
    TempSite site;
    with_retry(site.cfg(), [](Connection& c) {
        c.execute("INSERT INTO files(request_id, area, kind) VALUES ('X', '20_Legal_Return', 'counterparty')");
    });
    run_migration(site.cfg());
    auto kind = readonly(site.cfg(), [](Connection& c) {
        Statement st = c.prepare("SELECT kind FROM files");
        st.step();
        return st.get_text(0);
    });
    EXPECT_EQ(kind, "counterparty");
}

// add_column_if_missing returns true only when it added the column, and false when the column is
// already there.
TEST(Migration, ColumnAddedByAnotherPcMeanwhileCountsAsDone) {
    TempSite site;
    // The column exists already: the check sees it and nothing is attempted.
    EXPECT_FALSE(add_column_if_missing(site.cfg(), "files", "kind", "TEXT"));
    EXPECT_TRUE(is_duplicate_column_error("duplicate column name: kind"));
    EXPECT_TRUE(add_column_if_missing(site.cfg(), "files", "extra_col", "TEXT"));
    EXPECT_FALSE(add_column_if_missing(site.cfg(), "files", "extra_col", "TEXT"));

    // The race itself: the check finds no column, then another PC adds it
    // before this one's ALTER runs. The other PC's transaction holds the
    // write lock with the column added but not yet committed, so the check
    // does not see it; once this PC waits for the lock (its first "DB locked"
    // line), the other commits, and the ALTER meets the duplicate column.
    AppConfig cfg = site.cfg();
    // Many attempts and a short busy timeout keep the migrating thread retrying for as long as the
    // other connection holds its lock.
    cfg.retry_max_attempts = 50;
    cfg.retry_base_wait_sec = 0.05;
    db_testing::set_busy_timeout_ms(50);
    std::atomic<bool> waiting{false};
    // The first "DB locked" line shows that the thread's ALTER scope is blocked on the write lock,
    // which is the moment to commit the other side.
    logging::set_sink([&](LogLevel, const std::string&, const std::string& line) {
        if (line.find("DB locked") != std::string::npos) waiting = true;
    });
    // This transaction holds the write lock with raced_col added but uncommitted, so the thread's
    // existence check does not find the column.
    Connection other = get_connection(cfg);
    other.exec("BEGIN IMMEDIATE");
    other.exec("ALTER TABLE files ADD COLUMN raced_col TEXT");
    std::optional<bool> added;
    std::string failure;
    std::thread migrating([&] {
        try {
            // Any exception is caught and its text kept, so the thread never ends by throwing and
            // the failure can be reported below.
            added = add_column_if_missing(cfg, "files", "raced_col", "TEXT");
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    // Polls for up to 2000 × 5 ms = 10 s. The commit happens either way, and `reached_the_alter`
    // records whether the race was really reached.
    for (int i = 0; i < 2000 && !waiting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool reached_the_alter = waiting;
    other.exec("COMMIT");
    migrating.join();
    // The sink and the timeout are restored before any ASSERT can return early, so later tests
    // start from the usual settings.
    logging::set_sink({});
    db_testing::set_busy_timeout_ms(10000);
    EXPECT_TRUE(reached_the_alter) << "the check ran before the other PC committed";
    // An empty `added` means the call threw, and `failure` holds its message.
    ASSERT_TRUE(added.has_value()) << "the duplicate column was not taken as done: " << failure;
    EXPECT_FALSE(*added);
    auto columns = readonly(cfg, [](Connection& c) { return c.column_names("files"); });
    // The column must exist exactly once after both sides have run.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "raced_col"), 1);
}

// The script's first statement is valid and its second is not. The ok table must be missing
// afterwards, so the script takes effect whole or not at all.
TEST(Migration, BrokenSchemaScriptFailsInitAndLeavesDatabaseUntouched) {
    TempSite site(false);
    talvern::testing::TempDir dir;
    talvern::testing::write_file(dir / "schema.sql", "CREATE TABLE ok(a); CREATE TABLE broken(;");
    EXPECT_THROW(init_db(site.cfg(), paths::to_utf8(dir / "schema.sql")), DbError);
    bool created = readonly(site.cfg(), [](Connection& c) { return c.table_exists("ok"); });
    EXPECT_FALSE(created);
    // A script file that does not exist fails init_db with a std::runtime_error or a type derived
    // from it.
    EXPECT_THROW(init_db(site.cfg(), paths::to_utf8(dir / "missing.sql")), std::runtime_error);
}

}  // namespace
