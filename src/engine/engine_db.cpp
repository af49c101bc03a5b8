/*
 * Keeps the review engine's SQLite storage: process-wide settings stored by configure and copied
 * by every session, RAII wrappers over prepared statements and connections, and a unit of work
 * that checks and writes records of a fixed set of types. A SessionLocal opens its own Db from the
 * current settings. Its add checks the record against its RecordType, takes the write lock through
 * begin (retried with doubling waits on lock errors), builds an INSERT or upsert from the type's
 * field list and binds every value. init_schema and migrate_schema each run inside one such
 * session; migration adds listed columns, then rebuilds older tables whose columns lack the
 * declared NOT NULL defaults.
 */
#include "engine/engine_db.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace mirevo {

namespace {
// Guards g_settings: configure replaces it whole and settings() copies it out, so a session on
// another thread never reads a half-written Settings.
std::mutex g_settings_mutex;
// Empty until configure runs; settings() throws while it is.
std::optional<Settings> g_settings;

// Both codes mean another connection holds the file. begin retries only on these, and Db::exec
// tags them "(locked)".
bool is_lock_error(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// Appends SQLite's last error text for the handle; with a null handle there is none to read.
[[noreturn]] void fail_db(sqlite3* db, const std::string& what) {
    throw EngineFailure(what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// The record types a unit of work accepts, with the table and the fields it
// stores. Field names come only from this table, never from the caller.
struct RecordType {
    // The name callers pass to add. The table, fields, stamp and upsert_key fix the SQL text, so
    // only values from the record reach the statement, and only as bound parameters.
    const char* name;
    const char* table;
    std::vector<const char*> fields;
    const char* stamp;      // column that takes the write time
    const char* upsert_key; // conflict target for types stored once per key, else nullptr
};

// Built once on first call and returned by reference. Case (by case_id) and CaseZelvixAction (by
// case_id, check_id) are the types with upsert keys. These match the UNIQUE constraints in
// kSchema, which ON CONFLICT needs.
const std::vector<RecordType>& record_types() {
    static const std::vector<RecordType> types = {
        {"Case", "cases",
         {"case_id", "case_name", "contract_type", "counterparty", "department", "requester_name", "is_sensitive",
          "folder_path", "notes", "zelvix_answers_json", "zelvix_result_json", "zelvix_result"},
         "updated_at", "case_id"},
        {"CaseContractFile", "case_contract_files",
         {"case_id", "version_no", "file_name", "file_path", "role", "kind", "storage_status", "uploaded_by",
          "created_by_role"},
         "created_at", nullptr},
        {"CaseTransitionLog", "case_transition_logs",
         {"case_id", "from_status", "to_status", "action", "actor_name", "reason", "source"}, "created_at", nullptr},
        {"ApprovalDecisionLog", "approval_decision_logs",
         {"case_id", "decision", "reason", "reason_category", "user", "target_file_name"}, "timestamp", nullptr},
        {"ContractReviewLog", "contract_review_logs",
         {"case_id", "contract_file_id", "review_target_version_no", "actor_name", "comment"}, "reviewed_at", nullptr},
        {"AuditPackDiffRecord", "audit_pack_diff_records",
         {"case_id", "from_version_no", "to_version_no", "checked_by", "note"}, "created_at", nullptr},
        {"CaseZelvixAction", "case_zelvix_actions",
         {"case_id", "tag_key", "check_id", "sales_status", "sales_note", "sales_declared_by", "legal_status",
          "legal_note", "legal_reviewed_by"},
         "updated_at", "case_id, check_id"},
    };
    return types;
}

// Exact, case-sensitive match by linear search; an unknown name throws.
const RecordType& find_type(const std::string& name) {
    for (const auto& t : record_types())
        if (name == t.name) return t;
    throw EngineFailure("未知のレコード種別です: " + name);
}

// A missing field passes, so the schema default applies. A present field must be a string equal to
// one of allowed; null, a number or an unlisted string throws. For example, "approved" passes and
// "Approved" throws.
void require_one_of(const json& rec, const char* field, std::initializer_list<const char*> allowed) {
    if (!rec.contains(field)) return;
    if (rec[field].is_string()) {
        std::string v = rec[field].get<std::string>();
        for (const char* a : allowed)
            if (v == a) return;
    }
    throw EngineFailure(std::string(field) + " の値が不正です: " + rec[field].dump());
}

// Field checks that keep the stored codes within their vocabularies.
void check_record(const RecordType& t, const json& rec) {
    if (!rec.is_object()) throw EngineFailure(std::string(t.name) + ": レコードはオブジェクトである必要があります");
    // Every type needs a non-empty string case_id, since each table's rows are looked up by it.
    if (!rec.contains("case_id") || !rec["case_id"].is_string() || rec["case_id"].get<std::string>().empty())
        throw EngineFailure(std::string(t.name) + ": case_id は必須です");
    // Any key outside the type's field list is refused, the stamp column included, so the write
    // time always comes from add's now argument.
    for (auto it = rec.begin(); it != rec.end(); ++it) {
        if (std::none_of(t.fields.begin(), t.fields.end(), [&](const char* f) { return it.key() == f; }))
            throw EngineFailure(std::string(t.name) + ": 未知の項目です: " + it.key());
    }
    std::string name = t.name;
    if (name == "ApprovalDecisionLog") {
        // Required because approval_decision_logs.decision is NOT NULL with no default.
        if (!rec.contains("decision")) throw EngineFailure("ApprovalDecisionLog: decision は必須です");
        require_one_of(rec, "decision", {"approved", "conditional", "rejected", "pending"});
    } else if (name == "CaseZelvixAction") {
        // Required because check_id is part of the upsert key and is NOT NULL with no default.
        if (!rec.contains("check_id")) throw EngineFailure("CaseZelvixAction: check_id は必須です");
        require_one_of(rec, "sales_status", {"none", "done_declared"});
        require_one_of(rec, "legal_status", {"pending", "accepted", "need_more_evidence", "rejected"});
    } else if (name == "CaseContractFile") {
        require_one_of(rec, "storage_status", {"present", "logical_only"});
        // When given, version_no must be a JSON integer of 1 or more: 0, -1, 2.5 and "3" all
        // throw. When absent, add numbers it.
        if (rec.contains("version_no") && !(rec["version_no"].is_number_integer() && rec["version_no"].get<long long>() > 0))
            throw EngineFailure("CaseContractFile: version_no は 1 以上の整数です");
    }
}

// Every statement uses IF NOT EXISTS, so running the whole text again creates only what is
// missing. take_up_older_tables relies on this to recreate one renamed table and then its indexes.
// decision_memos has no RecordType, so add cannot write it.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS cases (
    id                  INTEGER PRIMARY KEY,
    case_id             TEXT NOT NULL UNIQUE,
    case_name           TEXT NOT NULL DEFAULT '',
    contract_type       TEXT NOT NULL DEFAULT '',
    counterparty        TEXT NOT NULL DEFAULT '',
    department          TEXT NOT NULL DEFAULT '',
    requester_name      TEXT NOT NULL DEFAULT '',
    is_sensitive        INTEGER NOT NULL DEFAULT 0,
    folder_path         TEXT NOT NULL DEFAULT '',
    notes               TEXT NOT NULL DEFAULT '',
    zelvix_answers_json TEXT NOT NULL DEFAULT '',
    zelvix_result_json  TEXT NOT NULL DEFAULT '',
    zelvix_result       TEXT NOT NULL DEFAULT '',
    created_at          TEXT DEFAULT (datetime('now','localtime')),
    updated_at          TEXT DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS case_contract_files (
    id              INTEGER PRIMARY KEY,
    case_id         TEXT NOT NULL,
    version_no      INTEGER NOT NULL,
    file_name       TEXT NOT NULL DEFAULT '',
    file_path       TEXT NOT NULL DEFAULT '',
    role            TEXT NOT NULL DEFAULT '',
    kind            TEXT NOT NULL DEFAULT '',
    storage_status  TEXT NOT NULL DEFAULT 'present',
    uploaded_by     TEXT NOT NULL DEFAULT '',
    created_by_role TEXT NOT NULL DEFAULT '',
    created_at      TEXT DEFAULT (datetime('now','localtime')),
    UNIQUE (case_id, version_no)
);
CREATE TABLE IF NOT EXISTS case_transition_logs (
    id          INTEGER PRIMARY KEY,
    case_id     TEXT NOT NULL,
    from_status TEXT NOT NULL DEFAULT '',
    to_status   TEXT NOT NULL DEFAULT '',
    action      TEXT NOT NULL DEFAULT '',
    actor_name  TEXT NOT NULL DEFAULT '',
    reason      TEXT NOT NULL DEFAULT '',
    source      TEXT NOT NULL DEFAULT '',
    created_at  TEXT DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS approval_decision_logs (
    id               INTEGER PRIMARY KEY,
    case_id          TEXT NOT NULL,
    decision         TEXT NOT NULL,
    reason           TEXT NOT NULL DEFAULT '',
    reason_category  TEXT NOT NULL DEFAULT '',
    user             TEXT NOT NULL DEFAULT '',
    target_file_name TEXT NOT NULL DEFAULT '',
    timestamp        TEXT DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS contract_review_logs (
    id                       INTEGER PRIMARY KEY,
    case_id                  TEXT NOT NULL,
    contract_file_id         INTEGER,
    review_target_version_no INTEGER,
    actor_name               TEXT NOT NULL DEFAULT '',
    comment                  TEXT NOT NULL DEFAULT '',
    reviewed_at              TEXT DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS audit_pack_diff_records (
    id              INTEGER PRIMARY KEY,
    case_id         TEXT NOT NULL,
    from_version_no INTEGER,
    to_version_no   INTEGER,
    checked_by      TEXT NOT NULL DEFAULT '',
    note            TEXT NOT NULL DEFAULT '',
    created_at      TEXT DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS case_zelvix_actions (
    id                INTEGER PRIMARY KEY,
    case_id           TEXT NOT NULL,
    tag_key           TEXT NOT NULL DEFAULT '',
    check_id          TEXT NOT NULL,
    sales_status      TEXT NOT NULL DEFAULT 'none',
    sales_note        TEXT NOT NULL DEFAULT '',
    sales_declared_by TEXT NOT NULL DEFAULT '',
    legal_status      TEXT NOT NULL DEFAULT 'pending',
    legal_note        TEXT NOT NULL DEFAULT '',
    legal_reviewed_by TEXT NOT NULL DEFAULT '',
    updated_at        TEXT DEFAULT (datetime('now','localtime')),
    UNIQUE (case_id, check_id)
);
CREATE TABLE IF NOT EXISTS decision_memos (
    id           INTEGER PRIMARY KEY,
    case_id      TEXT NOT NULL,
    version_no   INTEGER NOT NULL,
    status       TEXT NOT NULL DEFAULT 'draft',
    memo_json    TEXT NOT NULL DEFAULT '{}',
    preview_text TEXT NOT NULL DEFAULT '',
    is_stale     INTEGER NOT NULL DEFAULT 0,
    stale_reason TEXT NOT NULL DEFAULT '',
    created_by   TEXT NOT NULL DEFAULT '',
    created_at   TEXT DEFAULT (datetime('now','localtime')),
    finalized_by TEXT NOT NULL DEFAULT '',
    finalized_at TEXT NOT NULL DEFAULT '',
    stale_at     TEXT NOT NULL DEFAULT '',
    UNIQUE (case_id, version_no)
);
CREATE INDEX IF NOT EXISTS idx_ccf_case ON case_contract_files(case_id, version_no);
CREATE INDEX IF NOT EXISTS idx_ctl_case ON case_transition_logs(case_id);
CREATE INDEX IF NOT EXISTS idx_adl_case ON approval_decision_logs(case_id, timestamp);
CREATE INDEX IF NOT EXISTS idx_crl_case ON contract_review_logs(case_id, reviewed_at);
CREATE INDEX IF NOT EXISTS idx_apd_case ON audit_pack_diff_records(case_id);
CREATE INDEX IF NOT EXISTS idx_cza_case ON case_zelvix_actions(case_id);
CREATE INDEX IF NOT EXISTS idx_dm_case ON decision_memos(case_id, version_no);
)SQL";

// Columns later versions added: (table, column, definition). Each runs once
// on a file that lacks it.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* definition;
};
const std::vector<AddedColumn>& added_columns() {
    static const std::vector<AddedColumn> cols = {
        {"cases", "zelvix_result", "TEXT NOT NULL DEFAULT ''"},
        {"approval_decision_logs", "reason_category", "TEXT NOT NULL DEFAULT ''"},
        {"approval_decision_logs", "target_file_name", "TEXT NOT NULL DEFAULT ''"},
        {"decision_memos", "stale_at", "TEXT NOT NULL DEFAULT ''"},
    };
    return cols;
}
}  // namespace

void configure(const json& args) {
    Settings s;
    // Required: arg_text throws when db_path is missing or null.
    s.db_path = arg_text(args, "db_path", true);
    // Values below 1 are raised to 1 (0 becomes 1), so begin always makes at least one attempt.
    if (auto v = arg_int(args, "retry_max_attempts")) s.retry_max_attempts = std::max<int>(1, static_cast<int>(*v));
    // Only a JSON number is taken; anything else keeps the default. A negative becomes 0, which
    // makes begin retry without sleeping.
    if (args.contains("retry_base_wait_sec") && args["retry_base_wait_sec"].is_number())
        s.retry_base_wait_sec = std::max(0.0, args["retry_base_wait_sec"].get<double>());
    // A negative becomes 0.
    if (auto v = arg_int(args, "busy_timeout_ms")) s.busy_timeout_ms = std::max<int>(0, static_cast<int>(*v));
    // Locked only for the store, after all parsing, so an argument that throws leaves the earlier
    // settings in place.
    std::lock_guard lock(g_settings_mutex);
    g_settings = s;
}

// Returns a copy, so a caller's values stay consistent even if configure runs again meanwhile.
Settings settings() {
    std::lock_guard lock(g_settings_mutex);
    if (!g_settings) throw EngineFailure("Mirevo DB が初期化されていません（init_db 未実行）");
    return *g_settings;
}

// ---- Stmt ----

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    // Passing the size lets SQLite read the view without a terminator. Only the first statement in
    // sql is compiled. On failure it throws with SQLite's message.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
        fail_db(db, "SQL の準備に失敗しました");
}
// Finalizes exactly the statement this object prepared; copying is deleted, so no second object
// finalizes it.
Stmt::~Stmt() {
    if (st_) sqlite3_finalize(st_);
}
Stmt& Stmt::bind(int i, std::nullptr_t) {
    sqlite3_bind_null(st_, i);
    return *this;
}
Stmt& Stmt::bind(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
}
Stmt& Stmt::bind(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view's storage may end before step.
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}
// Booleans become 0 or 1 integers, as is_sensitive expects. Integers bind as int64 and other
// numbers as double. Arrays and objects are stored as their dump text.
Stmt& Stmt::bind(int i, const json& v) {
    if (v.is_null()) return bind(i, nullptr);
    if (v.is_boolean()) return bind(i, static_cast<std::int64_t>(v.get<bool>() ? 1 : 0));
    if (v.is_number_integer()) return bind(i, v.get<std::int64_t>());
    if (v.is_number()) return bind(i, v.get<double>());
    if (v.is_string()) return bind(i, v.get_ref<const std::string&>());
    return bind(i, v.dump());  // nested JSON is stored as its text
}
// Returns true while a row is ready and false when done. Any other code throws, including BUSY
// once the busy timeout has run out.
bool Stmt::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // fail_db never returns, so control cannot fall off the end.
    fail_db(db_, "SQL の実行に失敗しました");
}
// Copies by byte count, so text with an embedded NUL is kept whole; a NULL column gives an empty
// string.
std::string Stmt::get_text(int i) const {
    const unsigned char* t = sqlite3_column_text(st_, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, i)))
             : std::string();
}
// Types follow the stored value, not the declared column: INTEGER gives int64, FLOAT gives double,
// and TEXT or BLOB give a string. When two columns share a name, the later one wins.
json Stmt::row() const {
    json r = json::object();
    int n = sqlite3_column_count(st_);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(st_, i);
        switch (sqlite3_column_type(st_, i)) {
            case SQLITE_NULL: r[name] = nullptr; break;
            case SQLITE_INTEGER: r[name] = get_int(i); break;
            case SQLITE_FLOAT: r[name] = sqlite3_column_double(st_, i); break;
            default: r[name] = get_text(i); break;
        }
    }
    return r;
}

