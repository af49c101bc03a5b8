#include "core/access/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace talvern {

namespace {
std::string to_hex(const unsigned char* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out(n * 2, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    return out;
}
}  // namespace

std::string new_password_salt() {
    unsigned char raw[PASSWORD_SALT_BYTES];
    if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("乱数の生成に失敗しました。");
    std::string hex = to_hex(raw, sizeof raw);
    OPENSSL_cleanse(raw, sizeof raw);
    return hex;
}

std::string derive_password_hash(std::string_view password, std::string_view salt_text, int iterations) {
    unsigned char key[PASSWORD_KEY_BYTES];
    int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt_text.data()),
                               static_cast<int>(salt_text.size()), iterations, EVP_sha256(), sizeof key, key);
    if (ok != 1) throw std::runtime_error("パスワードの鍵導出に失敗しました。");
    std::string hex = to_hex(key, sizeof key);
    OPENSSL_cleanse(key, sizeof key);
    return hex;
}

HashedPassword hash_password(std::string_view password) {
    HashedPassword out;
    out.salt = new_password_salt();
    out.hash = derive_password_hash(password, out.salt);
    return out;
}

bool verify_password(std::string_view password, std::string_view stored_hash, std::string_view stored_salt) {
    std::string computed = derive_password_hash(password, stored_salt);
    // The length of a stored hash is no secret (always 64); the content is
    // compared in constant time.
    if (computed.size() != stored_hash.size()) return false;
    return CRYPTO_memcmp(computed.data(), stored_hash.data(), computed.size()) == 0;
}

}  // namespace talvern
