/*
 * PaintedRows paints every visible cell of a flat model itself and answers hit tests, tips and
 * clicks from the same geometry. The constructor subscribes to the model, so inserted, removed or
 * reset rows refit the widget's fixed height and changed data repaints it. Column positions are
 * never stored: column_spans recomputes them from widths_ and the stretch column at the current
 * width. Painting, index_at, cell_rect and the tooltip handler all use it, so they always agree. A
 * left press stores its cell in pressed_, and the release emits clicked only on that same cell.
 */
#include "ui/widgets/painted_rows.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>

#include <algorithm>

namespace talvern::ui {

PaintedRows::PaintedRows(QAbstractItemModel* model, int row_height, QWidget* parent)
    : QWidget(parent), model_(model), row_height_(std::max(1, row_height)) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (model) {
        // Widths start at zero for each column the model has now. A zero-width column is neither
        // painted nor hit until set_column_width gives it a width.
        widths_.assign(static_cast<size_t>(model->columnCount()), 0);
        // Any change in the number of rows, resets included, goes to rows_changed to refit the
        // height. Plain data changes only repaint, since the height does not depend on them.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, signal, this, &PaintedRows::rows_changed);
        connect(model, &QAbstractItemModel::modelReset, this, &PaintedRows::rows_changed);
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { update(); });
    }
    // This runs even without a model, which leaves the widget zero pixels tall.
    rows_changed();
}

void PaintedRows::set_column_width(int column, int width) {
    if (column < 0) return;
    // A column past the end grows the list and fills any skipped columns with zero widths. A
    // negative width is stored as 0.
    if (static_cast<size_t>(column) >= widths_.size()) widths_.resize(static_cast<size_t>(column) + 1, 0);
    widths_[static_cast<size_t>(column)] = std::max(0, width);
    updateGeometry();
    update();
}

void PaintedRows::set_stretch_column(int column, int min_width) {
    // Pass -1 (the default) for no stretching column. Otherwise that column's entry in widths_ is
    // left out of fixed_width and replaced in column_spans.
    stretch_column_ = column;
    stretch_min_ = std::max(0, min_width);
    updateGeometry();
    update();
}

void PaintedRows::set_button_column(int column) {
    button_column_ = column;
    update();
}

void PaintedRows::set_cell_padding(int padding) {
    padding_ = std::max(0, padding);
    update();
}

void PaintedRows::rows_changed() {
    const int rows = model_ ? model_->rowCount() : 0;
    // The height is exactly rows times row height, and sizeHint reads it back as its own height.
    setFixedHeight(rows * row_height_);
    update();
}

int PaintedRows::fixed_width() const {
    int sum = 0;
    for (size_t c = 0; c < widths_.size(); ++c)
        if (static_cast<int>(c) != stretch_column_) sum += widths_[c];
    return sum;
}

std::vector<std::pair<int, int>> PaintedRows::column_spans(int width) const {
    std::vector<std::pair<int, int>> spans;
    spans.reserve(widths_.size());
    // Widths {100, 0, 60} with column 1 stretching at minimum 80: at width 300, fixed_width is 160
    // and the stretch column gets 140, giving spans (0,100), (100,140), (240,60). At width 200 it
    // still gets 80, and the last column ends at 240, past the widget's right edge.
    const int stretch = std::max(stretch_min_, width - fixed_width());
    int x = 0;
    for (size_t c = 0; c < widths_.size(); ++c) {
        const int w = static_cast<int>(c) == stretch_column_ ? stretch : widths_[c];
        spans.emplace_back(x, w);
        x += w;
    }
    return spans;
}

QRect PaintedRows::cell_rect(int row, int column) const {
    // Returns a null rect for a row or column outside the model or outside widths_.
    if (!model_ || row < 0 || row >= model_->rowCount() || column < 0 || column >= static_cast<int>(widths_.size()))
        return {};
    const auto [x, w] = column_spans(width())[static_cast<size_t>(column)];
    return QRect(x, row * row_height_, w, row_height_);
}

QModelIndex PaintedRows::index_at(const QPoint& pos) const {
    if (!model_ || pos.y() < 0 || pos.x() < 0) return {};
    // Rows are found by division: with a row height of 20, y = 45 is row 2.
    const int row = pos.y() / row_height_;
    if (row >= model_->rowCount()) return {};
    const auto spans = column_spans(width());
    // Spans are half-open, so a point on a column boundary belongs to the right-hand column, and a
    // zero-width column never matches.
    for (size_t c = 0; c < spans.size(); ++c)
        if (pos.x() >= spans[c].first && pos.x() < spans[c].first + spans[c].second)
            return model_->index(row, static_cast<int>(c));
    return {};
}

