// The auditor's list and counts on 10,000 cases (bench/audit_bench_site.h).
//
// Each measured path runs beside a baseline in the same run that does the
// same reads and nothing else: the same repository read of the cases, the
// same statements over the history and the files, and the same calls of the
// review engine (one per engine part, improvement actions included). The
// ratio is then what the analysis itself costs. Goals: the counts within
// 1.5x of their baseline; the list, which analyses every case on top of its
// reads, within 2x.
#include "audit_bench_site.h"

#include "core/cases/repository.h"
#include "core/services/audit_service.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace talvern;
using talvern::bench::kCases;
using talvern::bench::site;
using talvern::bench::Site;
using Part = mirevo::audit_reads::AuditPart;

namespace {

// Steps through every row of `sql`, reading the named columns as text.
long long scan(sqlite3* db, const char* sql, std::initializer_list<const char*> names) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::vector<int> columns;
    for (const char* n : names)
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            if (std::string(sqlite3_column_name(st, i)) == n) columns.push_back(i);
    long long bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int i : columns) bytes += sqlite3_column_bytes(st, i) + (sqlite3_column_text(st, i) ? 1 : 0);
    sqlite3_finalize(st);
    return bytes;
}

std::vector<std::string> ids_of(const std::vector<Request>& cases) {
    std::vector<std::string> ids;
    ids.reserve(cases.size());
    for (const auto& c : cases) ids.push_back(c.request_id);
    return ids;
}

// The engine's parts as the list and the counts read them: one light read
// per part, then the improvement actions of the listed cases.
size_t read_engine(const std::vector<std::string>& ids, std::initializer_list<Part> parts) {
    size_t n = 0;
    for (Part p : parts) n += mirevo::audit_reads::bulk(ids, true, {p}).size();
    if (auto actions = mirevo::list_actions_for_cases(ids)) n += actions->size();
    return n;
}

void BM_List_Baseline_SameReads(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        std::vector<Request> cases = RequestRepo::list_all(s.cfg, true);
        // The list's history and file reads: every row, the columns it uses, one read scope each.
        long long bytes = readonly(s.cfg, [](Connection& c) {
            return scan(c.handle(), "SELECT * FROM status_history", {"request_id", "old_status", "new_status"});
        });
        bytes += readonly(s.cfg, [](Connection& c) { return scan(c.handle(), "SELECT * FROM files", {"request_id", "kind"}); });
        size_t engine = s.engine ? read_engine(ids_of(cases), {Part::Memos, Part::Decisions, Part::Diffs}) : 0;
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(engine);
    }
    state.counters["engine"] = s.engine ? 1 : 0;
}

void BM_ListAuditCases(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        auto list = list_audit_cases(s.cfg);
        if (list.size() != static_cast<size_t>(kCases)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(list);
    }
}

void BM_Counts_Baseline_SameReads(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        std::vector<Request> cases = RequestRepo::list_all(s.cfg, true);
        long long bytes = readonly(s.cfg, [](Connection& c) {
            return scan(c.handle(),
                        "SELECT DISTINCT request_id FROM status_history WHERE old_status = 'READY_FOR_APPROVAL' "
                        "AND new_status = 'REQUESTER_WAITING'",
                        {"request_id"});
        });
        size_t engine = s.engine ? read_engine(ids_of(cases), {Part::Memos, Part::Decisions}) : 0;
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(engine);
    }
}

void BM_SummaryCounts(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        auto counts = compute_audit_summary_counts(s.cfg);
        if (counts["total"] != kCases) state.SkipWithError("wrong total");
        benchmark::DoNotOptimize(counts);
    }
}

// No reads: the cross-tabs work on the list in memory.
void BM_CrossTabs(benchmark::State& state) {
    auto list = list_audit_cases(site().cfg);
    for (auto _ : state) benchmark::DoNotOptimize(compute_cross_tabs(list));
}

BENCHMARK(BM_List_Baseline_SameReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAuditCases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Counts_Baseline_SameReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossTabs)->Unit(benchmark::kMillisecond);

}  // namespace
