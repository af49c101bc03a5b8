// Case lists, home-screen counts, the badge maps and request IDs on the
// generated site of bench_site.h (100,000 cases).
//
// Each repository operation runs beside a baseline measured in the same run:
// the bare SQL statement that returns the same rows or number through the
// SQLite C API, on a connection opened for it as the repository opens one
// per read. Goals: lists within 1.5x of their baseline, counts within 2x and
// a few milliseconds.
#include "bench/bench_site.h"
#include "core/access/auth.h"
#include "core/cases/repository.h"
#include "core/foundation/db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace talvern;
using namespace talvern::bench;

namespace {

// ------------------------------------------------------------------- lists

const std::string kListActive =
    "SELECT * FROM requests WHERE is_sensitive = 0 AND (status < ? OR status > ?) ORDER BY +updated_at DESC, id DESC";
// The same rows as the plain statement a first version would write.
const std::string kListActivePlain =
    "SELECT * FROM requests WHERE is_sensitive = 0 AND status <> ? ORDER BY updated_at DESC, id DESC";
// This statement has no is_sensitive condition, unlike the other list statements, so
// BM_list_status only sees matching counts when list_all called with true returns those rows as
// well.
const std::string kListStatus = "SELECT * FROM requests WHERE status = ? ORDER BY updated_at DESC, id DESC";

// The expected count comes from the plain statement, not from the one the baseline times; both
// must select the same rows, so a change to either shows up as a failed run.
void BM_list_active_non_legal(benchmark::State& state) {
    const auto& cfg = site();
    std::size_t expected = bare_rows(cfg, kListActivePlain, {Status::COMPLETED});
    for (auto _ : state) {
        auto rows = RequestRepo::list_all(cfg, false, FILTER_ACTIVE);
        // A count that differs from the bare statement marks the benchmark as failed instead of
        // reporting a time for the wrong rows.
        if (rows.size() != expected) state.SkipWithError("wrong row count");
        // Passing the data pointer keeps the compiler from dropping the fetched rows as unused.
        benchmark::DoNotOptimize(rows.data());
    }
    // Reported as a counter beside the time, so each figure can be read against the number of rows
    // fetched.
    state.counters["rows"] = static_cast<double>(expected);
}
// Both placeholders take COMPLETED, so status < ? OR status > ? keeps the same rows as status <> ?
// for any non-NULL status; the plus sign before updated_at stops SQLite from using an index on
// that column for the ordering.
void BM_list_active_non_legal_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kListActive, {Status::COMPLETED, Status::COMPLETED}));
}
// Timed beside the rewritten form, so the run shows what the range condition and the unary plus
// change on the same data.
void BM_list_active_non_legal_plain_sql(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kListActivePlain, {Status::COMPLETED}));
}

void BM_list_status(benchmark::State& state) {
    const auto& cfg = site();
    std::size_t expected = bare_rows(cfg, kListStatus, {Status::IN_REVIEW});
    for (auto _ : state) {
        auto rows = RequestRepo::list_all(cfg, true, Status::IN_REVIEW);
        if (rows.size() != expected) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(expected);
}
void BM_list_status_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kListStatus, {Status::IN_REVIEW}));
}

// ------------------------------------------------------------------ counts

const std::string kCountByStatus = "SELECT status, COUNT(*) FROM requests WHERE is_sensitive = 0 GROUP BY status";
// Placeholders in order: eta_mode, the lower and upper bound of eta_date, and the status to leave
// out; kOverdueArgs fills them in that order.
const std::string kCountOverdue =
    "SELECT COUNT(*) FROM requests WHERE eta_mode = ? AND eta_date > ? AND eta_date < ? AND status <> ? "
    "AND is_sensitive = 0";
const std::string kCountUnread = "SELECT COUNT(*) FROM requests WHERE has_unread_upload = 1";
// Each open case counts once however many matching history rows it has, because EXISTS stops at
// the first; the first two placeholders bound status as in kListActive, the last two pick the old
// and new status of the step.
const std::string kCountApproverReturned =
    "SELECT COUNT(*) FROM requests r WHERE (r.status < ? OR r.status > ?) AND EXISTS "
    "(SELECT 1 FROM status_history h WHERE h.old_status = ? AND h.new_status = ? AND h.request_id = r.request_id)";

// Shared loop for every repository count: the caller computes the expected figure once, outside
// the timing, and each timed call must return exactly that figure.
template <class F>
void run_count(benchmark::State& state, long long expected, F&& count) {
    for (auto _ : state) {
        long long n = count();
        if (n != expected) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    }
    // Reported under count, so each result line shows the figure both sides agreed on.
    state.counters["count"] = static_cast<double>(expected);
}

