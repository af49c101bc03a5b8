#pragma once
// The generated site the case benchmarks share: a database the size of a
// legal department after some years (100,000 cases, 500,000 history rows,
// 50,000 return notes), made once per run, and the bare SQLite reads the
// benchmarks measure themselves against.
#include "core/foundation/config.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvern::bench {

constexpr int kCases = 100000;
constexpr int kHistoryPerCase = 5;
constexpr int kNotes = 50000;
inline const char* const kToday = "2026-04-15";

void check(int rc, sqlite3* db, const char* what);

class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql);
    ~Stmt();
    Stmt& text(int i, const std::string& v);
    Stmt& num(int i, long long v);
    Stmt& null(int i);
    void run();
    sqlite3_stmt* get() const { return st_; }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// The configuration of the generated site (made on first use, removed at
// exit unless TALVERN_BENCH_KEEP=1).
const AppConfig& site();

// A connection opened for one baseline, as the repository opens one per read.
struct BareConnection {
    sqlite3* db = nullptr;
    explicit BareConnection(const AppConfig& cfg);
    ~BareConnection();
};

// Reads every column of every row, as a caller that returns the rows must.
std::size_t bare_rows(const AppConfig& cfg, const std::string& sql, const std::vector<std::string>& args);
// Sum of the last column of every row (a count, or counts per group).
long long bare_count(const AppConfig& cfg, const std::string& sql, const std::vector<std::string>& args);

// Every column of every case, newest change first: what a list read before
// the lists' own read.
extern const std::string kListAll;
// The rows behind the two badge maps.
extern const std::string kExpectationRows;
extern const std::string kResubmissionRows;

// list_all of the case repository over every case, and its bare read.
void BM_list_all(benchmark::State& state);
void BM_list_all_baseline(benchmark::State& state);

}  // namespace talvern::bench
