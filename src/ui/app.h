#pragma once
// The one top-level window of the program.
#include "core/config.h"

#include <QMainWindow>

namespace talvern::ui {

class App : public QMainWindow {
    Q_OBJECT
public:
    App(ConfigPtr cfg, bool capture_mode, QWidget* parent = nullptr);

    const AppConfig& cfg() const { return *cfg_; }
    bool capture_mode() const { return capture_mode_; }
    void set_capture_mode(bool on) { capture_mode_ = on; }

private:
    ConfigPtr cfg_;
    bool capture_mode_;
};

}  // namespace talvern::ui
