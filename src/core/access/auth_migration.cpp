/*
 * Brings the access tables to their current shape at each start, in five ordered steps. Tables and
 * indexes use IF NOT EXISTS, existing role codes are skipped, and the settings row is inserted
 * only into an empty table, so a repeated run leaves existing data as it is. The column steps add
 * case columns to requests and job_title to users through add_columns_on_one_connection, each with
 * its own skip message.
 */
#include "core/access/auth_migration.h"

#include "core/access/auth_models.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/foundation/migrate_db.h"

#include <initializer_list>
#include <string>

namespace talvern {

namespace {
// One logger shared by every step and handed to the column helper.
const Logger log_mig("auth_migration");

// users.job_title is not part of the table script: older databases get it
// from the column step like new ones, so both end with the same columns.
constexpr const char* AUTH_TABLES_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS users (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    login_id              TEXT NOT NULL UNIQUE,
    display_name          TEXT NOT NULL,
    email                 TEXT NOT NULL DEFAULT '',
    password_hash         TEXT NOT NULL,
    password_salt         TEXT NOT NULL,
    is_active             INTEGER NOT NULL DEFAULT 1,
    force_password_change INTEGER NOT NULL DEFAULT 1,
    last_login_at         TEXT,
    failed_login_count    INTEGER NOT NULL DEFAULT 0,
    locked_until          TEXT,
    created_at            TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at            TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS departments (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    department_code TEXT NOT NULL UNIQUE,
    department_name TEXT NOT NULL,
    is_active       INTEGER NOT NULL DEFAULT 1,
    created_at      TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at      TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS roles (
    id        INTEGER PRIMARY KEY AUTOINCREMENT,
    role_code TEXT NOT NULL UNIQUE,
    role_name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS user_roles (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id       INTEGER NOT NULL REFERENCES users(id),
    role_id       INTEGER NOT NULL REFERENCES roles(id),
    department_id INTEGER REFERENCES departments(id),
    is_primary    INTEGER NOT NULL DEFAULT 0,
    created_at    TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    UNIQUE (user_id, role_id, department_id)
);
CREATE INDEX IF NOT EXISTS idx_user_roles_user ON user_roles(user_id);
CREATE TABLE IF NOT EXISTS auth_audit_logs (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id           INTEGER REFERENCES users(id),
    event_type        TEXT NOT NULL,
    event_detail_json TEXT NOT NULL DEFAULT '{}',
    created_at        TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_auth_audit_user ON auth_audit_logs(user_id);
CREATE INDEX IF NOT EXISTS idx_auth_audit_event ON auth_audit_logs(event_type);
)SQL";

// The defaults here equal the member defaults of ApprovalSettings (standard, full, manual, legal
// manager required), so a row inserted with only mode and flow gets the same assignment mode and
// legal-manager flag as a default-built struct.
constexpr const char* APPROVAL_SETTINGS_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS approval_settings (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    operation_mode        TEXT NOT NULL DEFAULT 'standard',
    approval_flow_type    TEXT NOT NULL DEFAULT 'full',
    approver_assign_mode  TEXT NOT NULL DEFAULT 'manual',
    default_approver_id   INTEGER REFERENCES users(id),
    require_legal_manager INTEGER NOT NULL DEFAULT 1,
    updated_by            INTEGER REFERENCES users(id),
    updated_at            TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
)SQL";

}  // namespace

// Step 2 needs the roles table made in step 1, and step 3 alters the requests table, which this
// function does not create.
void run_auth_migration(const AppConfig& cfg) {
    // 1. Tables and indexes.
    with_retry(cfg, [](Connection& c) { c.exec(AUTH_TABLES_SQL); });
    log_mig.info("認証テーブル作成/確認完了");

    // 2. Roles; an existing code keeps its name.
    with_retry(cfg, [](Connection& c) {
        // A code already present is left alone, so a changed label in the role table of
        // auth_models.cpp does not reach a database that was seeded before.
        for (const auto& code : RoleCode::ALL())
            c.execute("INSERT INTO roles (role_code, role_name) VALUES (?, ?) ON CONFLICT(role_code) DO NOTHING", code,
                      RoleCode::label(code));
    });
    log_mig.info("roles シード完了");

    // 3. Who requested a case and for which department.
    add_columns_on_one_connection(cfg, log_mig, "auth migrate",
                                  {{"requests", "requester_user_id", "INTEGER"},
                                   {"requests", "owner_department_id", "INTEGER"},
                                   {"requests", "assigned_legal_user_id", "INTEGER"},
                                   {"requests", "assigned_approver_user_id", "INTEGER"}},
                                  "auth visibility column migration スキップ");

    // 4. The one settings row, created once; the configuration only chooses
    //    its first values.
    with_retry(cfg, [&](Connection& c) {
        c.exec(APPROVAL_SETTINGS_SQL);
        // Any existing row ends the step, so single_legal_mode only chooses the route on the very
        // first run; changing it later leaves the stored route as it is.
        if (c.query_int("SELECT COUNT(*) FROM approval_settings").value_or(0) > 0) return;
        // True seeds single_legal with manager_only, false seeds standard with full; the remaining
        // columns take their table defaults.
        const bool single = cfg.single_legal_mode;
        c.execute("INSERT INTO approval_settings (operation_mode, approval_flow_type) VALUES (?, ?)",
                  single ? OperationMode::SINGLE_LEGAL : OperationMode::STANDARD,
                  single ? ApprovalFlowType::MANAGER_ONLY : ApprovalFlowType::FULL);
    });
    log_mig.info("承認経路設定テーブル作成/確認完了");

    // 5. Job titles.
    add_columns_on_one_connection(cfg, log_mig, "auth migrate", {{"users", "job_title", "TEXT NOT NULL DEFAULT ''"}},
                                  "auth job_title column migration スキップ");

    log_mig.info("認証マイグレーション完了");
}

}  // namespace talvern
