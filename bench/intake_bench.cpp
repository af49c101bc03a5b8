// Registration of a case against a real folder tree and database, beside the
// physical work on the same bytes done in-process in the same run: read each
// attachment, SHA-256 it with OpenSSL, write the copy, with the same block
// size and the same flushes, and put the copies on disk as a registration
// must before its rows commit (writing out started as each copy is written,
// then each copy synced, then the folder holding them). Goal: a registration
// of one 50 MB file and of 20 small files within 1.3x of that. The same
// copies without any sync are measured for reference (BM_PhysicalNoSync_*):
// no registration can come near them, since its commit alone is a sync. Also
// the integrity scan of a folder of 200 files beside reading and hashing the
// same files in-process.
//
// (A baseline through the shell, `cp` and `sha256sum`, pays two process
// starts and a SHA-256 some three times slower than OpenSSL's, so beating it
// says nothing about the registration's own cost.)
#include "intake_bench_site.h"

#include "core/foundation/paths.h"
#include "core/services/integrity.h"
#include "core/services/request_intake_service.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace talvern;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Reads `src` in 1 MiB blocks into SHA-256 and, with `dest`, writes each block
// there; flushed and closed as a stored copy is. Returns the digest's first byte
// so nothing can be left out.
unsigned char read_hash_write(const fs::path& src, const fs::path* dest) {
    static std::vector<char> buf(1 << 20);
    FilePtr in(std::fopen(src.c_str(), "rb"));
    FilePtr out(dest ? std::fopen(dest->c_str(), "wbx") : nullptr);
    if (!in || (dest && !out)) throw std::runtime_error("open failed: " + src.string());
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    for (;;) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
        if (out && n > 0 && std::fwrite(buf.data(), 1, n, out.get()) != n) throw std::runtime_error("write failed");
        EVP_DigestUpdate(ctx.get(), buf.data(), n);
        if (n < buf.size()) break;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    if (out && (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0)) throw std::runtime_error("flush failed");
    return md[0];
}

struct BenchSite : bench::IntakeBenchSite {
    std::vector<std::string> big;     // one 50 MB attachment
    std::vector<std::string> small;   // twenty of 100 KB
    fs::path scan_dir;                // 200 files of 64 KB

    BenchSite() : IntakeBenchSite("intake_bench") {
        bench::write_random(dir / "upload" / "contract.pdf", 50u << 20, 1);
        big.push_back(paths::to_utf8(dir / "upload" / "contract.pdf"));
        fs::create_directories(dir / "upload" / "small");
        for (int i = 0; i < 20; ++i) {
            fs::path p = dir / "upload" / "small" / ("attachment_" + std::to_string(i) + ".docx");
            bench::write_random(p, 100u << 10, 100 + i);
            small.push_back(paths::to_utf8(p));
        }
        scan_dir = dir / "scan";
        fs::create_directories(scan_dir);
        for (int i = 0; i < 200; ++i)
            bench::write_random(scan_dir / ("f" + std::to_string(i) + ".pdf"), 64u << 10, 1000 + i);
    }
};

BenchSite& site() {
    static BenchSite s;
    return s;
}

void register_cases(benchmark::State& state, const std::vector<std::string>& files) {
    bench::run_registrations(state, site().cfg, bench::bench_request(files));
}

void sync_path(const fs::path& p, bool dir) {
    const int fd = ::open(p.c_str(), O_RDONLY | (dir ? O_DIRECTORY : 0));
    if (fd < 0 || (dir ? ::fsync(fd) : ::fdatasync(fd)) != 0) throw std::runtime_error("sync failed: " + p.string());
    ::close(fd);
}

void start_writeback(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("open failed: " + p.string());
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

void physical_copy(benchmark::State& state, const std::vector<std::string>& files, bool durable) {
    BenchSite& s = site();
    const fs::path target = s.dir / "physical_target";
    std::vector<fs::path> written;
    for (auto _ : state) {
        fs::create_directories(target);
        written.clear();
        for (const auto& f : files) {
            const fs::path src = paths::from_utf8(f), dest = target / src.filename();
            benchmark::DoNotOptimize(read_hash_write(src, &dest));
            if (durable) start_writeback(dest);
            written.push_back(dest);
        }
        if (durable) {
            for (const auto& w : written) sync_path(w, false);
            sync_path(target, true);
        }
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}

void BM_Register_50MB(benchmark::State& state) { register_cases(state, site().big); }
void BM_Physical_50MB(benchmark::State& state) { physical_copy(state, site().big, true); }
void BM_Register_20Small(benchmark::State& state) { register_cases(state, site().small); }
void BM_Physical_20Small(benchmark::State& state) { physical_copy(state, site().small, true); }
void BM_PhysicalNoSync_50MB(benchmark::State& state) { physical_copy(state, site().big, false); }
void BM_PhysicalNoSync_20Small(benchmark::State& state) { physical_copy(state, site().small, false); }

// The fixed part of a registration: numbering, folder, rows, commit, log files.
void BM_Register_NoAttachments(benchmark::State& state) { register_cases(state, {}); }

void BM_ScanArea_200Files(benchmark::State& state) {
    const std::string dir = paths::to_utf8(site().scan_dir);
    for (auto _ : state) benchmark::DoNotOptimize(scan_area(dir));
}
void BM_ReadHash_200Files(benchmark::State& state) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(site().scan_dir)) files.push_back(e.path());
    for (auto _ : state)
        for (const auto& f : files) benchmark::DoNotOptimize(read_hash_write(f, nullptr));
}

BENCHMARK(BM_PhysicalNoSync_50MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Physical_50MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Register_50MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PhysicalNoSync_20Small)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Physical_20Small)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Register_20Small)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Register_NoAttachments)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ReadHash_200Files)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ScanArea_200Files)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
