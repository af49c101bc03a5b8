// The program entry: everything happens in run_startup.
#include "core/foundation/cli_options.h"
#include "core/foundation/paths.h"
#include "ui/shell/startup.h"

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::printf("[LOADED] main: %s\n", talvern::paths::to_utf8(talvern::paths::executable_path()).c_str());
    std::fflush(stdout);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string prog = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "talvern";
    // Listing the routes and the parser's own answers need no window system.
    auto parsed = talvern::parse_cli(prog, args);
    if (parsed.exit_code >= 0 || parsed.options.list_routes) return talvern::ui::run_startup(prog, args);
    QApplication qapp(argc, argv);
    return talvern::ui::run_startup(prog, args);
}
