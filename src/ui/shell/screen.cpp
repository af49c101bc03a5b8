#include "ui/shell/screen.h"
#include "ui/shell/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace talvern::ui {

PlaceholderFrame::PlaceholderFrame(App* app, const QString& title, QWidget* parent) : Screen(app, parent), title_(title) {
    auto* layout = new QVBoxLayout(this);
    auto* label = theme::plain_label(title, this);
    label->setObjectName("placeholder_title");
    QFont f = label->font();
    f.setPointSize(16);
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label, 0, Qt::AlignTop | Qt::AlignLeft);
    layout->addStretch(1);
}

}  // namespace talvern::ui
