/*
 * Sets up the main window, keeping the config and capture mode, with a 1100×700 size and a 900×550
 * minimum.
 */
#include "ui/app.h"

#include "core/strings.h"

namespace talvern::ui {

App::App(ConfigPtr cfg, bool capture_mode, QWidget* parent)
    : QMainWindow(parent), cfg_(std::move(cfg)), capture_mode_(capture_mode) {
    setObjectName("App");
    setWindowTitle(QString::fromUtf8(S::APP_TITLE));
    resize(1100, 700);
    setMinimumSize(900, 550);
}

}  // namespace talvern::ui
