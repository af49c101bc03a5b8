#pragma once
// A table of ready texts: one key per row (a request ID), one colour for the
// whole row's text. For the small tables beside the case lists.
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <vector>

namespace talvern::ui {

struct TextColumn {
    QString heading;
    int width;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

struct TextRow {
    QString key;
    QStringList cells;
    QColor colour;  // invalid: the view's text colour
};

class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole + 2;

    explicit TextTableModel(std::vector<TextColumn> columns, QObject* parent = nullptr);
    void set_rows(std::vector<TextRow> rows);
    const std::vector<TextColumn>& columns() const { return columns_; }
    const TextRow& row(int r) const { return rows_[static_cast<size_t>(r)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<TextColumn> columns_;
    std::vector<TextRow> rows_;
};

}  // namespace talvern::ui
