/*
 * printf-style formatting into std::string, and the process-wide logger behind Logger. Each call
 * formats its message, then under one mutex either passes the finished line to an installed sink
 * (every level, even before setup) or, once setup() has run, writes INFO and above to standard
 * output and flushes it. Each line carries the clock's time to the second plus milliseconds.
 */
#include "core/foundation/log.h"

#include "core/foundation/clock.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

namespace talvern {

// Measures first on a copy, since a va_list can be consumed only once; the buffer holds n+1 bytes
// for vsnprintf's terminating NUL, which the resize drops. For "%d" with 42: n=2, buffer 3, result
// "42". A negative n (an encoding error) returns the format text unformatted.
std::string vstrfmt(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return fmt;
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string strfmt(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vstrfmt(fmt, ap);
    va_end(ap);
    return s;
}

namespace {
bool g_setup = false;
logging::Sink g_sink;
std::mutex g_mutex;
}  // namespace

namespace logging {
void setup() { g_setup = true; }
bool is_setup() { return g_setup; }
void set_sink(Sink sink) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}
const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
        case LogLevel::Critical: return "CRITICAL";
    }
    // Reached only for a value outside the five named levels.
    return "INFO";
}
std::string format_line(LogLevel level, const std::string& component, const std::string& message) {
    DateTime now = clock::now();
    // microsecond / 1000 gives milliseconds, e.g. 123456 µs prints as "123".
    return strfmt("%s,%03d [%s] %s: %s", now.format_seconds().c_str(), now.microsecond / 1000,
                  level_name(level), component.c_str(), message.c_str());
}
}  // namespace logging

void Logger::log(LogLevel level, const std::string& message) const {
    // The mutex is held while the sink runs, and std::mutex is not recursive, so a sink that logs
    // through a Logger blocks forever.
    std::lock_guard lock(g_mutex);
    if (g_sink) {
        g_sink(level, component_, logging::format_line(level, component_, message));
        return;
    }
    if (!g_setup || level < LogLevel::Info) return;
    std::string line = logging::format_line(level, component_, message);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Used only inside the variadic members, where it relies on their parameter being named fmt.
#define TALVERN_LOG_VA(level)              \
    va_list ap;                            \
    va_start(ap, fmt);                     \
    std::string msg = vstrfmt(fmt, ap);    \
    va_end(ap);                            \
    log(level, msg)

void Logger::debug(const char* fmt, ...) const { TALVERN_LOG_VA(LogLevel::Debug); }
void Logger::info(const char* fmt, ...) const { TALVERN_LOG_VA(LogLevel::Info); }
void Logger::warning(const char* fmt, ...) const { TALVERN_LOG_VA(LogLevel::Warning); }
void Logger::error(const char* fmt, ...) const { TALVERN_LOG_VA(LogLevel::Error); }

void Logger::exception(const std::exception& e, const char* fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vstrfmt(fmt, ap);
    va_end(ap);
    log(LogLevel::Error, msg + "\nTraceback: " + e.what());
}

void Logger::exception_at(LogLevel level, const std::exception& e, const char* fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vstrfmt(fmt, ap);
    va_end(ap);
    log(level, msg + "\nTraceback: " + e.what());
}

}  // namespace talvern
