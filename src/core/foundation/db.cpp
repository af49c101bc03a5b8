#include "core/foundation/paths.h"
#include "core/foundation/db.h"

#include "core/foundation/log.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/vfs.h>
#endif

namespace fs = std::filesystem;

namespace talvern {

namespace {
const Logger log_db("db");
int g_busy_timeout_ms = 10000;
bool g_report_commit_failed = false;  // tests only
int g_unreachable_after_report = 0;   // tests only: connections to fail after that report
int g_unreachable_connections = 0;    // tests only: connections still to fail

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

[[noreturn]] void throw_db(sqlite3* db, int rc) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DbError(rc, msg);
}
}  // namespace

DBRetryExhausted::DBRetryExhausted(int attempts, const std::string& last_err)
    : std::runtime_error("DB 書き込みに " + std::to_string(attempts) +
                         " 回失敗しました。ネットワークや他のアクセスを確認してください。\n最後のエラー: " + last_err),
      attempts_(attempts) {}

// ---- Statement -------------------------------------------------------------

namespace detail {
// The idle statements of one connection, by their text. A statement in use is
// not in here, so the same text prepared again meanwhile (a nested loop) gets
// a statement of its own.
struct StatementCache {
    static constexpr std::size_t kLimit = 64;
    std::unordered_map<std::string, sqlite3_stmt*> idle;
    bool open = true;

    void give_back(std::string&& sql, sqlite3_stmt* stmt) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (open && idle.size() < kLimit && idle.emplace(std::move(sql), stmt).second) return;
        sqlite3_finalize(stmt);
    }
    void finalize_all() {
        for (auto& [sql, stmt] : idle) sqlite3_finalize(stmt);
        idle.clear();
        open = false;
    }
};
}  // namespace detail

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, std::string sql, std::shared_ptr<detail::StatementCache> home)
    : db_(db), stmt_(stmt), sql_(std::move(sql)), home_(std::move(home)) {}

Statement::~Statement() {
    if (!stmt_) return;
    if (home_)
        home_->give_back(std::move(sql_), stmt_);
    else
        sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      names_(std::move(other.names_)),
      sql_(std::move(other.sql_)),
      home_(std::move(other.home_)) {
    other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, Null) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) throw_db(db_, rc);
    return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) throw_db(db_, rc);
    return *this;
}
Statement& Statement::bind(int index, double value) {
    int rc = sqlite3_bind_double(stmt_, index, value);
    if (rc != SQLITE_OK) throw_db(db_, rc);
    return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
    int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw_db(db_, rc);
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_db(db_, rc);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int i) const {
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}
int Statement::column_index(const std::string& name) const {
    if (names_.empty()) {
        for (int i = 0; i < column_count(); ++i) names_.emplace(column_name(i), i);
    }
    auto it = names_.find(name);
    return it == names_.end() ? -1 : it->second;
}

bool Statement::is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
std::int64_t Statement::get_int(int i) const { return sqlite3_column_int64(stmt_, i); }
double Statement::get_double(int i) const { return sqlite3_column_double(stmt_, i); }
std::string Statement::get_text(int i) const {
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    if (!t) return {};
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}
std::optional<std::string> Statement::get_opt_text(int i) const {
    if (is_null(i)) return std::nullopt;
    return get_text(i);
}
std::optional<std::int64_t> Statement::get_opt_int(int i) const {
    if (is_null(i)) return std::nullopt;
    return get_int(i);
}
std::int64_t Statement::int_or(const std::string& name, std::int64_t fallback) const {
    int i = column_index(name);
    if (i < 0 || is_null(i)) return fallback;
    return get_int(i);
}
std::string Statement::text_or(const std::string& name, const std::string& fallback) const {
    int i = column_index(name);
    if (i < 0 || is_null(i)) return fallback;
    return get_text(i);
}
std::optional<std::string> Statement::opt_text(const std::string& name) const {
    int i = column_index(name);
    if (i < 0) return std::nullopt;
    return get_opt_text(i);
}
std::optional<std::int64_t> Statement::opt_int(const std::string& name) const {
    int i = column_index(name);
    if (i < 0) return std::nullopt;
    return get_opt_int(i);
}

// ---- Connection ------------------------------------------------------------

Connection::~Connection() { close(); }

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
    }
    return *this;
}

Statement Connection::prepare(std::string_view sql) {
    if (!cache_) cache_ = std::make_shared<detail::StatementCache>();
    std::string key(sql);
    if (auto it = cache_->idle.find(key); it != cache_->idle.end()) {
        sqlite3_stmt* stmt = it->second;
        cache_->idle.erase(it);
        return Statement(db_, stmt, std::move(key), cache_);
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        throw DbError(rc, msg);
    }
    return Statement(db_, stmt, std::move(key), cache_);
}

