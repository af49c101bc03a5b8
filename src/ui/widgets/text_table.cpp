/*
 * TextTableModel holds rows of strings, with an optional parallel list of keys, and serves them as
 * a flat table with one column per heading. TextTable shows the model through a
 * QSortFilterProxyModel that sorts on SortRole. On a double click it reads KeyRole back through
 * the proxy and emits row_activated, so the key belongs to the clicked row whatever the sort
 * order.
 */
#include "ui/widgets/text_table.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>

namespace talvern::ui {

TextTableModel::TextTableModel(const QStringList& headings, QObject* parent)
    : QAbstractTableModel(parent), headings_(headings) {}

void TextTableModel::set_rows(std::vector<QStringList> rows, std::vector<qint64> keys) {
    // A full reset makes the proxy and the view drop every index and selection that pointed into
    // the old rows.
    beginResetModel();
    rows_ = std::move(rows);
    keys_ = std::move(keys);
    endResetModel();
}

int TextTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TextTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : headings_.size(); }

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    // The number of columns comes from the headings: extra cells in a row are never shown, and
    // missing cells read as empty text.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const QStringList& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case SortRole:
            return index.column() < row.size() ? row[index.column()] : QString();
        case KeyRole:
            // Keys pair with rows by position. A row past the end of keys has no key, so key_at
            // returns nothing for it and a double click on it emits nothing.
            if (static_cast<size_t>(index.row()) < keys_.size()) return keys_[static_cast<size_t>(index.row())];
            return {};
        default:
            return {};
    }
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headings_.size())
        return headings_[section];
    return {};
}

TextTable::TextTable(QWidget* parent, const QStringList& headings, const std::vector<int>& widths, int visible_rows)
    : QTableView(parent), model_(new TextTableModel(headings, this)), proxy_(new QSortFilterProxyModel(this)) {
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(TextTableModel::SortRole);
    setModel(proxy_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    // Each row is the font's line height plus 8 pixels tall.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setMinimumSectionSize(MIN_COLUMN_WIDTH);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Given widths are raised to at least MIN_COLUMN_WIDTH. Columns without a given width keep the
    // default, and the last column stretches to fill the view.
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) setColumnWidth(c, std::max(widths[c], MIN_COLUMN_WIDTH));
    // No sort column until the user picks one: the rows keep the model's order.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Height for visible_rows rows: with a 24-pixel header, 24-pixel rows, 5 rows and a 1-pixel
    // frame, this is 24 + 120 + 2 = 146.
    setMinimumHeight(horizontalHeader()->sizeHint().height() + visible_rows * verticalHeader()->defaultSectionSize() +
                     2 * frameWidth());
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (auto key = key_at(index)) emit row_activated(*key);
    });
}

void TextTable::set_rows(std::vector<QStringList> rows, std::vector<qint64> keys) {
    model_->set_rows(std::move(rows), std::move(keys));
}

std::optional<qint64> TextTable::key_at(const QModelIndex& index) const {
    if (!index.isValid()) return std::nullopt;
    // data on a proxy index is answered from its source row, so this works for view indexes under
    // any sort.
    QVariant key = index.data(TextTableModel::KeyRole);
    if (!key.isValid()) return std::nullopt;
    return key.toLongLong();
}

int width_for_chars(const QWidget* widget, int chars) {
    // The average character plus the frame and inner margins of the field.
    return widget->fontMetrics().averageCharWidth() * chars + 16;
}

}  // namespace talvern::ui
