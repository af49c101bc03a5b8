#pragma once
// A scratch site for a benchmark: storage roots and a migrated case database
// in a folder of its own under the temporary folder, removed at the end.
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"

#include <filesystem>
#include <string>

namespace talvern::bench {

struct ScratchSite {
    std::filesystem::path dir;
    AppConfig cfg;

    // `name` begins the folder's name; `contract_types` is the YAML of that
    // key; `extra_yaml`: further configuration lines.
    ScratchSite(const std::string& name, const std::string& contract_types, const std::string& extra_yaml = {}) {
        dir = paths::make_unique_temp_dir("talvern_" + name + "_");
        const std::string r = paths::to_utf8(dir);
        cfg = parse_config_text("storage_root_general: \"" + r + "/general\"\n"
                                "storage_root_legal_only: \"" + r + "/legal_only\"\n"
                                "legal_users: [houmu]\n"
                                "contract_types:\n" +
                                contract_types + extra_yaml);
        std::filesystem::create_directories(cfg.storage_root_general);
        std::filesystem::create_directories(cfg.storage_root_legal_only);
        init_db(cfg, paths::to_utf8(paths::resource_dir() / "schema.sql"));
        run_migration(cfg);
    }
    ~ScratchSite() {
        release_wal_keeper(cfg.resolved_db_path());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ScratchSite(const ScratchSite&) = delete;
    ScratchSite& operator=(const ScratchSite&) = delete;
};

}  // namespace talvern::bench
