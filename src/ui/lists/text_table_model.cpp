/*
 * Serves rows of prepared texts to a flat table view: set_rows swaps the whole row list inside a
 * model reset, and data gives display and tooltip the same cell text, colours the row from its
 * colour field and hands out each row's key under KeyRole.
 */
#include "ui/lists/text_table_model.h"

namespace talvern::ui {

TextTableModel::TextTableModel(std::vector<TextColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void TextTableModel::set_rows(std::vector<TextRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// A valid parent asks for children, and the table is flat, so any valid parent gets no rows or
// columns.
int TextTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

int TextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const TextRow& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        // A row with fewer cells than there are columns shows empty text in the missing ones.
        case Qt::ToolTipRole: return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
        case Qt::ForegroundRole: return r.colour.isValid() ? QVariant(r.colour) : QVariant();
        case Qt::TextAlignmentRole: return QVariant::fromValue(columns_[static_cast<size_t>(index.column())].alignment);
        case KeyRole: return r.key;
        default: return {};
    }
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return columns_[static_cast<size_t>(section)].heading;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[static_cast<size_t>(section)].alignment);
    return {};
}

}  // namespace talvern::ui
