// Two processes on one site: while the first registers a case with a 1 GB
// attachment, the second registers a case without attachments. Measured: the
// second registration's time (the benchmark's time) beside the first one's
// copy time (counter copy_ms) in the same run; goal: the second waits less
// than a tenth of the copy (counter second_per_copy < 0.1).
//
// For comparison, the same with the copy made inside the write scope, as
// registration did before attachments were staged: there the second waits
// for the whole copy.
#include "intake_bench_site.h"

#include "core/foundation/db.h"
#include "core/foundation/paths.h"
#include "core/services/folder_manager.h"
#include "core/services/request_intake_service.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace talvern;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBigSize = std::size_t{1} << 30;

struct LockSite : bench::IntakeBenchSite {
    std::string big;

    LockSite() : IntakeBenchSite("intake_lock_bench", "max_file_size_mb: 2048\n") {
        big = paths::to_utf8(dir / "upload" / "contract.pdf");
        bench::write_random(paths::from_utf8(big), kBigSize, 7);
    }
    // The case folders made by a run go again, so the share does not fill up.
    void clear_cases() const {
        for (const auto& root : {cfg.storage_root_general, cfg.storage_root_legal_only})
            for (const auto& e : fs::directory_iterator(paths::from_utf8(root)))
                if (e.is_directory()) fs::remove_all(e.path());
    }
};

LockSite& site() {
    static LockSite s;
    return s;
}

void write_all(int fd, const void* data, std::size_t n) {
    if (::write(fd, data, n) != static_cast<ssize_t>(n)) throw std::runtime_error("pipe write");
}
void read_all(int fd, void* data, std::size_t n) {
    if (::read(fd, data, n) != static_cast<ssize_t>(n)) throw std::runtime_error("pipe read");
}

// The first process: signals once its copy has begun, then reports how long
// the copy took (ms) when done.
using FirstWriter = void (*)(const LockSite&, int started_fd, double& copy_ms);

void register_staged(const LockSite& s, int started_fd, double& copy_ms) {
    IntakeRequest req = bench::bench_request({s.big});
    Clock::time_point first{}, last{};
    req.copy_progress = [&](std::int64_t, std::int64_t) {
        last = Clock::now();
        if (first == Clock::time_point{}) {
            first = last;
            char c = 'c';
            write_all(started_fd, &c, 1);
        }
    };
    register_request(req, s.cfg, "first");
    copy_ms = std::chrono::duration<double, std::milli>(last - first).count();
}

// The former way: numbering, then the copy, all under the write lock.
void register_copy_inside_lock(const LockSite& s, int started_fd, double& copy_ms) {
    with_retry(s.cfg, [&](Connection& conn) {
        conn.execute("INSERT INTO audit_log(action, actor) VALUES ('BENCH', 'first')");
        char c = 'c';
        write_all(started_fd, &c, 1);
        const auto t0 = Clock::now();
        std::string digest;
        const std::string dest = paths::to_utf8(paths::from_utf8(s.cfg.storage_root_general) / "old_way");
        fs::create_directories(paths::from_utf8(dest));
        copy_file_safe(s.big, dest, s.cfg.path_max_length, nullptr, &digest);
        copy_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    });
}

void second_during_first(benchmark::State& state, FirstWriter first_writer) {
    LockSite& s = site();
    double copy_total = 0, second_total = 0;
    for (auto _ : state) {
        int started[2], result[2];
        if (pipe(started) != 0 || pipe(result) != 0) throw std::runtime_error("pipe");
        pid_t pid = fork();
        if (pid == 0) {
            close(started[0]);
            close(result[0]);
            double copy_ms = -1;
            try {
                first_writer(s, started[1], copy_ms);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "first process: %s\n", e.what());
            }
            write_all(result[1], &copy_ms, sizeof copy_ms);
            _exit(0);
        }
        close(started[1]);
        close(result[1]);
        char c;
        read_all(started[0], &c, 1);  // the first process is copying now

        const auto t0 = Clock::now();
        register_request(bench::bench_request({}), s.cfg, "second");
        const double second_s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(second_s);

        double copy_ms = -1;
        read_all(result[0], &copy_ms, sizeof copy_ms);
        int status = 0;
        waitpid(pid, &status, 0);
        close(started[0]);
        close(result[0]);
        if (copy_ms < 0) state.SkipWithError("the first registration failed");
        copy_total += copy_ms;
        second_total += second_s * 1000;
        state.PauseTiming();
        s.clear_cases();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["copy_ms"] = copy_total / n;
    state.counters["second_ms"] = second_total / n;
    state.counters["second_per_copy"] = copy_total > 0 ? second_total / copy_total : 0;
}

void BM_SecondRegistration_WhileFirstStages1GB(benchmark::State& state) {
    second_during_first(state, register_staged);
}
void BM_SecondRegistration_WhileFirstCopies1GBInsideTheLock(benchmark::State& state) {
    second_during_first(state, register_copy_inside_lock);
}

BENCHMARK(BM_SecondRegistration_WhileFirstStages1GB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SecondRegistration_WhileFirstCopies1GBInsideTheLock)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
