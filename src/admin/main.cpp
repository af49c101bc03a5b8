// talvern-admin: maintenance commands for the site's administrator.
#include "admin/admin_commands.h"
#include "core/foundation/log.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    // Warnings of the core (an unreadable extra holiday, a locked database)
    // go to the error stream; the report itself stays clean.
    talvern::logging::set_sink([](talvern::LogLevel level, const std::string&, const std::string& line) {
        if (level >= talvern::LogLevel::Warning) std::cerr << line << "\n";
    });
    // Only the program's capture mode sets it, for its own run: a value left
    // in the environment must not point maintenance at a demo database.
    if (const char* leftover = std::getenv("TALVERN_CAPTURE_DB"); leftover && *leftover) {
        std::cerr << "TALVERN_CAPTURE_DB を無視します: " << leftover << "\n";
#ifdef _WIN32
        _putenv_s("TALVERN_CAPTURE_DB", "");
#else
        unsetenv("TALVERN_CAPTURE_DB");
#endif
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    return talvern::admin::run(args, std::cout, std::cerr);
}
