// Password hashing against the same PBKDF2 computed by OpenSSL directly.
// The layer adds a salt draw, hex encoding and a constant-time comparison to
// the 260000-iteration derivation; the three timings should stay within a
// tenth of each other.
//   build/bin/password_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include "core/access/password.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace talvern;

namespace {

// On a shared machine the fastest repetition is the steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

const char* const kPassword = "Correct-Horse-1";
const char* const kSalt = "0123456789abcdef0123456789abcdef";

void BM_OpenSSL_PBKDF2(benchmark::State& state) {
    unsigned char key[PASSWORD_KEY_BYTES];
    for (auto _ : state) {
        int ok = PKCS5_PBKDF2_HMAC(kPassword, static_cast<int>(std::strlen(kPassword)),
                                   reinterpret_cast<const unsigned char*>(kSalt), static_cast<int>(std::strlen(kSalt)),
                                   PBKDF2_ITERATIONS, EVP_sha256(), sizeof key, key);
        if (ok != 1) state.SkipWithError("PKCS5_PBKDF2_HMAC failed");
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_OpenSSL_PBKDF2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_hash_password(benchmark::State& state) {
    for (auto _ : state) {
        HashedPassword h = hash_password(kPassword);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_hash_password)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_verify_password(benchmark::State& state) {
    const std::string hash = derive_password_hash(kPassword, kSalt);
    for (auto _ : state) {
        bool ok = verify_password(kPassword, hash, kSalt);
        if (!ok) state.SkipWithError("verify_password rejected the right password");
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_verify_password)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
