// The additional upload of the detail screen ("+ 資料を追加する").
#include "ui/detail/detail_frame.h"

namespace talvern::ui {

void DetailFrame::add_files() {}

}  // namespace talvern::ui
