#include "ui/shell/theme.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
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

namespace {

// A user's text shown as the tip of a table cell (a title, a file name) is
// text too: its markup is neither rendered nor fetched.
TEST(PlainLabels, TipsOfTableCellsShowMarkupAsText) {
    talvern::ui::theme::apply_app_theme(*qApp);
    const QString title = QString::fromUtf8("<img src=\"//host/share/x.png\">契約");
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), title, Qt::DisplayRole);
    model.setData(model.index(0, 0), title, Qt::ToolTipRole);
    QTableView view;
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPoint at = view.visualRect(model.index(0, 0)).center();
    QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &help);
    QLabel* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel")) tip = qobject_cast<QLabel*>(w);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->textFormat(), Qt::PlainText);
    EXPECT_EQ(tip->text(), title);
}

}  // namespace
