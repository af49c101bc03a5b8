#pragma once
// What the intake benchmarks share: a scratch site (roots, configuration,
// database) in a temporary folder of its own, random files, and the request.
#include "scratch_site.h"
#include "core/foundation/paths.h"
#include "core/services/intake_dto.h"
#include "core/services/request_intake_service.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace talvern::bench {

// Writes `size` random bytes, 1 MiB at a time.
inline void write_random(const std::filesystem::path& p, std::size_t size, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(p, std::ios::binary);
    for (std::size_t done = 0; done < size;) {
        for (auto& v : block) v = gen();
        const std::size_t n = std::min(size - done, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

struct IntakeBenchSite : ScratchSite {
    // `extra_yaml`: further configuration lines.
    IntakeBenchSite(const std::string& name, const std::string& extra_yaml = {})
        : ScratchSite(name, "  nda: {label: 秘密保持契約, items: [{key: draft, label: 契約書ドラフト}]}\n", extra_yaml) {
        std::filesystem::create_directories(dir / "upload");
    }
};

inline IntakeRequest bench_request(const std::vector<std::string>& files) {
    IntakeRequest r;
    r.type_key = "nda";
    r.type_label = "秘密保持契約";
    r.title = "ベンチマーク";
    r.counterparty = "ABC商事株式会社";
    r.dept = "営業部";
    r.attached_files = files;
    return r;
}

// Registers the request once per iteration; the case folder is removed
// outside the measured time.
inline void run_registrations(benchmark::State& state, const AppConfig& cfg, const IntakeRequest& request) {
    for (auto _ : state) {
        IntakeResult res = register_request(request, cfg, "bench");
        benchmark::DoNotOptimize(res);
        state.PauseTiming();
        std::filesystem::remove_all(paths::from_utf8(res.folder_path));
        state.ResumeTiming();
    }
}

}  // namespace talvern::bench
