// The painted list of rows: geometry of its columns, clicks, tips, what it
// draws where, and how it follows its model.
#include "ui/widgets/painted_rows.h"
#include "ui/shell/describe.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

using namespace talvern::ui;

namespace {

struct PaintedRowsTest : ::testing::Test {
    QStandardItemModel model{3, 3};
    std::unique_ptr<PaintedRows> rows;

    void SetUp() override {
        for (int r = 0; r < 3; ++r) {
            model.setData(model.index(r, 0), QString("name%1").arg(r));
            model.setData(model.index(r, 1), QString("v%1").arg(r + 1));
            model.setData(model.index(r, 2), QString::fromUtf8("開く"));
        }
        // The list is given a row height of 20; the assertions below rely on its height being rows
        // times 20 and on column 0 stretching to fill the width left by the fixed columns.
        rows = std::make_unique<PaintedRows>(&model, 20);
        rows->set_stretch_column(0, 30);
        rows->set_column_width(1, 40);
        rows->set_column_width(2, 50);
        rows->set_button_column(2);
        // Only the width is set, with the list's own height kept: 300 minus the fixed 40 and 50
        // leaves 210 for the stretching column.
        rows->resize(300, rows->height());
    }
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseClick(rows.get(), button, {}, at); }
};

TEST_F(PaintedRowsTest, ColumnsShareTheWidthAndTheListIsAsTallAsItsRows) {
    // Three rows of 20 give 60, and the hinted width is the fixed widths plus the stretching
    // column's least width: 40 + 50 + 30 = 120.
    EXPECT_EQ(rows->height(), 60);
    EXPECT_EQ(rows->sizeHint(), QSize(40 + 50 + 30, 60));
    EXPECT_EQ(rows->cell_rect(0, 0), QRect(0, 0, 210, 20));
    // Column 1 starts where column 0's 210 ends, and row 2 starts at 2 × 20 = 40.
    EXPECT_EQ(rows->cell_rect(2, 1), QRect(210, 40, 40, 20));
    EXPECT_EQ(rows->cell_rect(1, 2), QRect(250, 20, 50, 20));
    // A row or column equal to the count is out of range and yields a null rectangle.
    EXPECT_TRUE(rows->cell_rect(3, 0).isNull());
    EXPECT_TRUE(rows->cell_rect(0, 3).isNull());
    // Narrower than the fixed columns: the stretching one keeps its least width.
    rows->resize(100, rows->height());
    // At width 100 only 10 is left after the fixed 90, less than the least width of 30, so the
    // columns then run past the right edge.
    EXPECT_EQ(rows->cell_rect(0, 0).width(), 30);
    EXPECT_EQ(rows->cell_rect(0, 1).left(), 30);

    // At width 100, x 35 falls in column 1 (30 to 70) and y 45 in row 2 (40 to 60).
    EXPECT_EQ(rows->index_at({35, 45}), model.index(2, 1));
    // y 61 lies below the last row, whose last pixel line is 59.
    EXPECT_FALSE(rows->index_at({5, 61}).isValid());
    // With column 0 held at 30, the columns end at 30 + 40 + 50 = 120, so x 125 hits none.
    EXPECT_FALSE(rows->index_at({125, 5}).isValid());  // beyond the last column
}

TEST_F(PaintedRowsTest, ClickReportsTheCellPressedAndReleasedOn) {
    // Each emission of clicked carries the cell's QModelIndex as its first argument.
    QSignalSpy spy(rows.get(), &PaintedRows::clicked);
    click(rows->cell_rect(1, 2).center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QModelIndex>(), model.index(1, 2));

    // A right-button click emits nothing, so the count stays at 1.
    click(rows->cell_rect(0, 2).center(), Qt::RightButton);
    EXPECT_EQ(spy.count(), 1);
    // Pressed on one row, released on another: no click.
    QTest::mousePress(rows.get(), Qt::LeftButton, {}, rows->cell_rect(0, 2).center());
    QTest::mouseRelease(rows.get(), Qt::LeftButton, {}, rows->cell_rect(2, 2).center());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(PaintedRowsTest, RowsFollowTheModel) {
    // The list learns of the new row through the model's signals: four rows give 80.
    model.appendRow({new QStandardItem("added"), new QStandardItem("v4"), new QStandardItem("開く")});
    EXPECT_EQ(rows->height(), 80);
    // Two of four rows removed leave 40; clear() then leaves no rows and a height of 0.
    model.removeRows(0, 2);
    EXPECT_EQ(rows->height(), 40);
    model.clear();
    EXPECT_EQ(rows->height(), 0);
}

TEST_F(PaintedRowsTest, DrawsEachRowsTextInItsColourWithinItsCell) {
    // Only cell (1,1) gets red, wide, bold 14-point text, so red found in any other cell means
    // drawing spilled over.
    model.setData(model.index(1, 1), QColor("#FF0000"), Qt::ForegroundRole);
    model.setData(model.index(1, 1), QString("WWWW"));
    QFont big = rows->font();
    big.setPointSize(14);
    big.setBold(true);
    model.setData(model.index(1, 1), big, Qt::FontRole);
    // A white, auto-filled background gives the red test a known colour to tell text pixels from.
    QPalette pal = rows->palette();
    pal.setColor(QPalette::Window, Qt::white);
    rows->setPalette(pal);
    rows->setAutoFillBackground(true);
    const QImage image = rows->grab().toImage();
    // The scan includes the right and bottom edges, which QRect counts as inside; the thresholds
    // still accept anti-aliased red.
    auto red_in = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
            }
        return false;
    };
    EXPECT_TRUE(red_in(rows->cell_rect(1, 1)));
    EXPECT_FALSE(red_in(rows->cell_rect(0, 1)));
    EXPECT_FALSE(red_in(rows->cell_rect(2, 1)));
    // A text wider than its cell is cut short, never drawn over the next cell.
    EXPECT_FALSE(red_in(rows->cell_rect(1, 2)));
}

TEST_F(PaintedRowsTest, TipIsTheCellsTipAsPlainText) {
    theme::apply_app_theme(*qApp);
    const QString tip = QString::fromUtf8("<b>契約書</b>.docx");
    model.setData(model.index(0, 0), tip, Qt::ToolTipRole);
    rows->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rows.get()));
    // Qt shows tips in a top-level widget of class QTipLabel, so the visible one is searched for
    // by class name.
    auto tip_label = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) return qobject_cast<QLabel*>(w);
        return static_cast<QLabel*>(nullptr);
    };
    const QPoint at = rows->cell_rect(0, 0).center();
    // The help event is sent straight to the list, so no hover delay has to pass before a tip
    // shows.
    QHelpEvent help(QEvent::ToolTip, at, rows->mapToGlobal(at));
    QApplication::sendEvent(rows.get(), &help);
    QLabel* shown = tip_label();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), tip);
    // Markup in the tool-tip role is shown as typed: the label text equals the stored string and
    // its format is plain text.
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
}

TEST_F(PaintedRowsTest, DescribedAsItsRows) {
    rows->setObjectName("files");
    // With 2 passed, the expected text lists two of the three rows, their cells joined by tabs,
    // and counts the one left out.
    const QString text = describe_widget_tree(*rows, 2);
    EXPECT_EQ(text, QString::fromUtf8("talvern::ui::PaintedRows #files: 3 rows\n"
                                      "  | name0\tv1\t開く\n"
                                      "  | name1\tv2\t開く\n"
                                      "  | … (1 more)\n"));
}

}  // namespace