void Connection::close() {
    if (cache_) {
        // A statement still in use when the connection closes is finalized
        // when it ends instead of going back.
        cache_->finalize_all();
        cache_.reset();
    }
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Connection Connection::open_plain(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) sqlite3_close_v2(db);
        throw DbError(rc, msg, path);
    }
    sqlite3_extended_result_codes(db, 0);
    return Connection(db);
}

void Connection::exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(rc, msg);
    }
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

bool Connection::table_exists(const std::string& table) {
    return query_int("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", table).has_value();
}

std::vector<std::string> Connection::column_names(const std::string& table) {
    std::vector<std::string> out;
    Statement st = prepare("SELECT name FROM pragma_table_info(?)");
    st.bind(1, table);
    while (st.step()) out.push_back(st.get_text(0));
    return out;
}

// ---- Journal mode ----------------------------------------------------------

bool is_network_fs_type(unsigned long t) {
    switch (t) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x5346414FUL:  // AFS
        case 0x73757245UL:  // CODA
        case 0x564CUL:      // NCP
        case 0x01021997UL:  // 9P
        case 0x00C36400UL:  // Ceph
        case 0x65735546UL:  // FUSE (sshfs and similar remote mounts)
        case 0x47504653UL:  // GPFS
        case 0x0BD00BD0UL:  // Lustre
            return true;
        default:
            return false;
    }
}

bool is_windows_network_path(const std::string& p) {
    return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

namespace {
// Whether the file is a database kept in the rollback journal's format (its
// header's write version 1; the write-ahead log's is 2). Not a database, or
// not there yet: false.
bool stored_in_rollback_format(const std::string& db_path) {
    std::ifstream in(paths::from_utf8(db_path), std::ios::binary);
    char header[20] = {};
    if (!in.read(header, sizeof header)) return false;
    return std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 1;
}

bool on_network_file_system(const std::string& db_path) {
    if (is_windows_network_path(db_path)) return true;
#ifdef _WIN32
    if (db_path.size() >= 2 && db_path[1] == ':') {
        std::wstring root = {static_cast<wchar_t>(db_path[0]), L':', L'\\'};
        if (GetDriveTypeW(root.c_str()) == DRIVE_REMOTE) return true;
    }
    return false;
#else
    // Ask about the nearest existing folder: the file may not exist yet.
    fs::path p = paths::from_utf8(db_path);
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    struct statfs st {};
    return !p.empty() && statfs(p.c_str(), &st) == 0 && is_network_fs_type(static_cast<unsigned long>(st.f_type));
#endif
}
}  // namespace

std::string choose_journal_mode(const std::string& db_path) {
    if (on_network_file_system(db_path)) return "DELETE";
    // The mode is kept in the database file, for every PC at once. A PC that
    // takes the share for a local disk (the file server itself, configured
    // with its own disk path; a folder link to the share) would otherwise
    // turn the shared database over to the write-ahead log: its index cannot
    // be shared between machines, and the other PCs could not turn it back
    // while that program keeps the log open, so every save of theirs would
    // fail. A database already kept in the rollback journal stays in it.
    if (stored_in_rollback_format(db_path)) return "DELETE";
    return "WAL";
}

namespace {
// Tests only; a function's own static, as tests set it during static initialisation.
std::string& forced_journal_mode() {
    static std::string mode;
    return mode;
}

std::string journal_mode_logged_once(const std::string& path) {
    static std::mutex m;
    static std::unordered_map<std::string, std::string> chosen;
    std::lock_guard lock(m);
    if (!forced_journal_mode().empty()) return forced_journal_mode();
    auto it = chosen.find(path);
    if (it != chosen.end()) return it->second;
    std::string mode = choose_journal_mode(path);
    log_db.info("DB ジャーナルモード: %s (%s)", mode.c_str(),
                mode == "WAL" ? "ローカルディスク" : "ネットワーク共有のためロールバックジャーナルを使用");
    chosen.emplace(path, mode);
    return mode;
}

// The idle connections of release_wal_keeper, oldest first. A process uses
// one database (two in the capture mode); a few are kept, so that a run of
// many databases (tests) does not collect open files.
class WalKeepers {
public:
    ~WalKeepers() {
        for (auto& [path, db] : open_) sqlite3_close_v2(db);
    }
    void keep(const std::string& path) {
        std::lock_guard lock(m_);
        for (const auto& [p, db] : open_)
            if (p == path) return;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return;
        }
        sqlite3_busy_timeout(db, 1000);
        // A read opens the log and its shared index, which is what is kept
        // open. A keeper that cannot read now is simply not kept.
        if (sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return;
        }
        if (open_.size() >= kMax) {
            sqlite3_close_v2(open_.front().second);
            open_.erase(open_.begin());
        }
        open_.emplace_back(path, db);
    }
    void release(const std::string& path) {
        std::lock_guard lock(m_);
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            if (it->first != path) continue;
            sqlite3_close_v2(it->second);
            open_.erase(it);
            return;
        }
    }

private:
    static constexpr std::size_t kMax = 4;
    std::mutex m_;
    std::vector<std::pair<std::string, sqlite3*>> open_;
};

