#pragma once
// Password hashing: PBKDF2-HMAC-SHA256 through OpenSSL.
//
// A new password gets a salt of 16 random bytes written as 32 lower-case hex
// digits; that hex text (not the raw bytes) is both what is stored and what
// the key derivation takes as its salt. The 32-byte derived key is stored as
// 64 lower-case hex digits. Nothing here logs: passwords, hashes and salts
// never reach a log line.
#include <cstddef>
#include <string>
#include <string_view>

namespace talvern {

inline constexpr int PBKDF2_ITERATIONS = 260000;
inline constexpr std::size_t PASSWORD_SALT_BYTES = 16;
inline constexpr std::size_t PASSWORD_KEY_BYTES = 32;

struct HashedPassword {
    std::string hash;  // 64 hex digits
    std::string salt;  // 32 hex digits
};

// A fresh salt and the hash of the password under it.
HashedPassword hash_password(std::string_view password);

// True when the password hashed under the stored salt text equals the stored
// hash. The comparison takes the same time whatever the two texts hold.
bool verify_password(std::string_view password, std::string_view stored_hash, std::string_view stored_salt);

// The derived key as 64 lower-case hex digits (the stored hash form).
std::string derive_password_hash(std::string_view password, std::string_view salt_text,
                                 int iterations = PBKDF2_ITERATIONS);

// 16 bytes from the secure random source as 32 lower-case hex digits.
std::string new_password_salt();

}  // namespace talvern
