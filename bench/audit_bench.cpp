// The auditor's list and counts on 10,000 cases, each with five history rows
// and two files, and the review engine beside the program holding memos,
// decisions, review records and improvement actions for part of them.
//
// Baseline, measured in the same run: one pass that reads the same rows
// (every case row, history row and file row through the SQLite C API, and
// the engine's rows from its own file) and does nothing else. Goal: the list
// and the counts within 3x of the baseline.
#include "core/services/audit_service.h"
#include "core/foundation/clock.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/foundation/migrate_db.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"
#include "core/foundation/paths.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace talvern;

namespace {

constexpr int kCases = 10000;

struct Site {
    fs::path root;
    AppConfig cfg;
    fs::path engine_db;
    bool engine = false;
};

std::string stamp(int day, int hour) {
    char buf[32];
    Date d = Date{2025, 1, 1}.add_days(day);
    std::snprintf(buf, sizeof buf, "%s %02d:00:00", d.iso().c_str(), hour);
    return buf;
}

void seed_cases(const AppConfig& cfg, std::mt19937& rng) {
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
        int day = static_cast<int>(rng() % 360);
        std::optional<std::string> bottleneck;
        if (is_bottleneck_status(p.back())) bottleneck = stamp(day + 4, 9);
        req.reset();
        req.bind_all(id, "件名 " + id, types[rng() % types.size()], strfmt("user%d", static_cast<int>(rng() % 50)),
                     strfmt("部署%d", static_cast<int>(rng() % 12)), p.back(), bottleneck, static_cast<int>(rng() % 10 == 0),
                     stamp(day, 9), stamp(day + 4, 10));
        req.run();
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
void seed_engine(const fs::path& engine_db, std::mt19937& rng) {
    Connection c = Connection::open_plain(paths::to_utf8(engine_db));
    c.exec("PRAGMA synchronous = OFF; BEGIN");
    for (int i = 0; i < kCases; ++i) {
        std::string id = strfmt("KQ-2025-%06d", i + 1);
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

Site& site() {
    static Site s = [] {
        Site st;
        st.root = fs::temp_directory_path() / ("talvern_audit_bench_" + std::to_string(::getpid()));
        fs::create_directories(st.root / "general");
        fs::create_directories(st.root / "legal_only");
        std::string r = paths::to_utf8(st.root);
        st.cfg = parse_config_text("storage_root_general: \"" + r + "/general\"\nstorage_root_legal_only: \"" + r +
                                   "/legal_only\"\ncontract_types:\n  nda: {label: 秘密保持契約}\n  dpa: {label: データ処理契約}\n");
        fs::path schema = fs::path(__FILE__).parent_path().parent_path() / "data" / "schema.sql";
        init_db(st.cfg, paths::to_utf8(schema));
        run_migration(st.cfg);
        std::mt19937 rng(20250601);
        seed_cases(st.cfg, rng);
        clock::set_fixed(*DateTime::parse("2026-01-15 12:00:00"));
        // The engine as the program finds it: beside the executable.
        st.engine_db = st.root / "mirevo.db";
        st.engine = MirevoClient::instance().load() && mirevo::init_db(paths::to_utf8(st.engine_db));
        if (st.engine) seed_engine(st.engine_db, rng);
        std::atexit([] { fs::remove_all(site().root); });
        return st;
    }();
    return s;
}

long long read_all_columns(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    long long bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            if (t) bytes += std::string(reinterpret_cast<const char*>(t)).size();
        }
    sqlite3_finalize(st);
    return bytes;
}

void BM_Baseline_ReadSameRowsOnce(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        long long bytes = 0;
        sqlite3* db = nullptr;
        sqlite3_open_v2(s.cfg.resolved_db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        bytes += read_all_columns(db, "SELECT * FROM requests ORDER BY updated_at DESC, id DESC");
        bytes += read_all_columns(db, "SELECT * FROM status_history ORDER BY changed_at, id");
        bytes += read_all_columns(db, "SELECT * FROM files");
        sqlite3_close(db);
        if (s.engine) {
            sqlite3_open_v2(paths::to_utf8(s.engine_db).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
            bytes += read_all_columns(db, "SELECT * FROM contract_review_logs");
            bytes += read_all_columns(db, "SELECT id, case_id, status, version_no, created_at, is_stale, stale_reason "
                                          "FROM decision_memos");
            bytes += read_all_columns(db, "SELECT * FROM approval_decision_logs");
            bytes += read_all_columns(db, "SELECT * FROM audit_pack_diff_records");
            bytes += read_all_columns(db, "SELECT * FROM case_zelvix_actions");
            sqlite3_close(db);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["engine"] = s.engine ? 1 : 0;
}

void BM_ListAuditCases(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        auto list = list_audit_cases(s.cfg);
        if (list.size() != static_cast<size_t>(kCases)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(list);
    }
}

void BM_SummaryCounts(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        auto counts = compute_audit_summary_counts(s.cfg);
        if (counts["total"] != kCases) state.SkipWithError("wrong total");
        benchmark::DoNotOptimize(counts);
    }
}

void BM_CrossTabs(benchmark::State& state) {
    auto list = list_audit_cases(site().cfg);
    for (auto _ : state) benchmark::DoNotOptimize(compute_cross_tabs(list));
}

BENCHMARK(BM_Baseline_ReadSameRowsOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAuditCases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossTabs)->Unit(benchmark::kMillisecond);

}  // namespace
