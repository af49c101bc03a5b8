#pragma once
// Tidying a path as text, the same on every platform (a Windows path is
// tidied right where the program is built for Linux, and the reverse).

#include <string>

namespace talvern {

// `s` without separators ("/" or "\") at its end, except where the separator
// is the root itself: "/", and a drive's root such as "Z:\", which without it
// would name the drive's current folder instead ("Z:talvern.db").
inline std::string without_trailing_separators(std::string s) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    auto drive_root = [&](const std::string& t) {
        const char d = t.size() == 3 ? t[0] : '\0';
        return ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && t[1] == ':' && separator(t[2]);
    };
    while (s.size() > 1 && separator(s.back()) && !drive_root(s)) s.pop_back();
    return s;
}

}  // namespace talvern
