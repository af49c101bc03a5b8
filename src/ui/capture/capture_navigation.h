#pragma once
// The capture mode's window side: fixing the window for screenshots, jumping
// to a named route, grabbing and cropping images, and the few scene
// operations an outside screenshot script drives.
#include "core/capture/capture_mode.h"

#include <functional>
#include <map>
#include <string>

namespace talvern::ui {

class App;

using WindowConfig = std::map<std::string, int>;  // width, height, x, y
using CropTemplate = std::map<std::string, double>;  // left_ratio, top_ratio, right_ratio, bottom_ratio

void configure_capture_mode(App& app, const WindowConfig& window_cfg = {});
bool navigate_route(App& app, const std::string& route_name, const talvern::capture::DemoCases* demo_cases = nullptr);
bool capture_window(App& app, const std::string& output_path);
bool crop_image(const std::string& input_path, const std::string& output_path, const CropTemplate& tmpl = {});

// Scene operations; each logs what it did and never fails.
void schedule_capture_callback(App& app, int delay_ms, std::function<void()> callback);
// Selects tab `index` of the first tabbed notebook inside the registered screen `screen_key`.
bool select_notebook_tab(App& app, const std::string& screen_key, int index);

}  // namespace talvern::ui
