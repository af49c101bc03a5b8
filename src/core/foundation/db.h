#pragma once
// SQLite access: a small RAII layer over the C API, the write scope with lock
// retry, and the read scope. Every value reaches SQL through a bound
// parameter; nothing a caller passes is spliced into statement text.
#include "core/foundation/config.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvern {

class DbError : public std::runtime_error {
public:
    // `where` (a file path) is added to the text for the reader, but is not
    // part of SQLite's own message, which alone tells a lock from other failures.
    DbError(int code, const std::string& message, const std::string& where = {})
        : std::runtime_error(where.empty() ? message : message + ": " + where), code_(code), sqlite_message_(message) {}
    int code() const { return code_; }
    const std::string& sqlite_message() const { return sqlite_message_; }

private:
    int code_;
    std::string sqlite_message_;
};

class DBRetryExhausted : public std::runtime_error {
public:
    DBRetryExhausted(int attempts, const std::string& last_err);
    int attempts() const { return attempts_; }

private:
    int attempts_;
};

struct Null {};
inline constexpr Null null_value{};

namespace detail {
struct StatementCache;
}

class Statement {
public:
    // Made by Connection::prepare. It goes back to the connection's cache,
    // reset and unbound, when this object ends, so the same text runs again
    // without being compiled again.
    Statement(sqlite3* db, sqlite3_stmt* stmt, std::string sql, std::shared_ptr<detail::StatementCache> home);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, Null);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, long long value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        if (value) return bind(index, *value);
        return bind(index, null_value);
    }
    template <class... A>
    Statement& bind_all(A&&... args) {
        int i = 1;
        (bind(i++, std::forward<A>(args)), ...);
        return *this;
    }

    // Steps once; true while a row is available.
    bool step();
    // Runs to completion, ignoring rows.
    void run();
    void reset();

    int column_count() const;
    std::string column_name(int i) const;
    int column_index(const std::string& name) const;  // -1 when absent
    bool has_column(const std::string& name) const { return column_index(name) >= 0; }

    bool is_null(int i) const;
    std::int64_t get_int(int i) const;
    double get_double(int i) const;
    std::string get_text(int i) const;
    std::optional<std::string> get_opt_text(int i) const;
    std::optional<std::int64_t> get_opt_int(int i) const;

    // By name; a column the result does not have reads as the fallback. Readers
    // of an older database rely on this.
    std::int64_t int_or(const std::string& name, std::int64_t fallback) const;
    std::string text_or(const std::string& name, const std::string& fallback = {}) const;
    std::optional<std::string> opt_text(const std::string& name) const;
    std::optional<std::int64_t> opt_int(const std::string& name) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    mutable std::unordered_map<std::string, int> names_;
    std::string sql_;
    std::shared_ptr<detail::StatementCache> home_;
};

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* handle) : db_(handle) {}
    ~Connection();
    Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens a file with no settings applied (get_connection applies them).
    static Connection open_plain(const std::string& path);

    void exec(const std::string& sql);  // one or more statements, no parameters
    // Statements are kept for the life of the connection (one scope), so a
    // statement a scope runs again — one insert per attached file, one read
    // per row — is compiled once.
    Statement prepare(std::string_view sql);
    template <class... A>
    int execute(std::string_view sql, A&&... args) {
        Statement st = prepare(sql);
        st.bind_all(std::forward<A>(args)...);
        st.run();
        return changes();
    }
    template <class... A>
    std::optional<std::int64_t> query_int(std::string_view sql, A&&... args) {
        Statement st = prepare(sql);
        st.bind_all(std::forward<A>(args)...);
        if (!st.step() || st.is_null(0)) return std::nullopt;
        return st.get_int(0);
    }
    std::int64_t last_insert_rowid() const;
    int changes() const;
    bool in_transaction() const;
    void close();
    sqlite3* handle() const { return db_; }

    bool table_exists(const std::string& table);
    std::vector<std::string> column_names(const std::string& table);

private:
    sqlite3* db_ = nullptr;
    std::shared_ptr<detail::StatementCache> cache_;
};

