#pragma once
// Shared test fixtures: a temporary site (folders, configuration, database),
// a log capture, and helpers to run a second process against the database.
#include "core/foundation/config.h"
#include "core/foundation/log.h"

#include <filesystem>
#include <string>
#include <vector>

namespace talvern::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Collects log lines while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines(LogLevel at_least = LogLevel::Debug) const;
    std::vector<std::string> messages(LogLevel at_least = LogLevel::Debug) const;  // without time/level prefix
    bool contains(const std::string& fragment, LogLevel at_least = LogLevel::Debug) const;
    int count(const std::string& fragment, LogLevel at_least = LogLevel::Debug) const;
    void clear();

private:
    struct Entry {
        LogLevel level;
        std::string line;
    };
    std::vector<Entry> entries_;
};

// A ready site: storage roots and database in a temporary folder, a valid
// configuration (eight contract types), schema and migrations applied.
class TempSite {
public:
    explicit TempSite(bool migrate = true);
    ~TempSite();
    const AppConfig& cfg() const { return cfg_; }
    AppConfig& mutable_cfg() { return cfg_; }
    const TempDir& dir() const { return dir_; }
    std::string db_path() const { return cfg_.resolved_db_path(); }

private:
    TempDir dir_;
    AppConfig cfg_;
};

// The journal mode the tests' databases run in: "WAL" (the local-disk
// choice), or "DELETE" when TALVERN_TEST_JOURNAL_MODE=DELETE asks for the
// mode of a network share.
const std::string& journal_mode_under_test();

// A configuration text that validates, with roots under `root`.
std::string valid_config_yaml(const std::filesystem::path& root);
std::filesystem::path schema_path();

// From now on the COMMIT of every write scope that adds an audit_log row
// fails, and the scope rolls back: the commit itself refuses (a deferred
// foreign key that nothing satisfies), after everything inside the scope
// went through.
void fail_commits_that_write_audit(const AppConfig& cfg);
void write_file(const std::filesystem::path& p, const std::string& text);
std::string read_file(const std::filesystem::path& p);
// The files this process holds open whose path contains `part` (a file held
// open is one Windows never deletes).
std::vector<std::string> open_files_containing(const std::string& part);

}  // namespace talvern::testing
