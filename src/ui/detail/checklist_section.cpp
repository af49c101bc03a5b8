/*
 * Shows the case's checklist as a heading followed by one label per item, in the order
 * load_case_view returned them. Each label is built from the item's submitted mark, a
 * required-or-optional tag, and its label text.
 */
#include "ui/detail/checklist_section.h"

#include "core/foundation/strings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace talvern::ui {

QString checklist_line(const RequestItem& item) {
    return QString("  %1 %2 %3")
        .arg(item.is_submitted ? "☑" : "☐", item.is_required ? "【必須】" : "【任意】",
             QString::fromStdString(item.item_label));
}

void ChecklistSection::load(const CaseView& view) {
    add_heading(QString::fromUtf8(S::DETAIL_LABEL_ITEMS));
    for (const auto& item : view.items) {
        auto* line = text_label(this, checklist_line(item));
        // Every line shares this object name, so all the item labels can be found together by
        // name.
        line->setObjectName("checklist_item");
        column()->addWidget(line);
    }
}

}  // namespace talvern::ui
