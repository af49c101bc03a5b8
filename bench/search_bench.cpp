// The case search over the generated site of bench_site.h (100,000 cases with
// names built from 10,000 counterparties), each query beside, in the same
// run, a LIKE '%…%' scan of the same columns returning the same rows (goal:
// the search at least ten times faster and below 20 ms); and the upkeep of
// the search index: registering a case through the intake on a site with the
// index beside one without it (goal: at most 10 % more).
//
// Queries: "都ミラ" (three characters across the words of 東都ミライ…, about
// 100 cases), "リンク" (three characters of a common name part, about 2,000
// cases) and "都ミライ物" (five characters, about 10 cases).
#include "bench/bench_site.h"
#include "bench/intake_bench_site.h"
#include "core/cases/case_list_query.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace talvern;
using namespace talvern::bench;

namespace {

// The list's columns of every case any of whose searched columns holds the
// word, read by a scan.
const std::string kLikeScan =
    "SELECT id, request_id, title, contract_type, counterparty, requester_name, requester_dept, status, eta_mode, "
    "eta_date, eta_relative_days, has_unread_upload, created_at, updated_at FROM requests WHERE "
    "(request_id LIKE ?1 OR title LIKE ?1 OR counterparty LIKE ?1 OR note LIKE ?1 OR requester_dept LIKE ?1 "
    "OR requester_name LIKE ?1)";

void search(benchmark::State& state, const std::string& word) {
    const AppConfig& cfg = site();
    CaseListQuery q = query_for_filter(ListFilter::ALL, true, "");
    q.search = word;
    const std::size_t expected = bare_rows(cfg, kLikeScan, {"%" + word + "%"});
    for (auto _ : state) {
        CaseList rows = list_cases(cfg, q);
        if (rows.size() != expected) state.SkipWithError("not the rows of the scan");
        benchmark::DoNotOptimize(rows.size());
    }
    state.counters["rows"] = static_cast<double>(expected);
}

void like_scan(benchmark::State& state, const std::string& word) {
    const AppConfig& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kLikeScan, {"%" + word + "%"}));
}

void BM_search_3chars(benchmark::State& state) { search(state, "都ミラ"); }
void BM_search_3chars_like_scan(benchmark::State& state) { like_scan(state, "都ミラ"); }
void BM_search_3chars_common(benchmark::State& state) { search(state, "リンク"); }
void BM_search_3chars_common_like_scan(benchmark::State& state) { like_scan(state, "リンク"); }
void BM_search_5chars(benchmark::State& state) { search(state, "都ミライ物"); }
void BM_search_5chars_like_scan(benchmark::State& state) { like_scan(state, "都ミライ物"); }

// ------------------------------------------------------------ index upkeep

// An intake site of its own; without the index its triggers and table are
// taken away again after the migration, as on a database before the index.
struct IntakeSite : IntakeBenchSite {
    explicit IntakeSite(bool with_index) : IntakeBenchSite(with_index ? "search_bench_index" : "search_bench_plain") {
        if (!with_index)
            with_retry(cfg, [](Connection& c) {
                c.exec("DROP TRIGGER requests_fts_insert; DROP TRIGGER requests_fts_delete; "
                       "DROP TRIGGER requests_fts_update; DROP TABLE requests_fts;");
            });
    }
};

void register_cases(benchmark::State& state, bool with_index) {
    static IntakeSite indexed(true), plain(false);
    IntakeSite& s = with_index ? indexed : plain;
    IntakeRequest req = bench_request({});
    req.title = "秘密保持契約（新規）レビュー依頼";
    req.counterparty = "株式会社東都ミライ物産";
    req.dept = "営業第一部";
    req.note = "至急の確認をお願いします。先方との締結希望日は来月末です。";
    run_registrations(state, s.cfg, req);
}

void BM_register_with_index(benchmark::State& state) { register_cases(state, true); }
void BM_register_without_index(benchmark::State& state) { register_cases(state, false); }

}  // namespace

BENCHMARK(BM_search_3chars)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_search_3chars_like_scan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_search_3chars_common)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_search_3chars_common_like_scan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_search_5chars)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_search_5chars_like_scan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_register_without_index)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_register_with_index)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);