void BM_count_by_status(benchmark::State& state) {
    const auto& cfg = site();
    // The repository returns one count per status; the lambda adds them up so the total can be
    // checked against the single number bare_count gives for the GROUP BY statement.
    long long expected = bare_count(cfg, kCountByStatus, {});
    run_count(state, expected, [&] {
        long long total = 0;
        for (const auto& [status, n] : SummaryRepo::count_by_status(cfg, false)) total += n;
        return total;
    });
}
void BM_count_by_status_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_count(cfg, kCountByStatus, {}));
}

// Bound in the placeholder order of kCountOverdue: the mode, the two eta_date bounds with kToday
// as the upper one, and COMPLETED as the status left out.
const std::vector<std::string> kOverdueArgs = {"fixed", "", kToday, Status::COMPLETED};

void BM_count_overdue(benchmark::State& state) {
    const auto& cfg = site();
    run_count(state, bare_count(cfg, kCountOverdue, kOverdueArgs), [&] { return SummaryRepo::count_overdue(cfg, false); });
}
void BM_count_overdue_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_count(cfg, kCountOverdue, kOverdueArgs));
}

void BM_count_unread_uploads(benchmark::State& state) {
    const auto& cfg = site();
    run_count(state, bare_count(cfg, kCountUnread, {}), [&] { return SummaryRepo::count_unread_uploads(cfg); });
}
void BM_count_unread_uploads_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_count(cfg, kCountUnread, {}));
}

// COMPLETED twice makes the status range leave out only completed cases; the history step counted
// runs from READY_FOR_APPROVAL to REQUESTER_WAITING.
const std::vector<std::string> kReturnedArgs = {Status::COMPLETED, Status::COMPLETED, Status::READY_FOR_APPROVAL,
                                                Status::REQUESTER_WAITING};

void BM_count_approver_returned(benchmark::State& state) {
    const auto& cfg = site();
    run_count(state, bare_count(cfg, kCountApproverReturned, kReturnedArgs),
              [&] { return SummaryRepo::count_approver_returned(cfg); });
}
void BM_count_approver_returned_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_count(cfg, kCountApproverReturned, kReturnedArgs));
}

// The requester home: a requester-only session (user 42 of department 3)
// sees cases without an account, his own and his department's.
const std::string kRequesterVisible =
    "is_sensitive = 0 AND (requester_user_id IS NULL OR requester_user_id = 42 OR owner_department_id IN (3))";
// Built from the same kRequesterVisible text as the list below, so both requester baselines apply
// one visibility rule.
const std::string kCountByStatusRequester =
    "SELECT status, COUNT(*) FROM requests WHERE " + kRequesterVisible + " GROUP BY status";
const std::string kListRequester =
    "SELECT * FROM requests WHERE " + kRequesterVisible + " ORDER BY updated_at DESC, id DESC";

// Installs a requester-only session while the object lives and clears it in the destructor, so the
// benchmarks that follow run with no current session again. Its user 42 and department 3 must stay
// equal to the literals in kRequesterVisible, or the row and count checks fail.
struct RequesterSession {
    RequesterSession() {
        UserSession s;
        s.user_id = 42;
        s.login_id = "user42";
        s.role_codes = {RoleCode::REQUESTER};
        s.primary_role = RoleCode::REQUESTER;
        s.department_ids = {3};
        set_current_session(s);
    }
    ~RequesterSession() { clear_current_session(); }
};

void BM_count_by_status_requester(benchmark::State& state) {
    const auto& cfg = site();
    // Created before the expected value and the timing loop. The call below is the same one
    // BM_count_by_status makes, and only this session makes its result differ.
    RequesterSession session;
    run_count(state, bare_count(cfg, kCountByStatusRequester, {}), [&] {
        long long total = 0;
        for (const auto& [status, n] : SummaryRepo::count_by_status(cfg, false)) total += n;
        return total;
    });
}
void BM_count_by_status_requester_baseline(benchmark::State& state) {
    const auto& cfg = site();
    // The baseline needs no session, because the visibility rule is written into its SQL.
    for (auto _ : state) benchmark::DoNotOptimize(bare_count(cfg, kCountByStatusRequester, {}));
}

void BM_list_requester(benchmark::State& state) {
    const auto& cfg = site();
    RequesterSession session;
    std::size_t expected = bare_rows(cfg, kListRequester, {});
    for (auto _ : state) {
        // No filter argument here: which rows the session may see is left to the repository, and
        // the check against kListRequester confirms that it picked the same rows.
        auto rows = RequestRepo::list_all(cfg, false);
        if (rows.size() != expected) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(expected);
}
void BM_list_requester_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kListRequester, {}));
}

