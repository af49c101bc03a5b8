/*
 * Tests run_auth_migration on temporary sites. The migration creates the auth tables and indexes,
 * seeds six roles and a single approval-settings row, adds missing columns to the case and user
 * tables, and logs each step in order. The tests check that a second run changes nothing and that
 * a failed column step only warns. They also check that a column step which cannot open a
 * connection is skipped with a debug line. DatabaseBrokenAfter hooks the log sink so the database
 * file is overwritten right after a chosen log line, letting the steps after it meet a broken
 * file.
 */
#include "core/access/auth_migration.h"

#include "core/access/auth_repository.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/foundation/migrate_db.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempSite;

namespace {

// Column names are returned in table order; the tests rely on this through back() and the last
// four entries.
std::vector<std::string> columns(const AppConfig& cfg, const std::string& table) {
    return readonly(cfg, [&](Connection& c) { return c.column_names(table); });
}

bool has(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

std::int64_t count_rows(const AppConfig& cfg, const std::string& table) {
    // table is a fixed name of this test
    return readonly(cfg, [&](Connection& c) { return c.query_int("SELECT COUNT(*) FROM " + table).value_or(-1); });
}

TEST(AuthMigration, NewDatabaseGetsTablesRolesAndOneSettingsRow) {
    TempSite site;
    LogCapture logs;
    run_auth_migration(site.cfg());

    for (const char* table : {"users", "departments", "roles", "user_roles", "auth_audit_logs", "approval_settings"})
        EXPECT_TRUE(readonly(site.cfg(), [&](Connection& c) { return c.table_exists(table); })) << table;
    // job_title ends up as the last column, because it is added by ALTER after the table is
    // created.
    EXPECT_EQ(columns(site.cfg(), "users").back(), "job_title");
    auto indexes = readonly(site.cfg(), [](Connection& c) {
        std::vector<std::string> out;
        Statement st = c.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'");
        while (st.step()) out.push_back(st.get_text(0));
        return out;
    });
    for (const char* idx : {"idx_user_roles_user", "idx_auth_audit_user", "idx_auth_audit_event"})
        EXPECT_TRUE(has(indexes, idx)) << idx;

    auto roles = RoleRepo::list_all(site.cfg());
    ASSERT_EQ(roles.size(), 6u);
    const std::pair<const char*, const char*> expected[] = {
        {"requester", "営業担当"}, {"legal", "法務担当"},   {"legal_manager", "法務責任者"},
        {"approver", "決裁者"},    {"auditor", "監査担当"}, {"system_admin", "システム管理者"},
    };
    // list_all is expected to return the roles in this seeding order, with these Japanese names.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(roles[i].role_code, expected[i].first);
        EXPECT_EQ(roles[i].role_name, expected[i].second);
    }

    ASSERT_EQ(count_rows(site.cfg(), "approval_settings"), 1);
    ApprovalSettings s = ApprovalSettingsRepo::get(site.cfg());
    EXPECT_EQ(s.operation_mode, "standard");
    EXPECT_EQ(s.approval_flow_type, "full");
    EXPECT_EQ(s.approver_assign_mode, "manual");
    // A new settings row has no default approver and no updater.
    EXPECT_FALSE(s.default_approver_id);
    EXPECT_TRUE(s.require_legal_manager);
    EXPECT_FALSE(s.updated_by);

    // The case table of this version already has the four columns; the
    // job_title column is new on a new database.
    auto msgs = logs.messages(LogLevel::Info);
    const std::vector<std::string> order = {
        "認証テーブル作成/確認完了", "roles シード完了", "承認経路設定テーブル作成/確認完了",
        "auth migrate: ALTER TABLE users ADD COLUMN job_title", "認証マイグレーション完了"};
    // Each search starts where the previous message was found, so the messages must appear in this
    // relative order, with other lines allowed in between.
    auto pos = msgs.begin();
    for (const auto& want : order) {
        pos = std::find(pos, msgs.end(), want);
        EXPECT_NE(pos, msgs.end()) << "missing or out of order: " << want;
    }
    EXPECT_FALSE(logs.contains("ADD COLUMN requester_user_id"));
    // The empty fragment matches every message, so this counts all warnings.
    EXPECT_EQ(logs.count("", LogLevel::Warning), 0);
}

TEST(AuthMigration, RunningTwiceAddsNothing) {
    TempSite site;
    run_auth_migration(site.cfg());
    // The capture starts after the first run, so it sees only the second run's log lines.
    LogCapture logs;
    run_auth_migration(site.cfg());
    EXPECT_EQ(count_rows(site.cfg(), "roles"), 6);
    EXPECT_EQ(count_rows(site.cfg(), "approval_settings"), 1);
    EXPECT_FALSE(logs.contains("ADD COLUMN"));
    EXPECT_TRUE(logs.contains("認証マイグレーション完了"));
    EXPECT_EQ(logs.count("", LogLevel::Warning), 0);
}

TEST(AuthMigration, SingleLegalModeChoosesTheFirstRowOnly) {
    TempSite site;
    site.mutable_cfg().single_legal_mode = true;
    // The first run, in single-legal mode, creates the settings row with single_legal values.
    run_auth_migration(site.cfg());
    ApprovalSettings s = ApprovalSettingsRepo::get(site.cfg());
    EXPECT_EQ(s.operation_mode, "single_legal");
    EXPECT_EQ(s.approval_flow_type, "manager_only");

    site.mutable_cfg().single_legal_mode = false;
    // The row already exists, so turning the mode off changes nothing: the first values stay and
    // no second row is added.
    run_auth_migration(site.cfg());
    s = ApprovalSettingsRepo::get(site.cfg());
    EXPECT_EQ(s.operation_mode, "single_legal");
    EXPECT_EQ(s.approval_flow_type, "manager_only");
    EXPECT_EQ(count_rows(site.cfg(), "approval_settings"), 1);
}

TEST(AuthMigration, ExistingRoleKeepsItsName) {
    TempSite site;
    run_auth_migration(site.cfg());
    with_retry(site.cfg(), [](Connection& c) {
        c.execute("UPDATE roles SET role_name = ? WHERE role_code = ?", "旧名称", "legal");
    });
    with_retry(site.cfg(), [](Connection& c) { c.execute("DELETE FROM roles WHERE role_code = ?", "auditor"); });
    // Seeding adds only missing role codes. The renamed legal role keeps its edited name, and the
    // deleted auditor comes back with its default name.
    run_auth_migration(site.cfg());
    EXPECT_EQ(RoleRepo::get_by_code(site.cfg(), "legal")->role_name, "旧名称");
    auto auditor = RoleRepo::get_by_code(site.cfg(), "auditor");
    ASSERT_TRUE(auditor);
    EXPECT_EQ(auditor->role_name, "監査担当");
    EXPECT_EQ(count_rows(site.cfg(), "roles"), 6);
}

TEST(AuthMigration, OlderDatabaseGetsTheMissingColumns) {
    // This site starts with the tables the test creates itself, in their older layout.
    TempSite site(false);
    // An earlier version: a case table without the user columns and a user
    // table without job titles.
    with_retry(site.cfg(), [](Connection& c) {
        c.exec(
            "CREATE TABLE requests (id INTEGER PRIMARY KEY, request_id TEXT NOT NULL UNIQUE, title TEXT);"
            "INSERT INTO requests (request_id, title) VALUES ('KQ-2025-000001', '旧案件');"
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, login_id TEXT NOT NULL UNIQUE,"
            " display_name TEXT NOT NULL, email TEXT NOT NULL DEFAULT '', password_hash TEXT NOT NULL,"
            " password_salt TEXT NOT NULL, is_active INTEGER NOT NULL DEFAULT 1,"
            " force_password_change INTEGER NOT NULL DEFAULT 1, last_login_at TEXT,"
            " failed_login_count INTEGER NOT NULL DEFAULT 0, locked_until TEXT,"
            " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
            " updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));"
            "INSERT INTO users (login_id, display_name, password_hash, password_salt) VALUES ('old', '旧', 'h', 's');");
    });
    LogCapture logs;
    run_auth_migration(site.cfg());

    auto req = columns(site.cfg(), "requests");
    const char* added[] = {"requester_user_id", "owner_department_id", "assigned_legal_user_id",
                           "assigned_approver_user_id"};
    for (const char* col : added) {
        EXPECT_TRUE(has(req, col)) << col;
        EXPECT_TRUE(logs.contains(std::string("auth migrate: ALTER TABLE requests ADD COLUMN ") + col, LogLevel::Info))
            << col;
    }
    // In the given order, after the existing columns.
    EXPECT_EQ(std::vector<std::string>(req.end() - 4, req.end()),
              std::vector<std::string>(std::begin(added), std::end(added)));
    EXPECT_TRUE(logs.contains("auth migrate: ALTER TABLE users ADD COLUMN job_title", LogLevel::Info));
    auto old = UserRepo::get_by_login_id(site.cfg(), "old");
    ASSERT_TRUE(old);
    // The row that existed before job_title was added reads it as an empty string.
    EXPECT_EQ(old->job_title, "");
    EXPECT_EQ(logs.count("", LogLevel::Warning), 0);
}

TEST(AuthMigration, ColumnStepFailureOnlyWarns) {
    // No case table at all: the column step cannot alter it, and says so.
    TempSite site(false);
    LogCapture logs;
    ASSERT_NO_THROW(run_auth_migration(site.cfg()));
    // One warning for each of the four case-table columns; the migration goes on after each.
    EXPECT_EQ(logs.count("auth migrate: ALTER TABLE requests ADD COLUMN", LogLevel::Warning), 4);
    EXPECT_TRUE(logs.contains("auth migrate: ALTER TABLE requests ADD COLUMN requester_user_id failed: no such table"));
    EXPECT_TRUE(logs.contains("認証マイグレーション完了"));
    // Later steps still run: the settings row is created and completion is logged.
    EXPECT_EQ(count_rows(site.cfg(), "approval_settings"), 1);
}

// Records the log and, the moment the given line is written, overwrites the
// database file so that the next step cannot even open its connection.
class DatabaseBrokenAfter {
public:
    DatabaseBrokenAfter(const TempSite& site, std::string line) : path_(site.db_path()), line_(std::move(line)) {
        // Every log line passes through this sink for as long as the object lives.
        logging::set_sink([this](LogLevel level, const std::string&, const std::string& text) {
            entries_.emplace_back(level, text);
            // Suffix match: the trigger fires when a line ends with line_, whatever prefix the
            // logger adds.
            if (text.size() >= line_.size() && text.compare(text.size() - line_.size(), line_.size(), line_) == 0) {
                // Broken for every connection: the idle one that keeps the
                // write-ahead log would otherwise still serve the old pages.
                release_wal_keeper(path_);
                // 4096 bytes of 'x' do not form an SQLite header, so any new connection to this
                // file fails.
                talvern::testing::write_file(path_, std::string(4096, 'x'));
            }
        });
    }
    // Resets the sink so that later logging does not call into a destroyed object.
    ~DatabaseBrokenAfter() { logging::set_sink(nullptr); }
    int count(const std::string& fragment, LogLevel level) const {
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) {
            return e.first == level && e.second.find(fragment) != std::string::npos;
        }));
    }

