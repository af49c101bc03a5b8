#pragma once
// The start-up sequence: logging, command line, configuration, the case and
// access tables, the review engine, the main window, the event loop.
#include <functional>
#include <string>
#include <vector>

namespace talvern::ui {

class App;

struct StartupHooks {
    // Called once the window is built. Returning false skips the event loop
    // (tests drive the window themselves).
    std::function<bool(App&)> on_window_ready;
    // Capture mode: called once the window is fixed, before the route is
    // reached. A route may answer with a box whose own event loop holds the
    // start-up until it is closed; timers started here still run inside it.
    std::function<void(App&)> before_route;
    // Capture mode: called once the route was gone to, with whether it was
    // reached.
    std::function<void(App&, bool reached)> after_route;
};

// args: the command line without the program name. Returns the exit code.
int run_startup(const std::string& prog, const std::vector<std::string>& args, const StartupHooks& hooks = {});

}  // namespace talvern::ui
