#include "ui/capture/manual_shot.h"

#include "core/foundation/paths.h"
#include "ui/capture/capture_navigation.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/render.h"
#include "ui/shell/startup.h"

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <iostream>

namespace talvern::ui {

namespace {
// Time for the route's own delayed steps (a tab chosen after 200 ms) and for
// the window system to paint, before and after the scene.
constexpr int SCENE_DELAY_MS = 500;
constexpr int CAPTURE_DELAY_MS = 500;
}  // namespace

int run_manual_shot(const std::string& route, const std::string& output) {
    // A picture of an earlier run must not pass for one of this run when this
    // one fails.
    std::error_code ignored;
    std::filesystem::remove(paths::from_utf8(output), ignored);
    int result = 1;
    bool done = false;  // captured, or given up: the event loop only has to end
    // Until the window stands nobody is there to close a box: a start-up
    // failure is written out, and the start-up then ends with 1.
    dialogs::UnexpectedHandler before = dialogs::set_unexpected_handler([](const QString& title, const QString& text) {
        std::cerr << title.toStdString() << ": " << text.toStdString() << "\n";
    });
    StartupHooks hooks;
    // Started before the route is reached: a route that answers with a box
    // (the role switcher or the settings with nobody signed in) holds the
    // start-up in the box's own event loop, where these timers still run; the
    // picture then shows the box over the window, and the box is closed so
    // that the program can end.
    hooks.before_route = [&](App& app) {
        dialogs::set_unexpected_handler({});  // the route's own boxes are part of its picture
        QTimer::singleShot(SCENE_DELAY_MS, &app, [&app, route] { apply_route_scene(app, route); });
        QTimer::singleShot(SCENE_DELAY_MS + CAPTURE_DELAY_MS, &app, [&app, &result, &done, output] {
            if (done) return;
            result = capture_window(app, output) ? 0 : 1;
            close_modal_boxes();
            done = true;
            QApplication::exit(result);
        });
    };
    // A route that could not be reached would show some other screen: no
    // picture of it is written.
    hooks.after_route = [&](App&, bool reached) {
        if (reached) return;
        std::cerr << "route に遷移できませんでした: " << route << "\n";
        result = 1;
        done = true;
    };
    // Ended through the event loop, so that the start-up also takes away the
    // run's demo folder.
    hooks.on_window_ready = [&](App& app) {
        if (done) QTimer::singleShot(0, &app, [&result] { QApplication::exit(result); });
        return true;
    };
    const int code = run_startup("talvern", {"--capture-mode", "--manual-shot", route}, hooks);
    dialogs::set_unexpected_handler(std::move(before));
    return code != 0 ? code : result;
}

}  // namespace talvern::ui
