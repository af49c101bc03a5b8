#pragma once
// The capture mode's window side: fixing the window for screenshots, jumping
// to a named route, grabbing and cropping images, and the few scene
// operations an outside screenshot script drives.
#include "core/capture/capture_mode.h"

#include <functional>
#include <map>
#include <string>

class QWidget;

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
// Runs the action of the first count card of the registered home `screen_key`.
bool run_first_card_action(App& app, const std::string& screen_key);
// The case detail screen: the current screen if it is one, else the first
// visible one inside the window; null when there is none.
QWidget* find_detail_screen(App& app);
// On the detail screen: the requester's re-submission type ("revised_file" or
// "explanation_only"), with its change handler run.
bool set_resubmit_type(App& app, const std::string& type);
// On the detail screen: the legal return memo filled with the sample request,
// and with `with_expectation` also the revision expectation "must_revise".
bool fill_return_memo(App& app, bool with_expectation);
// On the detail screen: the approver's decision ("approve", "reject" or
// "conditional"), with its change handler run.
bool set_decision(App& app, const std::string& decision);

// The state a route's screenshot shows beyond its screen: the scene operation
// the route names, if any (run by the screenshot tool once the route is shown).
void apply_route_scene(App& app, const std::string& route_name);

}  // namespace talvern::ui
