#pragma once
// UTF-8 text as Unicode code points and back, for the few places that work
// on characters rather than bytes (names cut to a length, letters folded).
#include <string>

namespace talvern::utf8 {

// Invalid bytes (and encoded surrogates or values above U+10FFFF) decode as
// U+FFFD, so broken text still yields usable text.
std::u32string decode(const std::string& s);
std::string encode(const std::u32string& s);
// Whether the bytes are well-formed UTF-8 throughout.
bool valid(const std::string& s);

}  // namespace talvern::utf8
