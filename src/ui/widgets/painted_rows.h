#pragma once
// A read-only list of a model's rows drawn by one widget: columns of fixed
// widths (one of them takes the width left over), as tall as its rows, no
// headings, selection, focus or scrolling of its own (the page around it
// scrolls). Meant for lists that are read and clicked but not navigated,
// such as a case's file versions: a table view brings some fifteen inner
// widgets (headers, scroll bars, viewport), two item selections and dozens
// of signal connections per list, which cost more to build than its rows.
//
// Each cell shows the model's DisplayRole text in its FontRole font,
// ForegroundRole colour and TextAlignmentRole alignment, elided on the
// right; a button column draws its text as a push button. A cell's
// ToolTipRole text is shown as its tip (as plain text, like every tip).
#include <QAbstractItemModel>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace talvern::ui {

class PaintedRows : public QWidget {
    Q_OBJECT
public:
    // Does not take the model; it must outlive the widget or be its child.
    PaintedRows(QAbstractItemModel* model, int row_height, QWidget* parent = nullptr);

    QAbstractItemModel* model() const { return model_; }
    int row_height() const { return row_height_; }

    // Widths in pixels; the stretching column takes what the others leave
    // (at least `min_width`). Set before the widget is shown.
    void set_column_width(int column, int width);
    void set_stretch_column(int column, int min_width);
    void set_button_column(int column);
    // The gap between two columns' texts.
    void set_cell_padding(int padding);

    // A cell's rectangle in the widget (empty for a cell that does not exist).
    QRect cell_rect(int row, int column) const;
    // The cell at a point, invalid outside every cell.
    QModelIndex index_at(const QPoint& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A left click released on the cell it was pressed on.
    void clicked(const QModelIndex& index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Left edges and widths of the columns at the widget's current width.
    std::vector<std::pair<int, int>> column_spans(int width) const;
    int fixed_width() const;
    void rows_changed();

    QPointer<QAbstractItemModel> model_;
    int row_height_;
    std::vector<int> widths_;
    int stretch_column_ = -1;
    int stretch_min_ = 0;
    int button_column_ = -1;
    int padding_ = 4;
    QPersistentModelIndex pressed_;
};

}  // namespace talvern::ui
