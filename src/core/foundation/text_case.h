#pragma once
// Lower case for every letter, not only A–Z: names and extensions typed with
// full-width Latin letters (Ｔａｎａｋａ) or accents (Émile) must compare
// equal however they were capitalised.
#include <string>

namespace talvern {

// The simple (one-to-one) lower-case mapping of the Unicode Character
// Database; a character without one is returned unchanged.
char32_t to_lower(char32_t c);

// The text with every character mapped by to_lower. Bytes that are not valid
// UTF-8 pass through unchanged.
std::string to_lower(const std::string& utf8);

}  // namespace talvern
