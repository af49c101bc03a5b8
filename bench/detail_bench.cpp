// Opening the case detail screen for a case with a long life: 300 file
// versions (100 submissions in 00_Request, 150 legal revisions, 50
// counterparty drafts) and 1,000 status history entries, with a stored
// fingerprint snapshot so that the integrity check scans 00_Request.
//
// Measured beside its baseline in the same run: the screen's reads alone,
// from the database (load_case_view: the case, checklist, files, history,
// notes and the approval route) and from the case folder (the integrity
// check reads and fingerprints every submitted file). Opening the screen as
// a signed-in legal user does it — in the shown main window, through its
// navigation, up to the first paint — should take at most twice as long.
// BM_DetailOpen also shows the screen built on its own as a window of its
// own, which adds a window and its backing store that users never wait for.
#include "core/access/auth_migration.h"
#include "core/cases/repository.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"
#include "core/access/auth_models.h"
#include "core/access/auth.h"
#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/services/snapshot.h"
#include "ui/detail/case_view.h"
#include "ui/detail/detail_frame.h"
#include "ui/detail/detail_labels.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace talvern;

namespace {

constexpr const char* kCase = "KQ-2026-000001";
constexpr int kOriginals = 100;
constexpr int kRevisions = 150;
constexpr int kCounterparty = 50;
constexpr int kHistory = 1000;

std::string stamp(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026-%02d-%02d %02d:%02d:00", 1 + (i / 600) % 12, 1 + (i / 24) % 28, i % 24,
                  i % 60);
    return buf;
}

