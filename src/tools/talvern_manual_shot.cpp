// talvern-manual-shot ROUTE OUTPUT.png
//
// One picture of the user manual: starts the program exactly as
// `talvern --capture-mode --manual-shot ROUTE` does (demo database, fixed
// window, the route's screen), brings the screen into the route's state with
// its scene operation, grabs the window from the screen into OUTPUT.png and
// ends. Exit code 0 when the picture was written, 1 otherwise (an unknown
// route among them). Runs under a display, Xvfb or Qt's offscreen platform
// (scripts/manual.sh chooses offscreen when there is no display).
#include "core/capture/capture_mode.h"
#include "ui/capture/capture_navigation.h"
#include "ui/shell/app.h"
#include "ui/shell/render.h"
#include "ui/shell/startup.h"

#include <QApplication>
#include <QTimer>

#include <iostream>
#include <string>

namespace {
// Time for the route's own delayed steps (a tab chosen after 200 ms) and for
// the window system to paint, before and after the scene.
constexpr int SCENE_DELAY_MS = 500;
constexpr int CAPTURE_DELAY_MS = 500;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "使い方: talvern-manual-shot ROUTE OUTPUT.png\n";
        return 1;
    }
    const std::string route = argv[1];
    const std::string output = argv[2];
    if (!talvern::capture::find_route(route)) {
        std::cerr << "不明な route です: " << route << "\n";
        return 1;
    }
    QApplication qapp(argc, argv);
    int result = 1;
    bool captured = false;
    talvern::ui::StartupHooks hooks;
    // Started before the route is reached: a route that answers with a box
    // (the role switcher or the settings with nobody signed in) holds the
    // start-up in the box's own event loop, where these timers still run; the
    // picture then shows the box over the window, and the box is closed so
    // that the program can end.
    hooks.before_route = [&](talvern::ui::App& app) {
        QTimer::singleShot(SCENE_DELAY_MS, &app, [&app, route] { talvern::ui::apply_route_scene(app, route); });
        QTimer::singleShot(SCENE_DELAY_MS + CAPTURE_DELAY_MS, &app, [&app, &result, &captured, output] {
            result = talvern::ui::capture_window(app, output) ? 0 : 1;
            talvern::ui::close_modal_boxes();
            captured = true;
            QApplication::exit(result);
        });
    };
    // After a box the start-up goes on to its event loop: no need for it then.
    hooks.on_window_ready = [&](talvern::ui::App&) { return !captured; };
    int code = talvern::ui::run_startup("talvern", {"--capture-mode", "--manual-shot", route}, hooks);
    return code != 0 ? code : result;
}
