/*
 * Turns the program's argument list into CliOptions or into text to print and an exit code.
 * parse_cli reads the arguments left to right; help stops at once with code 0, while unknown
 * arguments are gathered and reported together with code 2 after the loop. A repeated
 * --manual-shot keeps its last value.
 */
#include "core/foundation/cli_options.h"

namespace talvern {

namespace {
std::string usage(const std::string& prog) {
    return "usage: " + prog + " [-h] [--capture-mode] [--manual-shot MANUAL_SHOT] [--list-routes]\n";
}
std::string help(const std::string& prog) {
    return usage(prog) +
           "\nMirevo\n\n"
           "options:\n"
           "  -h, --help            show this help message and exit\n"
           "  --capture-mode        マニュアル撮影用キャプチャモードで起動\n"
           "  --manual-shot MANUAL_SHOT\n"
           "                        撮影対象の route 名（capture-mode 時に使用）\n"
           "  --list-routes         利用可能な route 名の一覧を表示して終了\n";
}
// Code 2 with the short usage line first, then "prog: error: message", all for the error stream.
CliParseResult fail(const std::string& prog, const std::string& message) {
    CliParseResult r;
    r.exit_code = 2;
    r.err = usage(prog) + prog + ": error: " + message + "\n";
    return r;
}
}  // namespace

CliParseResult parse_cli(const std::string& prog, const std::vector<std::string>& args) {
    CliParseResult r;
    std::vector<std::string> unknown;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Returns before the unknown-argument check, so "-h" wins even after an unrecognised
        // argument, and arguments after it are not read.
        if (a == "-h" || a == "--help") {
            r.exit_code = 0;
            r.out = help(prog);
            return r;
        } else if (a == "--capture-mode") {
            r.options.capture_mode = true;
        } else if (a == "--list-routes") {
            r.options.list_routes = true;
        } else if (a == "--manual-shot") {
            // A next argument longer than one character that starts with '-' is taken as another
            // option, so "--manual-shot --list-routes" fails, while a lone "-" is accepted as the
            // route name.
            if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-'))
                return fail(prog, "argument --manual-shot: expected one argument");
            r.options.manual_shot = args[++i];
        } else if (a.rfind("--manual-shot=", 0) == 0) {
            // Everything after the 14 characters of "--manual-shot=" is the value, which may be
            // empty.
            r.options.manual_shot = a.substr(14);
        } else {
            unknown.push_back(a);
        }
    }
    if (!unknown.empty()) {
        std::string joined;
        for (const auto& u : unknown) joined += (joined.empty() ? "" : " ") + u;
        return fail(prog, "unrecognized arguments: " + joined);
    }
    return r;
}

}  // namespace talvern