void write_bytes(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

struct DetailSite {
    fs::path dir;
    AppConfig cfg;
    std::unique_ptr<ui::App> app;

    DetailSite() {
        dir = fs::temp_directory_path() / ("talvern_detail_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir / "legal_only");
        cfg.storage_root_general = paths::to_utf8(dir);
        cfg.storage_root_legal_only = paths::to_utf8(dir / "legal_only");
        init_db(cfg);
        run_migration(cfg);
        run_auth_migration(cfg);
        generate();
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(cfg), false);
        app->resize(1100, 700);
    }
    ~DetailSite() {
        app.reset();
        clear_current_session();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void generate() {
        const std::string folder = create_request_folder(cfg, kCase, "NDA", "相手方株式会社");
        const fs::path request_area = paths::from_utf8(get_area_path(folder, AREA_REQUEST));
        with_retry(cfg, [&](Connection& c) {
            Request r;
            r.request_id = kCase;
            r.title = "長期案件の基本契約";
            r.contract_type = "nda";
            r.counterparty = "相手方株式会社";
            r.requester_name = "sato";
            r.requester_dept = "営業部";
            r.status = Status::IN_REVIEW;
            r.eta_date = Date{2026, 12, 25};
            r.folder_path = folder;
            RequestRepo::insert(c, r);
            std::vector<RequestItem> items;
            for (int i = 0; i < 5; ++i) {
                RequestItem it;
                it.request_id = kCase;
                it.item_key = "item" + std::to_string(i);
                it.item_label = "提出物 " + std::to_string(i);
                it.sort_order = i;
                items.push_back(it);
            }
            RequestItemRepo::bulk_insert(c, items);
            auto add = [&](const std::string& kind, const std::string& area, int n) {
                for (int v = 1; v <= n; ++v) {
                    FileRecord f;
                    f.request_id = kCase;
                    f.original_name = kind + "_契約書_v" + std::to_string(v) + ".docx";
                    f.stored_name = f.original_name;
                    f.stored_path = get_area_path(folder, area) + "/" + f.stored_name;
                    f.area = area;
                    f.kind = kind;
                    f.version = v;
                    f.file_size = 40000 + v;
                    f.uploaded_by = "sato";
                    FileRepo::insert(c, f);
                    if (area == AREA_REQUEST) write_bytes(request_area / f.stored_name, std::string(2048, 'a' + v % 26));
                }
            };
            add(FileKind::ORIGINAL, AREA_REQUEST, kOriginals);
            add(FileKind::LEGAL_REVISION, AREA_LEGAL_RETURN, kRevisions);
            add(FileKind::COUNTERPARTY, AREA_LEGAL_WORKING, kCounterparty);
            const auto& statuses = Status::ALL();
            for (int i = 0; i < kHistory; ++i) {
                c.execute(
                    "INSERT INTO status_history (request_id, old_status, new_status, changed_by, comment, changed_at) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                    kCase, statuses[i % 5], statuses[(i + 1) % 5], "houmu",
                    i % 3 ? std::string("確認のうえ差し戻します。条項") + std::to_string(i) + "の修正をお願いします。\n詳細は添付参照"
                          : std::string(),
                    stamp(i));
            }
        });
        write_files_snapshot(folder);
    }
};

// Built on first use, taken down in main() while the application still exists.
std::unique_ptr<DetailSite> g_site;
DetailSite& site() {
    if (!g_site) g_site = std::make_unique<DetailSite>();
    return *g_site;
}

void BM_DetailReads(benchmark::State& state) {
    DetailSite& s = site();
    for (auto _ : state) {
        ui::CaseView v = ui::load_case_view(s.cfg, kCase, ui::DetailRole::LEGAL, true);
        auto diff = check_integrity(v.request->folder_path);
        benchmark::DoNotOptimize(v.files.size() + v.history.size());
        benchmark::DoNotOptimize(diff);
    }
    state.counters["files"] = kOriginals + kRevisions + kCounterparty;
    state.counters["history"] = kHistory;
}
BENCHMARK(BM_DetailReads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DetailOpen(benchmark::State& state) {
    DetailSite& s = site();
    for (auto _ : state) {
        auto* frame = new ui::DetailFrame(s.app.get(), kCase, ui::DetailRole::LEGAL);
        frame->resize(1100, 650);
        frame->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(frame->view().files.size());
        state.PauseTiming();  // closing the screen is not part of opening it
        delete frame;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DetailOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Signs a legal user in on the shown main window (which then shows the
// legal home), as before a user opens a case from a list.
void sign_in_legal(DetailSite& s) {
    if (s.app->session()) return;
    UserSession u;
    u.user_id = 1;
    u.login_id = "houmu";
    u.display_name = "法務 太郎";
    u.role_codes = {RoleCode::LEGAL};
    u.primary_role = RoleCode::LEGAL;
    s.app->show();
    s.app->after_login(u);
    QCoreApplication::processEvents();
}

// Opens the case in the main window; the screen it replaces is taken down
// outside the measured time (closing is not part of opening).
void open_in_window(DetailSite& s) {
    s.app->show_detail(kCase, ui::DetailRole::LEGAL);
    QCoreApplication::processEvents();
}
void take_down_replaced() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void BM_DetailOpenInWindow(benchmark::State& state) {
    DetailSite& s = site();
    sign_in_legal(s);
    for (auto _ : state) {
        open_in_window(s);
        state.PauseTiming();
        take_down_replaced();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DetailOpenInWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The two side by side in every iteration, so that a busy machine slows
// both alike: CPU time of the reads, of the whole opening in the main
// window, and their ratio (goal: at most 2). The screen's texts are
// measured once per program; `first_showing` forgets them before every
// opening, as for texts the program shows for the first time.
void open_beside_reads(benchmark::State& state, bool first_showing) {
    DetailSite& s = site();
    sign_in_legal(s);
    double reads = 0, open = 0;
    for (auto _ : state) {
        if (first_showing) ui::DetailLabel::forget_measures();
        double t0 = thread_cpu_ms();
        ui::CaseView v = ui::load_case_view(s.cfg, kCase, ui::DetailRole::LEGAL, true);
        auto diff = check_integrity(v.request->folder_path);
        benchmark::DoNotOptimize(v.files.size());
        benchmark::DoNotOptimize(diff);
        double t1 = thread_cpu_ms();
        open_in_window(s);
        double t2 = thread_cpu_ms();
        take_down_replaced();
        reads += t1 - t0;
        open += t2 - t1;
    }
    if (!qobject_cast<ui::DetailFrame*>(s.app->current_screen())) state.SkipWithError("the case screen did not open");
    const double n = static_cast<double>(state.iterations());
    state.counters["reads_ms"] = reads / n;
    state.counters["open_ms"] = open / n;
    state.counters["ratio"] = reads > 0 ? open / reads : 0;
}
void BM_DetailOpenBesideReads(benchmark::State& state) { open_beside_reads(state, false); }
BENCHMARK(BM_DetailOpenBesideReads)->Unit(benchmark::kMillisecond)->MinTime(4.0);
void BM_DetailOpenBesideReadsFirstShowing(benchmark::State& state) { open_beside_reads(state, true); }
BENCHMARK(BM_DetailOpenBesideReadsFirstShowing)->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

// The widgets need the application object around every benchmark.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication qt(qt_argc, argv);
    ui::theme::apply_app_theme(qt);  // as the program runs: with its theme
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_site.reset();
    return 0;
}