// ---- Db ----

Db::Db(const Settings& s) {
    // CREATE makes a missing file; FULLMUTEX serializes use of the handle across threads.
    int rc = sqlite3_open_v2(s.db_path.c_str(), &h_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even on failure; its message is read before the
        // handle is closed.
        std::string msg = h_ ? sqlite3_errmsg(h_) : "open failed";
        if (h_) sqlite3_close(h_);
        h_ = nullptr;
        throw EngineFailure("Mirevo DB を開けません: " + s.db_path + " (" + msg + ")");
    }
    // While another connection holds the lock, SQLite waits up to this many milliseconds before
    // returning BUSY, which begin then retries.
    sqlite3_busy_timeout(h_, s.busy_timeout_ms);
    // The rollback journal works on local disks and network shares alike;
    // the engine writes little, so WAL's extra concurrency is not needed.
    exec("PRAGMA foreign_keys=ON; PRAGMA journal_mode=DELETE;");
}
// An open transaction is rolled back before closing, which is how an uncommitted SessionLocal
// discards its writes.
Db::~Db() {
    if (h_) {
        if (in_transaction()) sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(h_);
    }
}
// Runs one or more semicolon-separated statements. The error text SQLite allocates is freed before
// throwing.
void Db::exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(h_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw EngineFailure("SQL の実行に失敗しました: " + msg + (is_lock_error(rc) ? " (locked)" : ""));
    }
}
std::vector<std::string> Db::columns(const std::string& table) {
    std::vector<std::string> out;
    Stmt st(h_, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, table);
    while (st.step()) out.push_back(st.get_text(0));
    return out;
}

