/*
 * Builds the benchmarks' site on the first call of site(): two storage roots under the temp
 * directory, a configuration parsed from text, a database made from the source tree's
 * data/schema.sql and migrated, then kCases cases written in one transaction. One fixed-seed
 * generator feeds seed_cases and then seed_engine, so the engine rows depend on how many draws the
 * cases used. The engine file is seeded only when the client loads and its database initialises,
 * and Site.engine records which. An exit hook removes the whole root.
 */
#pragma once
// The auditor's site for the benchmarks: 10,000 cases, each with five history
// rows and two files, and the review engine beside the program holding
// memos, decisions, review records and improvement actions for part of them.
#include "core/cases/models.h"
#include "core/foundation/clock.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

namespace talvern::bench {

namespace fs = std::filesystem;

// Both seeders number ids from it (KQ-2025-000001 to KQ-2025-010000), and the benchmarks compare
// list sizes and totals against it.
inline constexpr int kCases = 10000;

// engine stays false when the engine client fails to load or its database fails to initialise; the
// baselines then skip the engine reads.
struct Site {
    fs::path root;
    AppConfig cfg;
    fs::path engine_db;
    bool engine = false;
};

// Day offset from 1 January 2025 at a whole hour, e.g. stamp(3, 9) gives 2025-01-04 09:00:00; the
// largest offset used, 359 + 4, still falls in 2025.
inline std::string stamp(int day, int hour) {
    char buf[32];
    Date d = Date{2025, 1, 1}.add_days(day);
    std::snprintf(buf, sizeof buf, "%s %02d:00:00", d.iso().c_str(), hour);
    return buf;
}

// Writes every case in one transaction with synchronous off; each case takes several draws, so
// adding or removing a draw changes every later case and the engine rows seeded after.
inline void seed_cases(const AppConfig& cfg, std::mt19937& rng) {
    Connection c = get_connection(cfg);
    c.exec("PRAGMA synchronous = OFF; BEGIN");
    Statement req = c.prepare(
        "INSERT INTO requests (request_id, title, contract_type, counterparty, requester_name, requester_dept, status, "
        "eta_mode, bottleneck_start, is_sensitive, has_dpa, has_unread_upload, folder_path, note, created_at, updated_at) "
        "VALUES (?, ?, ?, '相手方', ?, ?, ?, 'fixed', ?, ?, 0, 0, '', '', ?, ?)");
    Statement hist = c.prepare(
        "INSERT INTO status_history (request_id, old_status, new_status, changed_by, comment, changed_at) "
        "VALUES (?, ?, ?, 'legal1', 'コメント', ?)");
    Statement file = c.prepare(
        "INSERT INTO files (request_id, original_name, stored_name, stored_path, area, kind, version, sha256, file_size, "
        "uploaded_by, uploaded_at) VALUES (?, ?, ?, ?, '00_Request', ?, ?, '', 1000, 'sato', ?)");
    // Five statuses per path, the last being the case's current status. Only the second path holds
    // the READY_FOR_APPROVAL to REQUESTER_WAITING step that the counts baseline selects, so about
    // a quarter of cases have it.
    const std::vector<std::vector<std::string>> paths = {
        {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL, Status::COMPLETED},
        {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL,
         Status::REQUESTER_WAITING},
        {Status::RECEIVED, Status::IN_REVIEW, Status::LEGAL_QUESTION, Status::IN_REVIEW, Status::COMPLETED},
        {Status::RECEIVED, Status::IN_REVIEW, Status::REQUESTER_WAITING, Status::IN_REVIEW,
         Status::LEGAL_MANAGER_REVIEW},
    };
    const auto& types = ContractType::ALL();
    for (int i = 0; i < kCases; ++i) {
        std::string id = strfmt("KQ-2025-%06d", i + 1);
        const auto& p = paths[rng() % paths.size()];
        // Day 0 to 359: created that day at 09:00 and updated four days later at 10:00, the same
        // time as the fifth history row.
        int day = static_cast<int>(rng() % 360);
        std::optional<std::string> bottleneck;
        if (is_bottleneck_status(p.back())) bottleneck = stamp(day + 4, 9);
        req.reset();
        req.bind_all(id, "件名 " + id, types[rng() % types.size()], strfmt("user%d", static_cast<int>(rng() % 50)),
                     strfmt("部署%d", static_cast<int>(rng() % 12)), p.back(), bottleneck, static_cast<int>(rng() % 10 == 0),
                     stamp(day, 9), stamp(day + 4, 10));
        req.run();
        // Empty prev binds NULL as the first row's old status; each later row starts from the
        // status the row before it set, one day later.
        std::string prev;
        for (size_t k = 0; k < p.size(); ++k) {
            hist.reset();
            hist.bind_all(id, prev.empty() ? std::optional<std::string>() : std::optional<std::string>(prev), p[k],
                          stamp(day + static_cast<int>(k), 10));
            hist.run();
            prev = p[k];
        }
        for (int v = 1; v <= 2; ++v) {
            file.reset();
            std::string name = strfmt("契約書_v%d.docx", v);
            file.bind_all(id, name, name, "/share/" + id + "/" + name, v == 1 ? "original" : "legal_revision", 1,
                          stamp(day + v, 11));
            file.run();
        }
    }
    c.exec("COMMIT");
}

// The engine's rows go straight into its file: the bench measures reading
// them, not writing them one unit of work at a time.
inline void seed_engine(const fs::path& engine_db, std::mt19937& rng) {
    Connection c = Connection::open_plain(paths::to_utf8(engine_db));
    c.exec("PRAGMA synchronous = OFF; BEGIN");
    for (int i = 0; i < kCases; ++i) {
        std::string id = strfmt("KQ-2025-%06d", i + 1);
        // One roll from 0 to 9 decides the rows: 0 to 5 get a memo (final below 3, stale only at
        // 5), 0 to 3 a decision (conditional at 0), 0 to 4 a review record, 2 a diff record, 7 to
        // 9 an improvement action (accepted at 9). A roll of 6 leaves the case with no engine
        // rows.
        int roll = static_cast<int>(rng() % 10);
        if (roll < 6)
            c.execute("INSERT INTO decision_memos (case_id, version_no, status, memo_json, preview_text, is_stale, "
                      "stale_reason, created_at) VALUES (?, 1, ?, '{}', '【件名】', ?, ?, '2025-06-01 10:00:00')",
                      id, roll < 3 ? "final" : "draft", roll == 5 ? 1 : 0, roll == 5 ? "法務修正版が返却されました" : "");
        if (roll < 4)
            c.execute("INSERT INTO approval_decision_logs (case_id, decision, reason, user, timestamp) "
                      "VALUES (?, ?, '理由', 'boss', '2025-06-02 10:00:00')",
                      id, roll == 0 ? "conditional" : "approved");
        if (roll < 5)
            c.execute("INSERT INTO contract_review_logs (case_id, review_target_version_no, actor_name, reviewed_at) "
                      "VALUES (?, 1, 'legal1', '2025-05-30 10:00:00')",
                      id);
        if (roll == 2) c.execute("INSERT INTO audit_pack_diff_records (case_id, checked_by) VALUES (?, 'legal1')", id);
        if (roll >= 7)
            c.execute("INSERT INTO case_zelvix_actions (case_id, tag_key, check_id, sales_status, legal_status) "
                      "VALUES (?, 'their_template', 'tt_redline_key_clauses', 'done_declared', ?)",
                      id, roll == 9 ? "accepted" : "pending");
    }
    c.exec("COMMIT");
}

// Built once per run; `extra` adds to the site before the first use (the
// access tables and sign-ins of the screens' benchmarks).
inline Site& site(const std::function<void(Site&)>& extra = {}) {
    // Initialised on the first call only; an extra given to any later call never runs.
    static Site s = [&] {
        Site st;
        st.root = fs::temp_directory_path() / ("talvern_audit_bench_" + std::to_string(::getpid()));
        fs::create_directories(st.root / "general");
        fs::create_directories(st.root / "legal_only");
        std::string r = paths::to_utf8(st.root);
        st.cfg = parse_config_text("storage_root_general: \"" + r + "/general\"\nstorage_root_legal_only: \"" + r +
                                   "/legal_only\"\ncontract_types:\n  nda: {label: 秘密保持契約}\n  dpa: {label: データ処理契約}\n");
        // Found from this header's path at build time, so the source tree must still be there when
        // the benchmark runs.
        fs::path schema = fs::path(__FILE__).parent_path().parent_path() / "data" / "schema.sql";
        init_db(st.cfg, paths::to_utf8(schema));
        run_migration(st.cfg);
        std::mt19937 rng(20250601);
        seed_cases(st.cfg, rng);
        // Set after seeding; every seeded stamp falls in 2025, before this fixed now.
        clock::set_fixed(*DateTime::parse("2026-01-15 12:00:00"));
        // The engine as the program finds it: beside the executable.
        st.engine_db = st.root / "mirevo.db";
        st.engine = MirevoClient::instance().load() && mirevo::init_db(paths::to_utf8(st.engine_db));
        if (st.engine) seed_engine(st.engine_db, rng);
        if (extra) extra(st);
        std::atexit([] { fs::remove_all(site().root); });
        return st;
    }();
    return s;
}

}  // namespace talvern::bench