// -------------------------------------------------------------------- maps

void BM_latest_expectation_map(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(ReturnNoteRepo::latest_expectation_map(cfg).size());
    // The map is built once more after the loop only to report its size; code after the loop is
    // not part of the timed figure.
    state.counters["cases"] = static_cast<double>(ReturnNoteRepo::latest_expectation_map(cfg).size());
}
void BM_latest_expectation_map_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kExpectationRows, {""}));
}

void BM_latest_resubmission_map(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(StatusRepo::latest_resubmission_map(cfg).size());
    state.counters["cases"] = static_cast<double>(StatusRepo::latest_resubmission_map(cfg).size());
}
void BM_latest_resubmission_map_baseline(benchmark::State& state) {
    const auto& cfg = site();
    for (auto _ : state) benchmark::DoNotOptimize(bare_rows(cfg, kResubmissionRows, {""}));
}

// ------------------------------------------------------------- request IDs

// Inside one open transaction that is rolled back at the end, so the
// generated database stays as it is for the other benchmarks.
void BM_next_id(benchmark::State& state) {
    // BEGIN IMMEDIATE takes the write lock before the first iteration, so no iteration waits for
    // it; each next_id call sees the increments of the calls before it, and the rollback undoes
    // them all.
    Connection c = get_connection(site());
    c.exec("BEGIN IMMEDIATE");
    for (auto _ : state) benchmark::DoNotOptimize(SequenceRepo::next_id(c, 2026, "KQ"));
    c.exec("ROLLBACK");
}
void BM_next_id_baseline(benchmark::State& state) {
    // The same three steps written by hand: read the year's last number, store it plus one, and
    // format the ID.
    BareConnection c(site());
    check(sqlite3_exec(c.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), c.db, "begin");
    for (auto _ : state) {
        long long last = 0;
        {
            // The select lives in its own block, so its statement is gone before the update of the
            // same row is prepared.
            Stmt sel(c.db, "SELECT last_seq FROM request_sequences WHERE year = ?");
            sel.num(1, 2026);
            // With no row for 2026, last stays 0 and the update changes nothing, so every
            // iteration formats KQ-2026-000001, since %06lld pads 1 to six digits.
            if (sqlite3_step(sel.get()) == SQLITE_ROW) last = sqlite3_column_int64(sel.get(), 0);
        }
        Stmt up(c.db, "UPDATE request_sequences SET last_seq = ? WHERE year = ?");
        up.num(1, last + 1).num(2, 2026).run();
        char id[32];
        std::snprintf(id, sizeof id, "KQ-2026-%06lld", last + 1);
        benchmark::DoNotOptimize(id);
    }
    check(sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr), c.db, "rollback");
}

// Prints how SQLite runs each count, so a table scan shows up next to the figures.
void print_plans() {
    const auto& cfg = site();
    BareConnection c(cfg);
    for (const auto& sql : {kCountByStatus, kCountOverdue, kCountUnread, kCountApproverReturned, kExpectationRows,
                            kResubmissionRows, kListAll, kListActive, kListStatus, kCountByStatusRequester,
                            kListRequester}) {
        std::fprintf(stderr, "%s\n", sql.c_str());
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(c.db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr), c.db, "plan");
        while (sqlite3_step(st) == SQLITE_ROW)
            std::fprintf(stderr, "    %s\n", reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        sqlite3_finalize(st);
    }
}

// Has no work to time; it exists so the plans print once inside the benchmark run.
void BM_plans(benchmark::State& state) {
    print_plans();
    for (auto _ : state) {
    }
}

}  // namespace

// Registered first with a single iteration, so in an ordinary run the plans appear ahead of the
// figures.
BENCHMARK(BM_plans)->Iterations(1);
// Lists and maps are measured in milliseconds after half a second of warm-up runs, so the first
// reads from a cold cache are left out; the counts below use microseconds and no warm-up.
BENCHMARK(BM_list_all)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_all_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_active_non_legal)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_active_non_legal_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_active_non_legal_plain_sql)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_status)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_status_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_requester)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_list_requester_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_count_by_status)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_by_status_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_by_status_requester)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_by_status_requester_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_overdue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_overdue_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_unread_uploads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_unread_uploads_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_approver_returned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_count_approver_returned_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_latest_expectation_map)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_latest_expectation_map_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_latest_resubmission_map)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_latest_resubmission_map_baseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
// Both ID benchmarks report microseconds, since each iteration is one read and one write inside a
// transaction that is already open.
BENCHMARK(BM_next_id)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_next_id_baseline)->Unit(benchmark::kMicrosecond);
