#pragma once
// The catalogue of texts the screens share. Japanese only; placeholders are
// names in braces, filled by name with fill().
#include <initializer_list>
#include <string>
#include <utility>

namespace talvern {

// Replaces each {name} of the template by its value; unknown names stay as they are.
std::string fill(const std::string& tmpl, std::initializer_list<std::pair<const char*, std::string>> values);

namespace S {
inline constexpr const char* APP_TITLE = "法務依頼受付 – Mirevo";
inline constexpr const char* ERR_TITLE = "エラー";
inline constexpr const char* ERR_CONFIG = "設定エラー:\n{detail}";
}  // namespace S

}  // namespace talvern
