#include "ui/shell/theme.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// A label made without plain_label still shows a user's markup as text once
// the program's theme is applied: nothing is rendered or fetched.
TEST(PlainLabels, EveryLabelShowsMarkupAsText) {
    talvern::ui::theme::apply_app_theme(*qApp);
    talvern::ui::theme::apply_app_theme(*qApp);  // applying twice installs one filter
    EXPECT_EQ(qApp->findChildren<QObject*>("plain_text_labels", Qt::FindDirectChildrenOnly).size(), 1);

    QWidget page;
    auto* note = new QLabel(QString::fromUtf8("<img src=\"//host/share/x.png\">メモ"), &page);
    auto* later = new QLabel(&page);
    page.show();
    later->setText("<b>太字</b>");
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_EQ(later->textFormat(), Qt::PlainText);

    auto* chosen = new QLabel(&page);
    chosen->setTextFormat(Qt::RichText);  // a label that asks for rich text on purpose keeps it
    chosen->show();
    EXPECT_EQ(chosen->textFormat(), Qt::RichText);
}

}  // namespace
