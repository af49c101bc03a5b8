#include "core/foundation/migrate_db.h"

#include "core/foundation/log.h"
#include "core/foundation/paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace talvern {

namespace {
const Logger log_mig("migrate_db");
}  // namespace

std::string read_schema_script(const fs::path& p) {
    auto text = paths::read_utf8_file(p);
    if (!text) throw std::runtime_error("スキーマファイルを読み込めません: " + paths::to_utf8(p));
    return *text;
}

namespace {

bool has_column(const AppConfig& cfg, const std::string& table, const std::string& column) {
    return readonly(cfg, [&](Connection& c) {
        auto cols = c.column_names(table);
        return std::find(cols.begin(), cols.end(), column) != cols.end();
    });
}

}  // namespace

bool is_duplicate_column_error(const std::string& text) {
    std::string t = text;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t.find("duplicate column") != std::string::npos;
}

bool add_column_if_missing(const AppConfig& cfg, const std::string& table, const std::string& column,
                           const std::string& definition) {
    if (has_column(cfg, table, column)) return false;
    try {
        // Table, column and definition are fixed names from this code base.
        with_retry(cfg, [&](Connection& c) { c.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition); });
    } catch (const DbError& e) {
        if (is_duplicate_column_error(e.what())) return false;
        throw;
    }
    return true;
}

void ensure_return_notes_table(Connection& c) {
    c.exec(
        "CREATE TABLE IF NOT EXISTS return_notes ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " request_id TEXT NOT NULL REFERENCES requests(request_id) ON DELETE CASCADE,"
        " body TEXT NOT NULL,"
        " author TEXT NOT NULL,"
        " target_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,"
        " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));"
        "CREATE INDEX IF NOT EXISTS idx_return_notes_rid ON return_notes(request_id);");
}

void add_columns_on_one_connection(const AppConfig& cfg, const Logger& log, const char* prefix,
                                   std::initializer_list<NewColumn> columns, const char* skip_message) {
    try {
        Connection c = get_connection(cfg);
        for (const NewColumn& col : columns) {
            try {
                // Table, column and definition are fixed names of this code base.
                c.exec(std::string("ALTER TABLE ") + col.table + " ADD COLUMN " + col.name + " " + col.definition);
                log.info("%s: ALTER TABLE %s ADD COLUMN %s", prefix, col.table, col.name);
            } catch (const DbError& e) {
                if (is_duplicate_column_error(e.what())) continue;
                log.warning("%s: ALTER TABLE %s ADD COLUMN %s failed: %s", prefix, col.table, col.name, e.what());
            }
        }
        c.close();
    } catch (const std::exception& e) {
        log.exception_at(LogLevel::Debug, e, "%s", skip_message);
    }
}

void init_db(const AppConfig& cfg, const std::string& schema_path) {
    fs::path script_path = schema_path.empty() ? paths::resource_dir() / "schema.sql" : paths::from_utf8(schema_path);
    std::string script = read_schema_script(script_path);
    with_retry(cfg, [&](Connection& c) { c.exec(script); });

    add_columns_on_one_connection(cfg, log_mig, "migrate",
                                  {{"return_notes", "revision_expectation_type", "TEXT NOT NULL DEFAULT ''"},
                                   {"status_history", "resubmission_type", "TEXT"},
                                   {"status_history", "resubmission_comment", "TEXT NOT NULL DEFAULT ''"}},
                                  "DB migration スキップ");
    log_mig.info("DB 初期化完了: %s", cfg.resolved_db_path().c_str());
}

