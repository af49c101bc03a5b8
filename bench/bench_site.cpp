/*
 * Generates, on the first call of site(), a database of kCases cases over five years with five
 * history rows each and kNotes return notes, all through raw SQLite in one transaction from a
 * fixed-seed generator. A function-local BenchSite owns it and removes it at exit unless its
 * directory was named or kept. Stmt binds by position and resets after each step, so one prepared
 * statement writes every row of its table. The bare reads open their own connection per call and
 * touch every value they return.
 */
#include "bench/bench_site.h"

#include "core/cases/models.h"
#include "core/cases/repository.h"
#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace talvern::bench {

// SQLITE_DONE and SQLITE_ROW count as success besides SQLITE_OK, so one check serves prepare, exec
// and step; any other code throws with SQLite's message for db.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

Stmt::Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr), db, sql.c_str());
}
Stmt::~Stmt() { sqlite3_finalize(st_); }
Stmt& Stmt::text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as the concatenated titles
    // may die right after the call.
    sqlite3_bind_text(st_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}
Stmt& Stmt::num(int i, long long v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
}
Stmt& Stmt::null(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
}
// Reset and cleared after each step, so the next row starts with every parameter NULL and a
// parameter it skips is written as NULL.
void Stmt::run() {
    check(sqlite3_step(st_), db_, "step");
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

namespace {

// e.g. stamp(2024, 3, 7, 9, 5, 0) gives 2024-03-07 09:05:00.
std::string stamp(int year, int month, int day, int h, int m, int s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, h, m, s);
    return buf;
}
std::string day_text(const Date& d) { return d.iso(); }

// Statuses with the share of cases they hold: most cases of past years are done.
struct Share {
    const std::string* status;
    int per_mille;
};
const Share kShares[] = {
    {&Status::COMPLETED, 800},           {&Status::RECEIVED, 30},
    {&Status::IN_REVIEW, 60},            {&Status::LEGAL_QUESTION, 20},
    {&Status::REQUESTER_WAITING, 40},    {&Status::LEGAL_MANAGER_REVIEW, 20},
    {&Status::READY_FOR_APPROVAL, 30},
};

// Counterparty names from parts, as a Japanese register of companies reads:
// 20 x 50 x 10 names, each a hundred times or so among 100,000 cases.
const char* const kNamePrefixes[] = {"東都", "北辰", "南海", "大和", "昭栄", "光陽", "朝日", "富士見", "白鷺", "青葉",
                                     "若葉", "常磐", "三輪", "中央", "日進", "丸星", "明和", "協和", "桜井", "旭"};
const char* const kNameCores[] = {
    "ミライ", "アオバ", "ソレイユ", "リンクス", "フォルテ", "ノーザン", "ヴェルデ", "アルファ", "ステラ", "クレスト",
    "オーシャン", "グラン", "ルミナス", "テラ", "ネクサス", "プライム", "セレス", "アトラス", "ベガ", "オリオン",
    "カナリア", "エメラルド", "シリウス", "ポラリス", "ユニオン", "コスモ", "フロンティア", "レガシー", "ハーモニー", "ビスタ",
    "ゼニス", "アクア", "サクラ", "ツバサ", "ヒカリ", "ミドリ", "カケハシ", "ヤマト", "ホクト", "スバル",
    "マリン", "ソラ", "リーフ", "トラスト", "ブライト", "ネオ", "ワールド", "エール", "グリーン", "パシフィック"};
const char* const kNameSuffixes[] = {"商事", "物産", "電機", "工業", "製作所", "システムズ", "ロジスティクス", "フーズ", "建設", "薬品"};
const char* const kDocuments[] = {"秘密保持契約", "業務委託契約", "売買基本契約", "ライセンス契約", "SaaS利用規約",
                                  "開発保守契約", "データ処理契約", "代理店契約", "共同研究契約", "賃貸借契約"};
const char* const kOccasions[] = {"新規", "更新", "変更", "解約"};

void generate(const AppConfig& cfg) {
    init_db(cfg);
    run_migration(cfg);

    sqlite3* db = nullptr;
    check(sqlite3_open(cfg.resolved_db_path().c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr),
          db, "begin");
    Stmt req(db,
             "INSERT INTO requests (request_id, title, contract_type, counterparty, requester_name, requester_dept, "
             "status, eta_mode, eta_date, eta_relative_days, bottleneck_start, external_deadline, is_sensitive, "
             "has_dpa, has_unread_upload, unread_cleared_at, folder_path, note, created_at, updated_at, "
             "requester_user_id, owner_department_id) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Stmt hist(db,
              "INSERT INTO status_history (request_id, old_status, new_status, changed_by, comment, changed_at, "
              "resubmission_type, resubmission_comment) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    Stmt note(db,
              "INSERT INTO return_notes (request_id, body, author, created_at, revision_expectation_type) "
              "VALUES (?, ?, ?, ?, ?)");
    Stmt seq(db, "INSERT OR REPLACE INTO request_sequences (year, last_seq) VALUES (?, ?)");

    std::mt19937 rng(20260415);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto& types = ContractType::ALL();
    const Date today = *Date::parse(kToday);
    const char* expectations[] = {"must_revise", "explanation_ok", "either_ok"};
    // 20,000 cases a year from 2022 to 2026: i = 20,000 is KQ-2023-000001 and i = 99,999 is
    // KQ-2026-020000.
    int per_year = kCases / 5;
    int notes_left = kNotes;

    for (int i = 0; i < kCases; ++i) {
        int year = 2022 + i / per_year;
        int seq_no = i % per_year + 1;
        char rid[32];
        std::snprintf(rid, sizeof rid, "KQ-%04d-%06d", year, seq_no);
        // Cases are registered in order through the years; the newest are open.
        int day_of_year = seq_no * 365 / (per_year + 1);
        Date created = Date{year, 1, 1}.add_days(day_of_year);
        if (created > today) created = today.add_days(-pick(30));
        // The last 15,000 cases, 2026 numbers from 5,001 on, are the only ones that roll a status;
        // all earlier cases stay COMPLETED.
        bool recent = i >= kCases - 15000;
        std::string status = Status::COMPLETED;
        if (recent) {
            int roll = pick(1000);
            int acc = 0;
            for (const auto& s : kShares) {
                acc += s.per_mille;
                if (roll < acc) {
                    status = *s.status;
                    break;
                }
            }
        }
        bool done = status == Status::COMPLETED;
        // A bottleneck status makes the ETA relative with four days and sets a bottleneck start on
        // the change day, in a T-separated format with fractions.
        bool waiting = is_bottleneck_status(status);
        std::string created_at = stamp(created.year, created.month, created.day, 8 + pick(10), pick(60), pick(60));
        // Done cases change 5 to 44 days after creation, open ones 0 to 19, never past kToday.
        Date changed = created.add_days(done ? 5 + pick(40) : pick(20));
        if (changed > today) changed = today;
        std::string updated_at = stamp(changed.year, changed.month, changed.day, 8 + pick(10), pick(60), pick(60));
        // User 1 to 300; the department follows from the user, so user 45 is always in 営業第6部.
        int user = 1 + pick(300);
        // Cases before 2024 leave requester_user_id and owner_department_id NULL.
        bool legacy = year < 2024;

        req.text(1, rid)
            .text(2, std::string(kDocuments[pick(10)]) + "（" + kOccasions[pick(4)] + "）レビュー依頼 第" +
                         std::to_string(i) + "号")
            .text(3, types[pick(static_cast<int>(types.size()))])
            .text(4, std::string("株式会社") + kNamePrefixes[pick(20)] + kNameCores[pick(50)] + kNameSuffixes[pick(10)])
            .text(5, "user" + std::to_string(user))
            .text(6, "営業第" + std::to_string(1 + user % 20) + "部")
            .text(7, status)
            .text(8, waiting ? "relative" : "fixed");
        // A fixed ETA date only for open cases not waiting, from 20 days before kToday to 19
        // after.
        if (done || waiting)
            req.null(9);
        else
            req.text(9, day_text(today.add_days(pick(40) - 20)));
        if (waiting)
            req.num(10, 4).text(11, changed.iso() + "T10:00:00.250000");
        else
            req.null(10).null(11);
        if (pick(3) == 0)
            req.text(12, day_text(created.add_days(30)));
        else
            req.null(12);
        // Sensitive one in 20, with a data processing agreement one in 5, unread upload one in 25
        // of open cases only.
        req.num(13, pick(20) == 0 ? 1 : 0)
            .num(14, pick(5) == 0 ? 1 : 0)
            .num(15, !done && pick(25) == 0 ? 1 : 0);
        if (pick(2))
            req.text(16, updated_at);
        else
            req.null(16);
        req.text(17, std::string("\\\\fileserver\\legal\\cases\\") + rid)
            .text(18, "至急の確認をお願いします。先方との締結希望日は来月末です。")
            .text(19, created_at)
            .text(20, updated_at);
        if (legacy)
            req.null(21).null(22);
        else
            req.num(21, user).num(22, 1 + user % 20);
        req.run();

        // Five history rows: registration, review, a wait or a return, and
        // the way to the decision. Some cases come back from the approver,
        // some are re-submitted by the requester.
        bool approver_returned = pick(25) == 0;
        // Every case gets the same five-step history whatever its status; one in 25 ends returned
        // by the approver instead of going to manager review, one in 10 carries a resubmission
        // type on its fourth row.
        bool resubmitted = pick(10) == 0;
        struct Row {
            const char* old_s;
            const char* new_s;
            const char* resub;
        };
        Row rows[kHistoryPerCase] = {
            {nullptr, "RECEIVED", nullptr},
            {"RECEIVED", "IN_REVIEW", nullptr},
            {"IN_REVIEW", "REQUESTER_WAITING", nullptr},
            {"REQUESTER_WAITING", "IN_REVIEW", resubmitted ? (pick(2) ? "revised_file" : "explanation_only") : nullptr},
            {approver_returned ? "READY_FOR_APPROVAL" : "IN_REVIEW",
             approver_returned ? "REQUESTER_WAITING" : "LEGAL_MANAGER_REVIEW", nullptr},
        };
        for (int h = 0; h < kHistoryPerCase; ++h) {
            // Two days per step after creation at hour 9 + h, so one case's rows are in time
            // order.
            Date d = created.add_days(h * 2);
            hist.text(1, rid);
            if (rows[h].old_s)
                hist.text(2, rows[h].old_s);
            else
                hist.null(2);
            hist.text(3, rows[h].new_s).text(4, "houmu").text(5, "確認しました")
                .text(6, stamp(d.year, d.month, d.day, 9 + h, pick(60), pick(60)));
            // Rows without a resubmission get a NULL type and an empty comment; kResubmissionRows
            // keeps only non-NULL types.
            if (rows[h].resub)
                hist.text(7, rows[h].resub).text(8, "先方と合意済みのため修正なし");
            else
                hist.null(7).text(8, "");
            hist.run();
        }
        // Even cases get a note while any remain: 100,000 cases give exactly 50,000 even ones. Two
        // in five notes carry one of the three expectation types; the rest store empty text, never
        // NULL.
        if (notes_left > 0 && i % 2 == 0) {
            --notes_left;
            Date d = created.add_days(4);
            note.text(1, rid)
                .text(2, "第3条の責任制限を修正しました。ご確認ください。")
                .text(3, "houmu")
                .text(4, stamp(d.year, d.month, d.day, 15, pick(60), pick(60)))
                .text(5, pick(5) < 2 ? expectations[pick(3)] : "");
            note.run();
        }
        // Written at each year's last number, 20,000, and at the final case, here the same case;
        // it records how far each year's numbering went.
        if (seq_no == per_year || i == kCases - 1) seq.num(1, year).num(2, seq_no).run();
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

struct BenchSite {
    fs::path dir;
    AppConfig cfg;
    bool reused = false;
    BenchSite() {
        // TALVERN_BENCH_SITE=DIR keeps the generated site in DIR and uses it
        // again in later runs (delete DIR after a change of the generator).
        const char* given = std::getenv("TALVERN_BENCH_SITE");
        dir = given && *given ? fs::path(given)
                              : fs::temp_directory_path() / ("talvern_repo_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        cfg.storage_root_general = paths::to_utf8(dir);
        cfg.storage_root_legal_only = paths::to_utf8(dir / "legal_only");
        // Fixed to kToday at 10:00 on every run, reused or not, so reads that compare with now see
        // the same day.
        clock::set_fixed(DateTime{*Date::parse(kToday), 10, 0, 0, 0});
        // A named directory is reused only when its database already exists; otherwise the site is
        // generated there.
        reused = given && *given && fs::exists(cfg.resolved_db_path());
        if (!reused) generate(cfg);
    }
    // TALVERN_BENCH_KEEP=1 leaves the database behind for a look at its plans.
    ~BenchSite() {
        // A named directory is never removed; a kept temporary one prints its path; otherwise
        // removal errors go to ec instead of throwing from a destructor.
        if (const char* given = std::getenv("TALVERN_BENCH_SITE"); given && *given) return;
        if (const char* keep = std::getenv("TALVERN_BENCH_KEEP"); keep && *keep == '1') {
            std::fprintf(stderr, "generated database kept: %s\n", cfg.resolved_db_path().c_str());
            return;
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Binds positions 1 upward; SQLITE_STATIC needs the strings to outlive the steps, which holds
// because args lives through the caller's whole read.
void bind_texts(sqlite3_stmt* st, const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i) + 1, args[i].c_str(), static_cast<int>(args[i].size()),
                          SQLITE_STATIC);
}

}  // namespace

// Function-local static: built on the first call, destroyed at exit.
const AppConfig& site() {
    static BenchSite s;
    return s.cfg;
}

// ---------------------------------------------------------------- baselines

BareConnection::BareConnection(const AppConfig& cfg) {
    // Opened read-write without create, so a missing database fails here and throws instead of
    // making an empty file.
    check(sqlite3_open_v2(cfg.resolved_db_path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
}
BareConnection::~BareConnection() { sqlite3_close(db); }

// Integer columns add their value and every other column is converted to text and adds its length,
// so each value is read as a caller copying it would; the sum goes to DoNotOptimize and the row
// count is returned.
std::size_t bare_rows(const AppConfig& cfg, const std::string& sql, const std::vector<std::string>& args) {
    BareConnection c(cfg);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr), c.db, sql.c_str());
    bind_texts(st, args);
    std::size_t rows = 0, bytes = 0;
    int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int i = 0; i < n; ++i) {
            if (sqlite3_column_type(st, i) == SQLITE_INTEGER)
                bytes += static_cast<std::size_t>(sqlite3_column_int64(st, i));
            else {
                sqlite3_column_text(st, i);
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
            }
        }
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
    return rows;
}

// e.g. three group rows ending in 10, 5 and 2 give 17; a single COUNT(*) row gives the count
// itself.
long long bare_count(const AppConfig& cfg, const std::string& sql, const std::vector<std::string>& args) {
    BareConnection c(cfg);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr), c.db, sql.c_str());
    bind_texts(st, args);
    long long total = 0;
    while (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_int64(st, sqlite3_column_count(st) - 1);
    sqlite3_finalize(st);
    return total;
}

// ---------------------------------------------------------- shared benchmarks

const std::string kListAll = "SELECT * FROM requests ORDER BY updated_at DESC, id DESC";
const std::string kExpectationRows =
    "SELECT request_id, revision_expectation_type FROM return_notes WHERE revision_expectation_type IS NOT NULL "
    "AND revision_expectation_type <> ? ORDER BY created_at, id";
const std::string kResubmissionRows =
    "SELECT request_id, resubmission_type FROM status_history WHERE resubmission_type IS NOT NULL "
    "AND resubmission_type <> ? ORDER BY changed_at, id";

void BM_list_all(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) {
        auto rows = RequestRepo::list_all(cfg, true);
        if (rows.size() != kCases) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
}

// Opens a connection each iteration, as the repository does per read, and reads every column of
// every row.
void BM_list_all_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kListAll, {}));
}

// ------------------------------------------------------------ registrations

}  // namespace talvern::bench
