#pragma once
// The program's command line: --capture-mode, --manual-shot ROUTE, --list-routes.
#include <string>
#include <vector>

namespace talvern {

struct CliOptions {
    bool capture_mode = false;
    std::string manual_shot;
    bool list_routes = false;
};

struct CliParseResult {
    CliOptions options;
    // -1: go on; otherwise exit with this code after printing out/err.
    int exit_code = -1;
    std::string out;  // for standard output (help)
    std::string err;  // for the error stream (usage and error)
};

CliParseResult parse_cli(const std::string& prog, const std::vector<std::string>& args);

}  // namespace talvern