// ---- SessionLocal ----

SessionLocal::SessionLocal() { db_.emplace(settings()); }

// Returns at once inside a transaction, so add can call it on every record and only the first call
// takes the lock. BEGIN IMMEDIATE takes the write lock at once, so later reads see data no other
// writer can change before commit.
void SessionLocal::begin() {
    if (db_->in_transaction()) return;
    Settings s = settings();
    // Waits double each attempt: with 0.5 s and 6 attempts the sleeps are 0.5, 1, 2, 4 and 8
    // seconds, with none after the last attempt.
    double wait = s.retry_base_wait_sec;
    std::string last;
    for (int attempt = 1; attempt <= s.retry_max_attempts; ++attempt) {
        int rc = sqlite3_exec(db_->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        last = sqlite3_errmsg(db_->handle());
        // Errors other than BUSY or LOCKED throw on the first attempt.
        if (!is_lock_error(rc)) throw EngineFailure("Mirevo DB の書き込みを開始できません: " + last);
        if (attempt < s.retry_max_attempts && wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait * static_cast<double>(1LL << (attempt - 1))));
    }
    // Reached only when every attempt met a lock error; the message carries the attempt count and
    // the last SQLite message.
    throw EngineFailure("Mirevo DB がロックされています（再試行 " + std::to_string(s.retry_max_attempts) +
                        " 回）: " + last);
}

