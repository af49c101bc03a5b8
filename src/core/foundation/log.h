#pragma once
// One log handler on standard output, INFO and above. Each line:
//   YYYY-MM-DD HH:MM:SS,mmm [LEVEL] component: message
// Messages use printf-style placeholders, as the rest of the code base.
#include <cstdarg>
#include <functional>
#include <string>

namespace talvern {

std::string strfmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrfmt(const char* fmt, va_list ap);

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

class Logger {
public:
    explicit Logger(const char* component) : component_(component) {}
    void debug(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void warning(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    // Logs at ERROR with the failure's text on the following line as its trace.
    void exception(const std::exception& e, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
    void exception_at(LogLevel level, const std::exception& e, const char* fmt, ...) const
        __attribute__((format(printf, 4, 5)));
    void log(LogLevel level, const std::string& message) const;

private:
    const char* component_;
};

namespace logging {
// Switches the handler on; before that nothing is written (the entry sets it
// up first thing). Tests install a sink that receives each formatted line.
void setup();
bool is_setup();
using Sink = std::function<void(LogLevel, const std::string& component, const std::string& line)>;
void set_sink(Sink sink);   // replaces standard output; empty sink restores it
std::string format_line(LogLevel level, const std::string& component, const std::string& message);
const char* level_name(LogLevel level);
}  // namespace logging

}  // namespace talvern
