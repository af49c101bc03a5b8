#include "ui/widgets/text_table.h"

#include "ui/shell/theme.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <QTreeView>

namespace talvern::ui {

TextTableModel::TextTableModel(std::vector<TextColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void TextTableModel::set_rows(std::vector<TextRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int TextTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const TextRow& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return index.column() < row.cells.size() ? row.cells[index.column()] : QString();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columns_[static_cast<size_t>(index.column())].alignment | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return row.foreground.isValid() ? QVariant(row.foreground) : QVariant();
    case Qt::BackgroundRole:
        return row.background.isValid() ? QVariant(row.background) : QVariant();
    default:
        return {};
    }
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return columns_[static_cast<size_t>(section)].heading;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columns_[static_cast<size_t>(section)].alignment | Qt::AlignVCenter);
    return {};
}

namespace {
class RowBackgroundDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QVariant bg = index.data(Qt::BackgroundRole);
        if (bg.isValid() && !(option.state & QStyle::State_Selected))
            painter->fillRect(option.rect, qvariant_cast<QBrush>(bg));
        QStyledItemDelegate::paint(painter, option, index);
    }
};
}  // namespace

void show_row_backgrounds(QAbstractItemView* view) {
    if (view) view->setItemDelegate(new RowBackgroundDelegate(view));
}

int column_width(const QFont& font, int width, const QString& fit) {
    if (fit.isEmpty()) return width;
    // Room for the cell's padding on both sides.
    return std::max(width, QFontMetrics(font).horizontalAdvance(fit) + 16);
}

void set_visible_rows(QTreeView* view, int rows) {
    if (!view) return;
    view->ensurePolished();
    view->header()->ensurePolished();
    // The row height the style gives (the shared style asks for TBL_ROW_HEIGHT).
    int row = view->model() && view->model()->rowCount() > 0 ? view->sizeHintForRow(0) : 0;
    if (row <= 0) row = theme::TBL_ROW_HEIGHT;
    int header = view->isHeaderHidden() ? 0 : view->header()->sizeHint().height();
    view->setFixedHeight(header + rows * row + 2 * view->frameWidth());
}

QTreeView* make_text_table(QWidget* parent, TextTableModel* model, const TextTableLook& look) {
    auto* view = new QTreeView(parent);
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setSortingEnabled(false);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(look.selectable ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setFocusPolicy(look.selectable ? Qt::StrongFocus : Qt::NoFocus);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    theme::style_inline_list(view);
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(look.min_column_width);
    const auto& columns = model->columns();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        const TextColumn& col = columns[static_cast<size_t>(c)];
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, std::max(column_width(view->font(), col.width, col.fit), look.min_column_width));
    }
    show_row_backgrounds(view);
    if (look.visible_rows > 0) set_visible_rows(view, look.visible_rows);
    return view;
}

}  // namespace talvern::ui
