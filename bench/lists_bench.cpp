// The legal home over the generated site of bench_site.h, where a legal user
// sees all 100,000 cases: the whole refresh of the screen (the card counts,
// the case list read, both badge maps, the table's model and the view's
// layout and paint; the table reads the rows it paints), beside, in the same
// run,
//   - list_all of the case repository, the read a list used before (goal:
//     the whole refresh in at most half its time), and
//   - the bare reads of what the home shows: the list's columns of every
//     case, the three counts and the two maps through the SQLite C API
//     (goal: the refresh within 1.5x of them).
#include "bench/bench_site.h"
#include "core/access/auth_migration.h"
#include "core/cases/case_list_query.h"
#include "core/cases/repository.h"
#include "ui/lists/home_legal.h"
#include "ui/lists/inline_list.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

using namespace talvern;
using namespace talvern::bench;

namespace {

// The list's columns of every case, newest change first; the counts and the
// maps of the home.
const std::string kListShown =
    "SELECT request_id, title, contract_type, counterparty, requester_name, requester_dept, status, eta_mode, "
    "eta_date, eta_relative_days, has_unread_upload, created_at, updated_at FROM requests "
    "ORDER BY updated_at DESC, id DESC";
const std::string kCountByStatus = "SELECT status, COUNT(*) FROM requests GROUP BY status";
const std::string kCountOverdue =
    "SELECT COUNT(*) FROM requests WHERE eta_mode = ? AND eta_date > ? AND eta_date < ? AND (status < ? OR status > ?)";
const std::string kCountUnread = "SELECT COUNT(*) FROM requests WHERE has_unread_upload = ?";
ui::App* g_app = nullptr;

// The main window in the capture mode (nobody signed in sees every case),
// acting as legal staff, with its legal home built.
ui::HomeLegalFrame& legal_home() {
    if (!g_app) {
        const AppConfig& cfg = site();
        run_auth_migration(cfg);
        g_app = new ui::App(std::make_shared<const AppConfig>(cfg), true);
        g_app->resize(1100, 700);
        g_app->show();
        g_app->set_role_and_navigate("legal_staff");
        QApplication::processEvents();
    }
    return *dynamic_cast<ui::HomeLegalFrame*>(g_app->screen("home_legal"));
}

void BM_legal_home_refresh(benchmark::State& state) {
    ui::HomeLegalFrame& home = legal_home();
    for (auto _ : state) {
        home.refresh();
        // The view lays out and paints what the model now holds.
        QApplication::processEvents();
        if (home.list()->get_count() != kCases) state.SkipWithError("wrong row count");
    }
    state.counters["rows"] = home.list()->get_count();
}

// The same reads without the screen: counts, list, maps.
void BM_legal_home_reads(benchmark::State& state) {
    const AppConfig& cfg = site();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SummaryRepo::count_by_status(cfg, true).size());
        benchmark::DoNotOptimize(SummaryRepo::count_overdue(cfg, true));
        benchmark::DoNotOptimize(SummaryRepo::count_unread_uploads(cfg));
        auto rows = list_cases(cfg, query_for_filter(ListFilter::ALL, true, "sato"));
        if (rows.size() != kCases) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(ReturnNoteRepo::latest_expectation_map(cfg).size());
        benchmark::DoNotOptimize(StatusRepo::latest_resubmission_map(cfg).size());
    }
}

// A click on a heading of the legal home's table once its rows are at hand:
// the rows in that column's order, and back to the read's order.
void BM_legal_home_sort(benchmark::State& state) {
    ui::HomeLegalFrame& home = legal_home();
    home.refresh();
    home.list()->model()->read_all_rows();
    auto column = static_cast<ui::CaseColumn>(state.range(0));
    const int section = home.list()->model()->column_index(column);
    for (auto _ : state) {
        home.list()->proxy()->sort(section, Qt::AscendingOrder);
        home.list()->proxy()->sort(-1);
    }
    state.SetLabel(ui::case_column_heading(column).toStdString());
}

// The first click on a heading after a refresh, which reads the rows not
// painted yet: the refresh and the sorted view together.
void BM_legal_home_refresh_then_sort(benchmark::State& state) {
    ui::HomeLegalFrame& home = legal_home();
    auto column = static_cast<ui::CaseColumn>(state.range(0));
    const int section = home.list()->model()->column_index(column);
    for (auto _ : state) {
        home.refresh();
        QApplication::processEvents();
        home.list()->proxy()->sort(section, Qt::AscendingOrder);
        QApplication::processEvents();
        state.PauseTiming();
        home.list()->proxy()->sort(-1);
        state.ResumeTiming();
    }
    state.SetLabel(ui::case_column_heading(column).toStdString());
}

void BM_legal_home_baseline(benchmark::State& state) {
    const AppConfig& cfg = site();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare_count(cfg, kCountByStatus, {}));
        benchmark::DoNotOptimize(bare_count(cfg, kCountOverdue, {"fixed", "", kToday, "COMPLETED", "COMPLETED"}));
        benchmark::DoNotOptimize(bare_count(cfg, kCountUnread, {"1"}));
        benchmark::DoNotOptimize(bare_rows(cfg, kListShown, {}));
        benchmark::DoNotOptimize(bare_rows(cfg, kExpectationRows, {""}));
        benchmark::DoNotOptimize(bare_rows(cfg, kResubmissionRows, {""}));
    }
}

void BM_list_shown_baseline(benchmark::State& state) {
    const AppConfig& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kListShown, {}));
}

}  // namespace

BENCHMARK(BM_legal_home_refresh)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_legal_home_reads)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_legal_home_sort)
    ->Unit(benchmark::kMillisecond)
    ->Arg(static_cast<int>(ui::CaseColumn::Title))
    ->Arg(static_cast<int>(ui::CaseColumn::Type))
    ->Arg(static_cast<int>(ui::CaseColumn::Flag))
    ->Arg(static_cast<int>(ui::CaseColumn::Eta))
    ->Arg(static_cast<int>(ui::CaseColumn::Status));
BENCHMARK(BM_legal_home_refresh_then_sort)
    ->Unit(benchmark::kMillisecond)
    ->Arg(static_cast<int>(ui::CaseColumn::Title))
    ->Arg(static_cast<int>(ui::CaseColumn::Status));
BENCHMARK(BM_legal_home_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_shown_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_all)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_all_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    ui::theme::apply_app_theme(qapp);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_app;
    return 0;
}
