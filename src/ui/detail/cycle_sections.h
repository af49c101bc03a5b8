#pragma once
// The return, re-submission, decision, memo and risk sections and the
// context panel, placed in the case detail screen: each standalone widget is
// built from the loaded case inside a DetailSection of the frame.
#include "ui/detail/section_plan.h"

class QWidget;

namespace talvern::ui {

class DetailFrame;
class DetailSection;

// The section for one of these ids; nullptr for any other id.
DetailSection* make_cycle_section(DetailSectionId id, DetailFrame& frame, QWidget* parent);
// The context panel of the right pane (risk card and memo preview).
QWidget* make_cycle_context_panel(DetailFrame& frame, QWidget* parent);

}  // namespace talvern::ui