void run_migration(const AppConfig& cfg) {
    // B1, B2: file kind and version. Existing rows take the column defaults.
    if (add_column_if_missing(cfg, "files", "kind", "TEXT NOT NULL DEFAULT 'original'"))
        log_mig.info("Migration: files.kind 列を追加しました。");
    if (add_column_if_missing(cfg, "files", "version", "INTEGER NOT NULL DEFAULT 1"))
        log_mig.info("Migration: files.version 列を追加しました。");

    // B3: return notes.
    with_retry(cfg, [](Connection& c) { ensure_return_notes_table(c); });
    log_mig.info("Migration: return_notes テーブルを確認/作成しました。");

    // B4: the note's returned file.
    bool notes_exist = readonly(cfg, [](Connection& c) { return c.table_exists("return_notes"); });
    if (notes_exist &&
        add_column_if_missing(cfg, "return_notes", "target_file_id", "INTEGER REFERENCES files(id) ON DELETE SET NULL"))
        log_mig.info("Migration: return_notes.target_file_id 列を追加しました。");

    // B5: older versions marked working and return files as originals.
    auto [formatted, revised] = with_retry(cfg, [](Connection& c) {
        int a = c.execute("UPDATE files SET kind = 'formatted' WHERE kind = 'original' AND area = '10_Legal_Working'");
        int b = c.execute("UPDATE files SET kind = 'legal_revision' WHERE kind = 'original' AND area = '20_Legal_Return'");
        return std::pair<int, int>(a, b);
    });
    log_mig.info("Migration: area ベースの kind 補正完了 — formatted に変更: %d 件 / legal_revision に変更: %d 件",
                 formatted, revised);

    // B6: decision-memo background text.
    if (add_column_if_missing(cfg, "requests", "ringi_background", "TEXT NOT NULL DEFAULT ''"))
        log_mig.info("Migration: requests.ringi_background 列を追加しました。");

    // Indexes on columns the steps above may have just added. The type
    // columns read by the latest-per-case maps of the list badges come from
    // the start-up fix-up, which may not have reached an old table yet.
    bool resub_typed = has_column(cfg, "status_history", "resubmission_type");
    bool notes_typed = has_column(cfg, "return_notes", "revision_expectation_type");
    // The requester home counts what a requester may see by his account and
    // departments; those columns come with the access tables' migration, so
    // an old database gets this index at the start after that.
    bool has_owner = has_column(cfg, "requests", "requester_user_id") &&
                     has_column(cfg, "requests", "owner_department_id");
    with_retry(cfg, [&](Connection& c) {
        c.exec("CREATE INDEX IF NOT EXISTS idx_files_rid_kind_version ON files(request_id, kind, version)");
        if (resub_typed)
            c.exec("CREATE INDEX IF NOT EXISTS idx_status_history_resub"
                   " ON status_history(resubmission_type, changed_at, request_id)");
        if (notes_typed)
            c.exec("CREATE INDEX IF NOT EXISTS idx_return_notes_expectation"
                   " ON return_notes(revision_expectation_type, created_at, request_id)");
        if (has_owner)
            c.exec("CREATE INDEX IF NOT EXISTS idx_requests_status_owner"
                   " ON requests(status, is_sensitive, requester_user_id, owner_department_id)");
    });

    ensure_case_search_index(cfg);

    log_mig.info("DB マイグレーション完了");
}

namespace {

// The indexed columns, in index order; fixed names of this code base.
constexpr const char* kSearchColumns = "request_id, title, counterparty, note, requester_dept, requester_name";

std::string prefixed_columns(const char* prefix) {
    std::string out;
    std::string cols = kSearchColumns;
    size_t start = 0;
    while (start < cols.size()) {
        size_t end = cols.find(", ", start);
        if (end == std::string::npos) end = cols.size();
        if (!out.empty()) out += ", ";
        out += std::string(prefix) + cols.substr(start, end - start);
        start = end + 2;
    }
    return out;
}

}  // namespace

bool ensure_case_search_index(const AppConfig& cfg) {
    const std::string cols = kSearchColumns;
    const std::string old_values = prefixed_columns("old.");
    const std::string new_values = prefixed_columns("new.");
    // An external-content index: it holds only the pieces, the texts stay in
    // "requests". Removing a case's pieces needs the texts they came from,
    // which the triggers pass as they were before the change.
    const std::string remove_old = "INSERT INTO requests_fts(requests_fts, rowid, " + cols + ") VALUES ('delete', old.id, " +
                                   old_values + ");";
    const std::string add_new = "INSERT INTO requests_fts(rowid, " + cols + ") VALUES (new.id, " + new_values + ");";
    try {
        const char* filled = with_retry(cfg, [&](Connection& c) -> const char* {
            const bool existed = c.table_exists(CASE_SEARCH_INDEX);
            c.exec("CREATE VIRTUAL TABLE IF NOT EXISTS requests_fts USING fts5(" + cols +
                   ", content='requests', content_rowid='id', tokenize='trigram')");
            c.exec("CREATE TRIGGER IF NOT EXISTS requests_fts_insert AFTER INSERT ON requests BEGIN " + add_new + " END");
            c.exec("CREATE TRIGGER IF NOT EXISTS requests_fts_delete AFTER DELETE ON requests BEGIN " + remove_old + " END");
            c.exec("CREATE TRIGGER IF NOT EXISTS requests_fts_update AFTER UPDATE OF id, " + cols +
                   " ON requests BEGIN " + remove_old + " " + add_new + " END");
            // A new index, or one that missed cases (written while its
            // triggers were missing), is filled again from the cases.
            bool complete = existed && c.query_int("SELECT COUNT(*) FROM requests_fts_docsize") ==
                                           c.query_int("SELECT COUNT(*) FROM requests");
            if (complete) return nullptr;
            c.exec("INSERT INTO requests_fts(requests_fts) VALUES ('rebuild')");
            return existed ? "再構築" : "作成";
        });
        if (filled) log_mig.info("Migration: 案件検索の索引を%sしました。", filled);
        return true;
    } catch (const DbError& e) {
        log_mig.warning("Migration: 案件検索の索引を作成できません（索引なしで検索します）: %s", e.what());
        return false;
    }
}

}  // namespace talvern
