#pragma once
// One picture of the user manual: the program started in the capture mode
// on the route's screen, the route's scene applied, the window grabbed into
// a PNG file, the program ended.
#include <string>

namespace talvern::ui {

// Needs the QApplication. Returns 0 when the picture was written; 1 when it
// was not: the start-up failed (its message goes to standard error instead
// of a box nobody is there to close), the route could not be reached, or
// the file could not be written.
int run_manual_shot(const std::string& route, const std::string& output);

}  // namespace talvern::ui
