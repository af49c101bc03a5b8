// Registration of a case against a real folder tree and database, beside what
// the same bytes cost with the system tools in the same run: `cp` of the
// attachments followed by `sha256sum` of the copies. Goal: a registration
// within 1.3x of copy plus hash. Also the integrity scan of a folder of 200
// files beside `sha256sum` of the same files.
#include "bench/bench_site.h"
#include "core/foundation/config.h"
#include "core/services/integrity.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"
#include "core/services/request_intake_service.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace talvern;

namespace {

void write_random(const fs::path& p, size_t size, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::vector<std::uint64_t> buf((size + 7) / 8);
    for (auto& v : buf) v = gen();
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(size));
}

std::string quote(const fs::path& p) { return "'" + paths::to_utf8(p) + "'"; }

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

struct BenchSite {
    fs::path dir;
    AppConfig cfg;
    std::vector<std::string> big;     // one 50 MB attachment
    std::vector<std::string> small;   // twenty of 100 KB
    fs::path scan_dir;                // 200 files of 64 KB

    BenchSite() {
        dir = fs::temp_directory_path() / ("talvern_intake_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir / "upload");
        cfg = talvern::bench::intake_site(dir);

        write_random(dir / "upload" / "contract.pdf", 50u << 20, 1);
        big.push_back(paths::to_utf8(dir / "upload" / "contract.pdf"));
        fs::create_directories(dir / "upload" / "small");
        for (int i = 0; i < 20; ++i) {
            fs::path p = dir / "upload" / "small" / ("attachment_" + std::to_string(i) + ".docx");
            write_random(p, 100u << 10, 100 + i);
            small.push_back(paths::to_utf8(p));
        }
        scan_dir = dir / "scan";
        fs::create_directories(scan_dir);
        for (int i = 0; i < 200; ++i) write_random(scan_dir / ("f" + std::to_string(i) + ".pdf"), 64u << 10, 1000 + i);
    }
    ~BenchSite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

BenchSite& site() {
    static BenchSite s;
    return s;
}

IntakeRequest request_with(const std::vector<std::string>& files) {
    IntakeRequest r;
    r.type_key = "nda";
    r.type_label = "秘密保持契約";
    r.title = "ベンチマーク";
    r.counterparty = "ABC商事株式会社";
    r.dept = "営業部";
    r.attached_files = files;
    return r;
}

void register_cases(benchmark::State& state, const std::vector<std::string>& files) {
    talvern::bench::run_registrations(state, site().cfg, request_with(files));
}

void copy_and_hash(benchmark::State& state, const std::vector<std::string>& files) {
    BenchSite& s = site();
    const fs::path target = s.dir / "cp_target";
    std::string sources;
    for (const auto& f : files) sources += " '" + f + "'";
    for (auto _ : state) {
        fs::create_directories(target);
        run("cp --preserve=timestamps" + sources + " " + quote(target) + " && sha256sum " + quote(target) +
            "/* > /dev/null");
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}

void BM_Register_50MB(benchmark::State& state) { register_cases(state, site().big); }
void BM_CpSha256sum_50MB(benchmark::State& state) { copy_and_hash(state, site().big); }
void BM_Register_20Small(benchmark::State& state) { register_cases(state, site().small); }
void BM_CpSha256sum_20Small(benchmark::State& state) { copy_and_hash(state, site().small); }

// The fixed part of a registration: numbering, folder, rows, commit, log files.
void BM_Register_NoAttachments(benchmark::State& state) { register_cases(state, {}); }

void BM_ScanArea_200Files(benchmark::State& state) {
    const std::string dir = paths::to_utf8(site().scan_dir);
    for (auto _ : state) benchmark::DoNotOptimize(scan_area(dir));
}
void BM_Sha256sum_200Files(benchmark::State& state) {
    const std::string cmd = "sha256sum " + quote(site().scan_dir) + "/* > /dev/null";
    for (auto _ : state) run(cmd);
}

BENCHMARK(BM_CpSha256sum_50MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Register_50MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CpSha256sum_20Small)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Register_20Small)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Register_NoAttachments)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Sha256sum_200Files)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ScanArea_200Files)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
