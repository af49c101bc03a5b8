// The auditor's screens on 10,000 cases (bench/audit_bench_site.h) and
// 100,000 authentication events, offscreen, each beside a baseline measured
// in the same run:
//
// - the auditor home's refresh (counts, list, filter, table, cross-tabs)
//   against list_audit_cases plus compute_audit_summary_counts alone.
//   Goal: within 1.5x.
// - the audit-log search, in the core and in the window's view (reading,
//   filtering and filling the table), against the bare reads it rests on:
//   the latest 1000 entries and the users. Goal: within 2x.
#include "audit_bench_site.h"

#include "core/access/auth_audit_search.h"
#include "core/access/auth_migration.h"
#include "core/access/auth_models.h"
#include "core/access/auth_repository.h"
#include "core/services/audit_service.h"
#include "ui/audit/home_auditor_frame.h"
#include "ui/shell/app.h"
#include "ui/widgets/auth_audit_log_view.h"
#include "ui/widgets/text_table.h"

#include <QApplication>
#include <QLineEdit>
#include <QSortFilterProxyModel>

#include <benchmark/benchmark.h>

using namespace talvern;
using talvern::bench::kCases;
using talvern::bench::Site;

namespace {

constexpr int kEvents = 100000;
constexpr int kUsers = 200;

void seed_sign_ins(Site& s) {
    run_auth_migration(s.cfg);
    Connection c = get_connection(s.cfg);
    c.exec("PRAGMA synchronous = OFF; BEGIN");
    for (int u = 0; u < kUsers; ++u)
        c.execute("INSERT INTO users (login_id, display_name, password_hash, password_salt) VALUES (?, ?, 'x', 'y')",
                  strfmt("user%03d", u), strfmt("利用者 %03d", u));
    Statement ev = c.prepare(
        "INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json, created_at) VALUES (?, ?, ?, ?)");
    const auto& events = AuthEvent::ALL();
    for (int i = 0; i < kEvents; ++i) {
        ev.reset();
        // Spread over about a year, a few minutes apart.
        ev.bind_all(1 + i % kUsers, events[static_cast<size_t>(i) % events.size()],
                    strfmt(R"({"login_id": "user%03d", "n": %d})", i % kUsers, i),
                    DateTime{Date{2025, 4, 1}, 0, 0, 0}.add_seconds(i * 300LL).format_seconds());
        ev.run();
    }
    c.exec("COMMIT");
}

Site& site() { return talvern::bench::site(seed_sign_ins); }

QApplication& qt() {
    static int argc = 1;
    static char name[] = "auditor_screens_ui_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// The main window showing the auditor home, as the capture mode opens it.
struct Window {
    ui::App app;
    ui::HomeAuditorFrame* home = nullptr;
    Window() : app((qt(), std::make_shared<const AppConfig>(site().cfg)), true) {
        app.resize(1280, 960);
        app.show();
        app.set_role_and_navigate("auditor");
        QApplication::processEvents();
        home = qobject_cast<ui::HomeAuditorFrame*>(app.screen("home_auditor"));
    }
    bool ready(benchmark::State& state) const {
        if (!home) state.SkipWithError("no auditor home");
        return home != nullptr;
    }
};

void BM_HomeRefresh_Baseline_ListAndCounts(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        auto counts = compute_audit_summary_counts(s.cfg);
        auto list = list_audit_cases(s.cfg);
        if (list.size() != static_cast<size_t>(kCases)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(list);
    }
}

void BM_HomeRefresh(benchmark::State& state) {
    Window w;
    if (!w.ready(state)) return;
    for (auto _ : state) {
        w.home->refresh();
        if (w.home->badge_text() != QStringLiteral("(%1 件)").arg(kCases)) state.SkipWithError("wrong row count");
    }
}

// The same with a card's filter and a sorted column in place.
void BM_HomeRefresh_FilteredAndSorted(benchmark::State& state) {
    Window w;
    if (!w.ready(state)) return;
    w.home->click_card("warning");
    w.home->case_proxy()->sort(3, Qt::AscendingOrder);
    for (auto _ : state) w.home->refresh();
}

void BM_LogSearch_Baseline_BareReads(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        auto entries = AuthAuditRepo::list_recent(s.cfg, AUTH_AUDIT_SEARCH_LIMIT);
        auto users = UserRepo::list_all(s.cfg);
        benchmark::DoNotOptimize(entries);
        benchmark::DoNotOptimize(users);
    }
}

void BM_LogSearch_Core(benchmark::State& state) {
    Site& s = site();
    // A range, a type and a user: every filter at work.
    AuthAuditFilter filter{"2026-01-01", "2026-12", AuthEvent::label(AuthEvent::LOGIN_SUCCESS), "利用者"};
    for (auto _ : state) benchmark::DoNotOptimize(search_auth_audit(s.cfg, filter));
}

void BM_LogSearch_Window(benchmark::State& state) {
    qt();
    ui::AuthAuditLogView view(nullptr, std::make_shared<const AppConfig>(site().cfg), {});
    view.findChild<QLineEdit*>("auth_log_user")->setText("user");
    for (auto _ : state) {
        view.search();
        if (view.model()->rowCount() != AUTH_AUDIT_SEARCH_LIMIT) state.SkipWithError("wrong row count");
    }
}

BENCHMARK(BM_HomeRefresh_Baseline_ListAndCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeRefresh_FilteredAndSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSearch_Baseline_BareReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSearch_Core)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSearch_Window)->Unit(benchmark::kMillisecond);

}  // namespace