QSize PaintedRows::sizeHint() const {
    // The stretch column contributes only its minimum, and the height is whatever rows_changed
    // last set. minimumSizeHint returns the same value, so a layout never squeezes the columns
    // below their fixed widths.
    return QSize(fixed_width() + stretch_min_, height());
}

QSize PaintedRows::minimumSizeHint() const { return sizeHint(); }

bool PaintedRows::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = index_at(help->pos());
        // Tips come per cell from ToolTipRole, and a point outside every cell has no tip.
        const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // The event is marked ignored when there is no tip, and true is returned either way,
            // so QWidget::event never adds a tip of its own.
            event->ignore();
        } else {
            // Passing the cell's rectangle makes Qt hide the tip once the pointer leaves that
            // cell.
            QToolTip::showText(help->globalPos(), tip, this, cell_rect(index.row(), index.column()));
        }
        return true;
    }
    return QWidget::event(event);
}

void PaintedRows::paintEvent(QPaintEvent* event) {
    if (!model_) return;
    const int rows = model_->rowCount();
    // Only rows touching the dirty rectangle are painted: with row height 20 and a rectangle from
    // y 45 to 70, that is rows 2 and 3. With no rows, last is -1 and nothing is painted.
    const int first = std::max(0, event->rect().top() / row_height_);
    const int last = std::min(rows - 1, event->rect().bottom() / row_height_);
    if (first > last) return;
    QPainter painter(this);
    const auto spans = column_spans(width());
    const QColor text_colour = palette().color(QPalette::Text);
    const QFont base = font();
    QStyle* st = style();
    for (int r = first; r <= last; ++r) {
        const int y = r * row_height_;
        for (size_t c = 0; c < spans.size(); ++c) {
            const auto [x, w] = spans[c];
            if (w <= 0) continue;
            const QRect cell(x, y, w, row_height_);
            if (!cell.intersects(event->rect())) continue;
            const QModelIndex index = model_->index(r, static_cast<int>(c));
            const QString text = index.data(Qt::DisplayRole).toString();
            // A cell with empty display text is left blank, in the button column too, so no button
            // is drawn for it.
            if (text.isEmpty()) continue;
            if (static_cast<int>(c) == button_column_) {
                QStyleOptionButton button;
                button.initFrom(this);
                // Buttons are inset 2 pixels on each side and always drawn raised and enabled.
                // Presses do not change how they look.
                button.rect = cell.adjusted(2, 2, -2, -2);
                button.text = text;
                button.state = QStyle::State_Enabled | QStyle::State_Raised;
                st->drawControl(QStyle::CE_PushButton, &button, &painter, this);
                continue;
            }
            const QVariant font_value = index.data(Qt::FontRole);
            // resolve takes any property the model's font leaves unset from the widget's font.
            const QFont cell_font = font_value.isValid() ? font_value.value<QFont>().resolve(base) : base;
            const QVariant colour_value = index.data(Qt::ForegroundRole);
            QColor colour = text_colour;
            // ForegroundRole may hold a brush or a colour; anything else keeps the palette's text
            // colour.
            if (colour_value.metaType().id() == QMetaType::QBrush) colour = colour_value.value<QBrush>().color();
            else if (colour_value.canConvert<QColor>()) colour = colour_value.value<QColor>();
            const QVariant align_value = index.data(Qt::TextAlignmentRole);
            const auto alignment = align_value.isValid() ? Qt::Alignment(align_value.toInt())
                                                         : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
            // Padding comes off both the left and the right of the cell, so the texts of two
            // neighbouring columns are twice the padding apart.
            const QRect box = cell.adjusted(padding_, 0, -padding_, 0);
            painter.setFont(cell_font);
            painter.setPen(colour);
            const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width());
            painter.drawText(box, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
        }
    }
}

void PaintedRows::mousePressEvent(QMouseEvent* event) {
    // Only a left press is remembered; any other button clears the stored press. The persistent
    // index follows its row if the model moves it, and turns invalid if the row is removed.
    pressed_ = event->button() == Qt::LeftButton ? QPersistentModelIndex(index_at(event->position().toPoint()))
                                                  : QPersistentModelIndex();
    QWidget::mousePressEvent(event);
}

void PaintedRows::mouseReleaseEvent(QMouseEvent* event) {
    // The press is copied and cleared before emitting, so no press outlives this release, whatever
    // the connected slots do.
    const QPersistentModelIndex pressed = pressed_;
    pressed_ = QPersistentModelIndex();
    // Releasing on another cell, or outside every cell, emits nothing.
    if (event->button() == Qt::LeftButton && pressed.isValid() && pressed == index_at(event->position().toPoint()))
        emit clicked(pressed);
    QWidget::mouseReleaseEvent(event);
}

}  // namespace talvern::ui
