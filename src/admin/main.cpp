// talvern-admin: maintenance commands for the site's administrator.
#include "admin/admin_commands.h"
#include "core/foundation/config.h"
#include "core/foundation/log.h"

#include <iostream>

int main(int argc, char** argv) {
    // Warnings of the core (an unreadable extra holiday, a locked database)
    // go to the error stream; the report itself stays clean.
    talvern::logging::set_sink([](talvern::LogLevel level, const std::string&, const std::string& line) {
        if (level >= talvern::LogLevel::Warning) std::cerr << line << "\n";
    });
    if (auto leftover = talvern::drop_capture_db_setting())
        std::cerr << "TALVERN_CAPTURE_DB を無視します: " << *leftover << "\n";
    std::vector<std::string> args(argv + 1, argv + argc);
    return talvern::admin::run(args, std::cout, std::cerr);
}
