#pragma once
// Which class builds each section of the case detail screen, and the
// context panel.
#include "ui/detail/section_plan.h"

class QWidget;

namespace talvern::ui {

class DetailFrame;
class DetailSection;

// The section for an id; nullptr while its class is not built yet.
DetailSection* make_detail_section(DetailSectionId id, DetailFrame& frame, QWidget* parent);
// The right pane's content; nullptr leaves the pane empty.
QWidget* make_context_panel(DetailFrame& frame, QWidget* parent);

}  // namespace talvern::ui