// "WAL" when the file lies on a local disk, "DELETE" when it lies on a network
// file system, where WAL's shared-memory index cannot be shared between hosts,
// or when it already holds a database in the rollback journal's format.
std::string choose_journal_mode(const std::string& db_path);
bool is_network_fs_type(unsigned long fs_type);
bool is_windows_network_path(const std::string& path);  // UNC path (\\server\share, //server/share)

// Opens a connection with the standard settings. The caller closes it.
Connection get_connection(const AppConfig& cfg);

namespace db_testing {
// Tests shorten the busy timeout; the product keeps 10 seconds.
void set_busy_timeout_ms(int ms);
int busy_timeout_ms();
// Tests run their databases in the mode a network share gets ("DELETE") as
// well as in the local one ("WAL"); empty restores the choice by file system.
void force_journal_mode(const std::string& mode);
// The next COMMIT that succeeds reports a disk I/O error all the same, as a
// network share can once the commit is on disk and its answer is lost
// (false takes the request back).
void report_next_commit_failed(bool on = true);
// With that report, the share stays away for the next `count` connections:
// each fails to open with a disk I/O error (0 takes it back).
void fail_connections_after_reported_commit(int count);
}  // namespace db_testing

bool is_lock_error_text(const std::string& text);

// In the write-ahead-log mode the last connection to a database that closes
// copies the log into the database file, syncs both and deletes the log, and
// the next connection creates it again: three syncs, a deletion and a
// creation for every write scope of a program that opens one connection per
// scope. So the first connection to a database in that mode leaves one idle
// connection behind for the life of the process; it does no work and holds
// no lock between scopes, but while it is open no scope's close is the last,
// and SQLite's automatic checkpoint (every 1000 pages) moves the log into the
// database file instead. Not in the rollback journal mode of a network share,
// where no PC may hold the file open beyond one operation.
//
// Closes that idle connection (it checkpoints and removes the log when it is
// the last one), before the database's files are removed or replaced.
void release_wal_keeper(const std::string& db_path);

namespace detail {
struct RetryPolicy {
    int attempts = 1;
    double base_wait = 0.0;
    double pause(int attempt) const { return base_wait * static_cast<double>(1LL << (attempt - 1)); }
};
RetryPolicy retry_policy(const AppConfig& cfg, int max_attempts, double base_wait);
Connection begin_immediate_with_retry(const AppConfig& cfg, const RetryPolicy& policy);
// COMMIT, retried with the policy's back-off while it meets a lock (in the
// rollback journal mode a commit waits for every reader to leave; the
// transaction stays open meanwhile and nothing is written twice). Closes the
// connection when committed; DBRetryExhausted when every attempt met the
// lock, the transaction still open for the caller to roll back.
void commit_with_retry(Connection& conn, const RetryPolicy& policy);
void rollback_and_close(Connection& conn) noexcept;
}  // namespace detail

// The write scope: one immediate transaction, taken up front and retried with
// exponential back-off while the database is locked. The work runs exactly
// once; its writes are committed together (the commit itself retried while a
// lock stops it), or rolled back when it throws.
template <class F>
decltype(auto) with_retry(const AppConfig& cfg, F&& work, int max_attempts = 0, double base_wait = 0.0) {
    const detail::RetryPolicy policy = detail::retry_policy(cfg, max_attempts, base_wait);
    Connection conn = detail::begin_immediate_with_retry(cfg, policy);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F, Connection&>>) {
            std::forward<F>(work)(conn);
            detail::commit_with_retry(conn, policy);
        } else {
            auto result = std::forward<F>(work)(conn);
            detail::commit_with_retry(conn, policy);
            return result;
        }
    } catch (...) {
        detail::rollback_and_close(conn);
        throw;
    }
}

// The read scope: a connection without a transaction, closed in every case.
template <class F>
decltype(auto) readonly(const AppConfig& cfg, F&& work) {
    Connection conn = get_connection(cfg);
    return std::forward<F>(work)(conn);
}

}  // namespace talvern