private:
    std::string path_;
    std::string line_;
    std::vector<std::pair<LogLevel, std::string>> entries_;
};

TEST(AuthMigration, ColumnStepWithoutConnectionIsSkippedQuietly) {
    // A column step that cannot open its connection says so once at debug
    // level and leaves the next step to decide; no column is reported failed.
    struct Row {
        const char* what;
        const char* broken_after;
        const char* skip_line;
        bool migration_fails;  // a later table step meets the broken file
    };
    const Row rows[] = {
        {"case table columns", "roles シード完了", "auth visibility column migration スキップ", true},
        {"job title", "承認経路設定テーブル作成/確認完了", "auth job_title column migration スキップ", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TempSite site;
        DatabaseBrokenAfter logs(site, r.broken_after);
        if (r.migration_fails)
            EXPECT_THROW(run_auth_migration(site.cfg()), DbError);
        else
            EXPECT_NO_THROW(run_auth_migration(site.cfg()));
        // Exactly one debug line for the skipped step, and no column is reported as failed.
        EXPECT_EQ(logs.count(r.skip_line, LogLevel::Debug), 1);
        EXPECT_EQ(logs.count("ADD COLUMN", LogLevel::Warning), 0);
        EXPECT_EQ(logs.count("認証マイグレーション完了", LogLevel::Info), r.migration_fails ? 0 : 1);
    }
}

TEST(AuthMigration, UnreadableDatabaseFails) {
    TempSite site(false);
    // The file is not a database before the migration starts, so the first table step throws
    // DbError.
    talvern::testing::write_file(site.db_path(), std::string(4096, 'x'));
    EXPECT_THROW(run_auth_migration(site.cfg()), DbError);
}

}  // namespace