// Validates before begin, so a bad record fails without taking the lock. Derived fields are then
// filled inside the transaction, and the SQL is built from the type's table. Returns the id of the
// row written.
std::int64_t SessionLocal::add(const std::string& type_name, const json& record, const std::string& now) {
    const RecordType& t = find_type(type_name);
    check_record(t, record);
    begin();
    // A working copy, so filling target_file_name or version_no leaves the caller's record
    // unchanged.
    json rec = record;
    // When the case has no contract file the field stays absent, and the column default ''
    // applies.
    if (type_name == "ApprovalDecisionLog" && !rec.contains("target_file_name")) {
        // The decision concerns the contract as it stands: its latest version.
        auto file = db_->first("SELECT file_name FROM case_contract_files WHERE case_id = ? ORDER BY version_no DESC LIMIT 1",
                               rec["case_id"]);
        if (file) rec["target_file_name"] = (*file)["file_name"];
    }
    // With versions 1 and 3 stored, the next is 4; with none it is 1. Gaps are not filled.
    if (type_name == "CaseContractFile" && !rec.contains("version_no")) {
        // Numbered inside the write lock, so two writers never draw the same number.
        auto row = db_->first("SELECT COALESCE(MAX(version_no), 0) + 1 AS v FROM case_contract_files WHERE case_id = ?",
                              rec["case_id"]);
        // The row always exists, because an aggregate over zero rows still returns one row.
        rec["version_no"] = (*row)["v"];
    }
    std::string cols, marks, updates;
    std::vector<const json*> values;
    // Follows the type's field order, not the record's, so columns, placeholders and values line
    // up. Only given fields are written; absent ones take the schema defaults on insert.
    for (const char* f : t.fields) {
        if (!rec.contains(f)) continue;
        cols += std::string(cols.empty() ? "" : ", ") + f;
        marks += marks.empty() ? "?" : ", ?";
        // Columns named in upsert_key are left out of DO UPDATE SET, so on conflict the key stays
        // and every other given field is overwritten. Fields not given keep their stored values.
        if (t.upsert_key && std::string(t.upsert_key).find(f) == std::string::npos)
            updates += std::string(updates.empty() ? "" : ", ") + f + " = excluded." + f;
        // The pointers stay valid because rec is not changed after this loop.
        values.push_back(&rec[f]);
    }
    // The stamp column always comes last and is bound to now.
    cols += std::string(", ") + t.stamp;
    marks += ", ?";
    if (t.upsert_key) updates += std::string(updates.empty() ? "" : ", ") + t.stamp + " = excluded." + t.stamp;
    std::string sql = std::string("INSERT INTO ") + t.table + " (" + cols + ") VALUES (" + marks + ")";
    // For a Case with case_id and case_name this gives INSERT INTO cases (case_id, case_name,
    // updated_at) VALUES (?, ?, ?) ON CONFLICT(case_id) DO UPDATE SET case_name =
    // excluded.case_name, updated_at = excluded.updated_at.
    if (t.upsert_key) sql += std::string(" ON CONFLICT(") + t.upsert_key + ") DO UPDATE SET " + updates;
    Stmt st = db_->prepare(sql);
    int i = 1;
    for (const json* v : values) st.bind(i++, *v);
    st.bind(i, now);
    st.run();
    // When an upsert takes the update path, SQLite does not set the last insert rowid, so the id
    // is read back by key.
    if (t.upsert_key) {
        // The id of the row that now holds the key, whether inserted or updated.
        std::string key_sql = std::string("SELECT id FROM ") + t.table + " WHERE case_id = ?" +
                              (type_name == "CaseZelvixAction" ? " AND check_id = ?" : "");
        Stmt q = db_->prepare(key_sql);
        q.bind(1, rec["case_id"]);
        if (type_name == "CaseZelvixAction") q.bind(2, rec["check_id"]);
        // Gives 0 if no row matches.
        return q.step() ? q.get_int(0) : 0;
    }
    // For a plain insert, the rowid SQLite just assigned.
    return db_->last_id();
}

