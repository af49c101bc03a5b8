#pragma once
// 提出物: the case's checklist, one line per item with its mark.
#include "ui/detail/detail_section.h"

namespace talvern::ui {

class ChecklistSection : public DetailSection {
    Q_OBJECT
public:
    using DetailSection::DetailSection;
    void load(const CaseView& view) override;
};

// "  ☑ 【必須】 label": the line of one checklist item.
QString checklist_line(const RequestItem& item);

}  // namespace talvern::ui
