#pragma once
// 今使うファイル（ワークスペース）: the file to work on now, and below it the
// source contract (原文契約書) the revisions are compared with.
#include "ui/detail/detail_section.h"

namespace talvern::ui {

class WorkingFileSection : public DetailSection {
    Q_OBJECT
public:
    using DetailSection::DetailSection;
    void load(const CaseView& view) override;
};

}  // namespace talvern::ui