// Does nothing when no write began or the unit is closed. After a commit, the next add starts a
// new transaction.
void SessionLocal::commit() {
    if (db_ && db_->in_transaction()) db_->exec("COMMIT");
}

// Safe to call twice; the destructor also calls it. db() must not be used after it.
void SessionLocal::close() {
    if (closed_) return;
    closed_ = true;
    db_.reset();  // rolls back what was not committed
}

// ---- schema ----

void init_schema() {
    // The whole schema is created inside one immediate transaction, so a failure part way leaves
    // no partial set of tables.
    SessionLocal s;
    s.begin();
    s.db().exec(kSchema);
    s.commit();
}

namespace {
struct DeclaredColumn {
    std::string name;
    bool not_null = false;
    std::string default_sql;  // empty: none
};

// "notnull" is quoted because it is an SQLite keyword. dflt_value is the default's SQL text, such
// as '' or 'pending'; a NULL there becomes an empty string, meaning no default.
std::vector<DeclaredColumn> columns_of(Db& db, const std::string& table) {
    std::vector<DeclaredColumn> out;
    for (const json& c : db.rows("SELECT name, \"notnull\" AS nn, dflt_value FROM pragma_table_info(?)", table))
        out.push_back({c["name"].get<std::string>(), c["nn"].get<long long>() != 0,
                       c["dflt_value"].is_string() ? c["dflt_value"].get<std::string>() : std::string()});
    return out;
}

const DeclaredColumn* find_column(const std::vector<DeclaredColumn>& cols, const std::string& name) {
    for (const auto& c : cols)
        if (c.name == name) return &c;
    return nullptr;
}

// The declared column when the schema gives it NOT NULL and a default.
const DeclaredColumn* defaulted(const std::vector<DeclaredColumn>& declared, const std::string& name) {
    const DeclaredColumn* c = find_column(declared, name);
    return c && c->not_null && !c->default_sql.empty() ? c : nullptr;
}

// Double quotes mark an identifier for SQLite. It is applied only to names that also appear in
// kSchema.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Older engine files made their tables without NOT NULL and without the
// defaults: they hold NULL where every reader expects the declared default
// (a memo, an improvement check or a contract file with one could not be
// read), and rows added there later would get NULL again. Such a table is
// made again as declared, its rows copied with each NULL turned into its
// column's default. A table that cannot be copied as declared (a column of
// its own, a row the declared constraints refuse) stays as it is, its NULLs
// filled in. Names and defaults come from our own schema, never the file.
void take_up_older_tables(Db& db) {
    // A private in-memory database built from kSchema gives the declared columns, read the same
    // way as the file's.
    Settings in_memory = settings();
    in_memory.db_path = ":memory:";
    Db declared(in_memory);
    declared.exec(kSchema);
    // Only the schema's tables are visited; other tables in the file are left alone. A table
    // missing from the file gives an empty have list, so differs stays false.
    for (const json& t : declared.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
        const std::string table = t["name"].get<std::string>();
        const auto want = columns_of(declared, table);
        const auto have = columns_of(db, table);
        bool differs = false, own_columns = false;
        // differs means a column declared NOT NULL with a default is nullable, or lacks the
        // default, in the file. own_columns means the file has a column the schema lacks, which a
        // rebuild would drop.
        for (const auto& h : have) {
            if (!find_column(want, h.name)) own_columns = true;
            else if (defaulted(want, h.name) && (!h.not_null || h.default_sql.empty())) differs = true;
        }
        if (!differs) continue;
        // For example, storage_status is copied as COALESCE("storage_status", 'present'); a column
        // without a declared default is copied as is.
        auto value_of = [&](const DeclaredColumn& h) {
            const DeclaredColumn* w = defaulted(want, h.name);
            return w ? "COALESCE(" + quoted(h.name) + ", " + w->default_sql + ")" : quoted(h.name);
        };
        if (!own_columns) {
            std::string names, values;
            for (const auto& h : have) {
                names += (names.empty() ? "" : ", ") + quoted(h.name);
                values += (values.empty() ? "" : ", ") + value_of(h);
            }
            const std::string older = table + "__older";
            // The savepoint nests inside the session's transaction, so a failure undoes only this
            // table's rebuild.
            db.exec("SAVEPOINT take_up");
            try {
                db.exec("ALTER TABLE " + quoted(table) + " RENAME TO " + quoted(older));
                // CREATE INDEX IF NOT EXISTS skips here, because indexes of those names still
                // exist on the renamed table.
                db.exec(kSchema);  // the table as declared (its indexes still name the older one)
                // Throws when a row breaks the declared constraints, for instance a duplicate
                // under a UNIQUE, which sends control to the catch.
                db.exec("INSERT INTO " + quoted(table) + " (" + names + ") SELECT " + values + " FROM " + quoted(older));
                db.exec("DROP TABLE " + quoted(older));
                // The drop removed the old table's indexes, so this second run recreates them on
                // the new table.
                db.exec(kSchema);  // and its indexes
                db.exec("RELEASE take_up");
                continue;
            } catch (const std::exception&) {
                // Restores the original table, then falls through to filling its NULLs in place.
                db.exec("ROLLBACK TO take_up");
                db.exec("RELEASE take_up");
            }
        }
        // Only NULL values change; the column definitions stay as they are.
        for (const auto& h : have) {
            if (const DeclaredColumn* w = defaulted(want, h.name))
                db.exec("UPDATE " + quoted(table) + " SET " + quoted(h.name) + " = " + w->default_sql + " WHERE " +
                        quoted(h.name) + " IS NULL");
        }
    }
}
}  // namespace

