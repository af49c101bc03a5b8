#pragma once
// What the intake benchmarks share: a scratch site (roots, configuration,
// database) in a temporary folder of its own, random files, and the request.
#include "core/foundation/config.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"
#include "core/services/intake_dto.h"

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

struct IntakeBenchSite {
    std::filesystem::path dir;
    AppConfig cfg;

    // `extra_yaml`: further configuration lines.
    IntakeBenchSite(const std::string& name, const std::string& extra_yaml = {}) {
        namespace fs = std::filesystem;
        dir = paths::make_unique_temp_dir(name);
        fs::create_directories(dir / "upload");
        const std::string r = paths::to_utf8(dir);
        cfg = parse_config_text("storage_root_general: \"" + r + "/general\"\n"
                                "storage_root_legal_only: \"" + r + "/legal_only\"\n"
                                "legal_users: [houmu]\n"
                                "contract_types:\n"
                                "  nda: {label: 秘密保持契約, items: [{key: draft, label: 契約書ドラフト}]}\n" +
                                extra_yaml);
        fs::create_directories(cfg.storage_root_general);
        fs::create_directories(cfg.storage_root_legal_only);
        init_db(cfg, paths::to_utf8(paths::resource_dir() / "schema.sql"));
        run_migration(cfg);
    }
    ~IntakeBenchSite() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    IntakeBenchSite(const IntakeBenchSite&) = delete;
    IntakeBenchSite& operator=(const IntakeBenchSite&) = delete;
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

}  // namespace talvern::bench
