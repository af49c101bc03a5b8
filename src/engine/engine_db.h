#pragma once
// Storage of the review engine: its own SQLite file, opened through the C API
// with the same discipline as the case database (busy timeout, writes in an
// immediate transaction retried with back-off while the file is locked).
// Every value reaches SQL as a bound parameter.
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirevo {

using json = nlohmann::json;

// A failure the engine reports to its caller as {"error": "..."}.
class EngineFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Settings the caller gives through init_db.
struct Settings {
    std::string db_path;
    int retry_max_attempts = 6;
    double retry_base_wait_sec = 0.5;
    int busy_timeout_ms = 10000;
};
void configure(const json& args);  // db_path (required), optional retry settings
Settings settings();               // throws when init_db has not run

class Stmt {
public:
    Stmt(sqlite3* db, std::string_view sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, std::nullptr_t);
    Stmt& bind(int i, std::int64_t v);
    Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
    Stmt& bind(int i, double v);
    Stmt& bind(int i, std::string_view v);
    Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
    Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
    Stmt& bind(int i, const json& v);  // string, number, bool or null
    template <class... A>
    Stmt& bind_all(A&&... args) {
        int i = 1;
        (bind(i++, std::forward<A>(args)), ...);
        return *this;
    }

    bool step();
    void run() {
        while (step()) {
        }
    }
    std::int64_t get_int(int i) const { return sqlite3_column_int64(st_, i); }
    std::string get_text(int i) const;
    bool is_null(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
    json row() const;  // the current row as an object keyed by column name

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

class Db {
public:
    explicit Db(const Settings& s);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const std::string& sql);
    Stmt prepare(std::string_view sql) { return Stmt(h_, sql); }
    template <class... A>
    void execute(std::string_view sql, A&&... args) {
        Stmt st(h_, sql);
        st.bind_all(std::forward<A>(args)...);
        st.run();
    }
    template <class... A>
    std::vector<json> rows(std::string_view sql, A&&... args) {
        Stmt st(h_, sql);
        st.bind_all(std::forward<A>(args)...);
        std::vector<json> out;
        while (st.step()) out.push_back(st.row());
        return out;
    }
    template <class... A>
    std::optional<json> first(std::string_view sql, A&&... args) {
        Stmt st(h_, sql);
        st.bind_all(std::forward<A>(args)...);
        if (!st.step()) return std::nullopt;
        return st.row();
    }
    std::int64_t last_id() const { return sqlite3_last_insert_rowid(h_); }
    int changes() const { return sqlite3_changes(h_); }
    bool in_transaction() const { return sqlite3_get_autocommit(h_) == 0; }
    std::vector<std::string> columns(const std::string& table);
    sqlite3* handle() const { return h_; }

private:
    sqlite3* h_ = nullptr;
};

// The unit of work: records are added inside one immediate transaction that
// is taken (with retry) on the first write, committed together, and rolled
// back when the unit is closed without a commit.
class SessionLocal {
public:
    SessionLocal();
    ~SessionLocal() { close(); }
    SessionLocal(const SessionLocal&) = delete;
    SessionLocal& operator=(const SessionLocal&) = delete;

    Db& db() { return *db_; }
    // Takes the write lock now (reads that must see a stable picture before
    // writing call this first).
    void begin();
    // Adds one record of a known type ("Case", "CaseContractFile", ...). Only
    // the record type's own fields are stored; anything else is refused.
    // Returns the new row's id.
    std::int64_t add(const std::string& type, const json& record, const std::string& now);
    void commit();
    void close();

private:
    std::optional<Db> db_;
    bool closed_ = false;
};

// Creates every table and index that is missing (init_db), then adds columns
// that later versions introduced (migrate_db). Both are idempotent.
void init_schema();
void migrate_schema();

// The time stamp of a write: the caller's "now" when given (the application
// passes its own clock), else the local time of the database.
std::string now_text(Db& db, const json& args);

// Helpers for reading arguments.
std::string arg_text(const json& args, const char* key, bool required = false);
std::optional<std::int64_t> arg_int(const json& args, const char* key);
// The text of a column of a row read from the database: empty when the
// column is missing or NULL (older engine files hold NULL in text columns).
std::string row_text(const json& row, const char* key);

}  // namespace mirevo
