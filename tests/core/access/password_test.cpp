/*
 * Checks the password module: derivation against fixed expected digests, a fresh random salt for
 * each hash, successful verification, and rejection of inputs that differ from a good one in a
 * single field. Stored hashes are 64 lowercase hex characters and salts 32, as lower_hex asserts.
 */
#include "core/access/password.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace talvern;

namespace {

// True only when s is exactly n characters, all lowercase hex; upper case, any other character or
// any other length fails.
bool lower_hex(const std::string& s, size_t n) {
    return std::regex_match(s, std::regex("[0-9a-f]{" + std::to_string(n) + "}"));
}

TEST(Password, DerivationMatchesKnownVectors) {
    struct Row {
        const char* password;
        const char* salt;
        int iterations;
        const char* hash;
    };
    const Row rows[] = {
        // PBKDF2-HMAC-SHA256 published vector (first 32 bytes of the 64-byte key).
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        // The stored form: the salt is the hex text itself, 260000 iterations.
        {"秘密のpass", "0123456789abcdef0123456789abcdef", PBKDF2_ITERATIONS,
         "66e5ca6d9db7ec6d9fffefbf536712eb78ac21e58b89e2662773b91698cdae06"},
        {"", "00000000000000000000000000000000", PBKDF2_ITERATIONS,
         "5619a86e67022c91593a99275a13d472cb5d27a87cb2aa24249a08be16cb646d"},
    };
    for (const auto& r : rows) {
        // Labels a failing row with its password text, so the log shows which vector broke.
        SCOPED_TRACE(r.password);
        EXPECT_EQ(derive_password_hash(r.password, r.salt, r.iterations), r.hash);
    }
}

TEST(Password, SameTextHashedTwiceGivesTwoSaltsAndTwoHashesThatBothVerify) {
    HashedPassword a = hash_password("Tokyo-2026!");
    HashedPassword b = hash_password("Tokyo-2026!");
    EXPECT_TRUE(lower_hex(a.salt, 32)) << a.salt;
    EXPECT_TRUE(lower_hex(a.hash, 64)) << a.hash;
    // Two calls must draw different salts, and a different salt must lead to a different hash.
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
    EXPECT_TRUE(verify_password("Tokyo-2026!", a.hash, a.salt));
    EXPECT_TRUE(verify_password("Tokyo-2026!", b.hash, b.salt));
    // Deriving with the default iteration count reproduces the hash that hash_password stored, so
    // the two functions agree on that default.
    EXPECT_EQ(a.hash, derive_password_hash("Tokyo-2026!", a.salt));
}

TEST(Password, VerifyRejects) {
    const std::string salt = "0123456789abcdef0123456789abcdef";
    const std::string hash = "66e5ca6d9db7ec6d9fffefbf536712eb78ac21e58b89e2662773b91698cdae06";
    // Asserting that this triple verifies first means each row below fails only because of the one
    // field it changes.
    ASSERT_TRUE(verify_password("秘密のpass", hash, salt));
    struct Row {
        const char* what;
        std::string password, hash, salt;
    };
    // The upper-case salt must fail because the salt is used as its text, so case matters; a
    // truncated or empty hash must fail outright rather than match on a shorter comparison.
    const Row rows[] = {
        {"wrong password", "秘密のPass", hash, salt},
        {"empty password", "", hash, salt},
        {"other salt", "秘密のpass", hash, "0123456789abcdef0123456789abcdee"},
        {"salt given as upper case", "秘密のpass", hash, "0123456789ABCDEF0123456789ABCDEF"},
        {"one digit of the hash changed", "秘密のpass", hash.substr(0, 63) + "7", salt},
        {"hash cut short", "秘密のpass", hash.substr(0, 32), salt},
        {"empty hash", "秘密のpass", "", salt},
    };
    for (const auto& r : rows) EXPECT_FALSE(verify_password(r.password, r.hash, r.salt)) << r.what;
}

TEST(Password, SaltsAreFreshHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string s = new_password_salt();
        EXPECT_TRUE(lower_hex(s, 32)) << s;
        seen.insert(s);
    }
    // The set holds each distinct salt once, so a size of 50 proves no salt repeated.
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