void migrate_schema() {
    SessionLocal s;
    s.begin();
    // Each column is added only when absent, so a second run changes nothing. Columns are added
    // before take_up_older_tables, so its comparison sees them.
    for (const auto& c : added_columns()) {
        auto cols = s.db().columns(c.table);
        if (std::find(cols.begin(), cols.end(), c.column) == cols.end())
            s.db().exec(std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " + c.definition);
    }
    // Runs in the same transaction, so one commit covers both steps; on failure, closing the
    // session rolls back both.
    take_up_older_tables(s.db());
    s.commit();
}

std::string now_text(Db& db, const json& args) {
    // The caller's value is used verbatim, without a format check; an integer comes back as its
    // digits.
    std::string given = arg_text(args, "now");
    if (!given.empty()) return given;
    auto row = db.first("SELECT datetime('now','localtime') AS t");
    // The query always returns one row.
    return (*row)["t"].get<std::string>();
}

std::string arg_text(const json& args, const char* key, bool required) {
    // Integers are turned into decimal text (42 gives "42"). Null counts as missing, other types
    // throw, and non-object args count as missing.
    if (args.is_object() && args.contains(key)) {
        const json& v = args[key];
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number_integer()) return std::to_string(v.get<long long>());
        if (!v.is_null()) throw EngineFailure(std::string(key) + " は文字列である必要があります");
    }
    if (required) throw EngineFailure(std::string(key) + " は必須です");
    return {};
}

std::string row_text(const json& row, const char* key) {
    // Numbers and null also give an empty string.
    if (!row.is_object()) return {};
    auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::int64_t> arg_int(const json& args, const char* key) {
    // Missing or null gives nullopt. A string counts only when stoll consumes all of it: "12"
    // gives 12, while "12a", "" and out-of-range text throw. A float such as 2.5 also throws.
    if (!args.is_object() || !args.contains(key) || args[key].is_null()) return std::nullopt;
    const json& v = args[key];
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_string()) {
        try {
            size_t pos = 0;
            long long n = std::stoll(v.get<std::string>(), &pos);
            if (pos == v.get<std::string>().size()) return n;
        } catch (...) {
        }
    }
    throw EngineFailure(std::string(key) + " は整数である必要があります");
}

}  // namespace mirevo
