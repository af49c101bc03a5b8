// How long a login takes to answer for a login ID that does not exist, beside
// a known login ID with a wrong password, in the same run. The two should be
// within a tenth of each other, so that the time of the answer does not tell
// which login IDs exist.
//   build/bin/login_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include "scratch_site.h"
#include "core/access/auth_migration.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/access/password.h"
#include "core/foundation/db.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace talvern;

namespace {

// On a shared machine the fastest repetition is the steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct LoginSite : bench::ScratchSite {
    std::int64_t user_id = 0;

    LoginSite() : ScratchSite("login_bench", "  nda: {label: 秘密保持契約}\n") {
        run_auth_migration(cfg);
        User u;
        u.login_id = "known";
        u.display_name = "既知の利用者";
        const HashedPassword h = hash_password("Correct-Horse-1");
        u.password_hash = h.hash;
        u.password_salt = h.salt;
        user_id = with_retry(cfg, [&](Connection& c) { return UserRepo::insert(c, u); });
    }
};

LoginSite& site() {
    static LoginSite s;
    return s;
}

// Baseline: the full check of a known account. The count is set back after
// each attempt, so the account never locks and every attempt is checked.
void BM_Login_KnownIdWrongPassword(benchmark::State& state) {
    LoginSite& s = site();
    for (auto _ : state) {
        AuthResult r = authenticate(s.cfg, "known", "wrong-password");
        if (r.result != LoginResult::INVALID_CREDENTIALS) state.SkipWithError("the known account answered otherwise");
        state.PauseTiming();
        with_retry(s.cfg, [&](Connection& c) { UserRepo::clear_login_failures(c, s.user_id); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Login_KnownIdWrongPassword)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_Login_UnknownId(benchmark::State& state) {
    LoginSite& s = site();
    for (auto _ : state) {
        AuthResult r = authenticate(s.cfg, "nobody", "wrong-password");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Login_UnknownId)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
