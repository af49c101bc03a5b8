#pragma once
// 基本情報: the case's data, one labelled row per field, and the overdue mark.
// The requester's view shows the short form (no requester, flags or times).
#include "ui/detail/detail_section.h"

namespace talvern::ui {

class MetaSection : public DetailSection {
    Q_OBJECT
public:
    using DetailSection::DetailSection;
    void load(const CaseView& view) override;
};

}  // namespace talvern::ui
