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
#include "ui/capture/manual_shot.h"

#include <QApplication>

#include <iostream>
#include <string>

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
    return talvern::ui::run_manual_shot(route, output);
}
