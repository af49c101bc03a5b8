// The status change operation of the detail screen.
#include "ui/detail/detail_frame.h"

namespace talvern::ui {

void DetailFrame::change_status(const std::optional<std::string>& target, const std::string& comment) {
    (void)target;
    (void)comment;
}

}  // namespace talvern::ui