WalKeepers& wal_keepers() {
    static WalKeepers keepers;
    return keepers;
}

void keep_wal_open(const std::string& path) { wal_keepers().keep(path); }

}  // namespace

void release_wal_keeper(const std::string& db_path) { wal_keepers().release(db_path); }

Connection get_connection(const AppConfig& cfg) {
    if (g_unreachable_connections > 0) {
        --g_unreachable_connections;
        throw DbError(SQLITE_IOERR, "disk I/O error");
    }
    std::string path = cfg.resolved_db_path();
    fs::path parent = paths::from_utf8(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    Connection conn = Connection::open_plain(path);
    sqlite3_busy_timeout(conn.handle(), g_busy_timeout_ms);
    std::string mode = journal_mode_logged_once(path);
    conn.exec("PRAGMA journal_mode = " + mode);  // mode is one of two fixed words
    conn.exec("PRAGMA foreign_keys = ON");
    conn.exec("PRAGMA busy_timeout = " + std::to_string(g_busy_timeout_ms));
    // Every commit is on disk before the scope reports success, in both
    // modes: a write the user was told is saved must survive a power cut.
    // (NORMAL would save a sync per commit in the write-ahead log, at the
    // price of losing the last commits to a crash of the machine.)
    conn.exec("PRAGMA synchronous = FULL");
    if (mode == "WAL") keep_wal_open(path);
    return conn;
}

namespace db_testing {
void set_busy_timeout_ms(int ms) { g_busy_timeout_ms = ms; }
void report_next_commit_failed(bool on) { g_report_commit_failed = on; }
void fail_connections_after_reported_commit(int count) {
    g_unreachable_after_report = count;
    if (count == 0) g_unreachable_connections = 0;
}
int busy_timeout_ms() { return g_busy_timeout_ms; }
void force_journal_mode(const std::string& mode) {
    if (!mode.empty() && mode != "WAL" && mode != "DELETE") throw std::invalid_argument("journal mode: " + mode);
    forced_journal_mode() = mode;
}
}  // namespace db_testing

bool is_lock_error_text(const std::string& text) {
    std::string t = lower(text);
    return t.find("locked") != std::string::npos || t.find("busy") != std::string::npos;
}

namespace detail {

RetryPolicy retry_policy(const AppConfig& cfg, int max_attempts, double base_wait) {
    RetryPolicy p;
    p.attempts = max_attempts > 0 ? max_attempts : cfg.retry_max_attempts;
    p.base_wait = base_wait > 0 ? base_wait : cfg.retry_base_wait_sec;
    if (p.attempts < 1) p.attempts = 1;
    return p;
}

Connection begin_immediate_with_retry(const AppConfig& cfg, const RetryPolicy& policy) {
    std::string last_err;
    for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
        Connection conn;
        try {
            conn = get_connection(cfg);
            conn.exec("BEGIN IMMEDIATE");
            return conn;
        } catch (const DbError& e) {
            rollback_and_close(conn);
            if (!is_lock_error_text(e.sqlite_message())) throw;
            last_err = e.what();
            const double pause = policy.pause(attempt);
            log_db.warning("DB locked (attempt %d/%d). Retrying in %.2fs …", attempt, policy.attempts, pause);
            if (pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        }
    }
    throw DBRetryExhausted(policy.attempts, last_err);
}

void commit_with_retry(Connection& conn, const RetryPolicy& policy) {
    for (int attempt = 1;; ++attempt) {
        try {
            conn.exec("COMMIT");
            break;
        } catch (const DbError& e) {
            // A lock leaves the transaction open (SQLite keeps it for another
            // COMMIT); anything else has ended it or must end it.
            if (!is_lock_error_text(e.sqlite_message()) || !conn.in_transaction()) throw;
            if (attempt >= policy.attempts) throw DBRetryExhausted(policy.attempts, e.what());
            const double pause = policy.pause(attempt);
            log_db.warning("DB locked at commit (attempt %d/%d). Retrying in %.2fs …", attempt, policy.attempts, pause);
            if (pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        }
    }
    conn.close();
    if (g_report_commit_failed) {
        g_report_commit_failed = false;
        g_unreachable_connections = g_unreachable_after_report;
        g_unreachable_after_report = 0;
        throw DbError(SQLITE_IOERR, "disk I/O error");
    }
}

void rollback_and_close(Connection& conn) noexcept {
    if (!conn.handle()) return;
    try {
        if (conn.in_transaction()) conn.exec("ROLLBACK");
    } catch (...) {
    }
    conn.close();
}

}  // namespace detail

}  // namespace talvern
