#pragma once
// A read-only table of text rows for the administration lists (users,
// departments, audit entries): a model of ours under a sorting proxy, columns
// of given pixel widths, a height for a given number of visible rows. Each row
// may carry a key (a record's ID) that survives sorting.
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>

#include <optional>
#include <vector>

class QSortFilterProxyModel;

namespace talvern::ui {

class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Raw value for sorting (the text itself: the tables' times are ISO texts).
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int KeyRole = Qt::UserRole + 1;

    TextTableModel(const QStringList& headings, QObject* parent = nullptr);
    // Replaces all rows; keys, when given, pair with the rows by position.
    void set_rows(std::vector<QStringList> rows, std::vector<qint64> keys = {});
    const std::vector<QStringList>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList headings_;
    std::vector<QStringList> rows_;
    std::vector<qint64> keys_;
};

class TextTable : public QTableView {
    Q_OBJECT
public:
    static constexpr int MIN_COLUMN_WIDTH = 50;

    // widths: one per heading, in pixels. The rows keep the model's order until
    // a heading is clicked.
    TextTable(QWidget* parent, const QStringList& headings, const std::vector<int>& widths, int visible_rows);
    void set_rows(std::vector<QStringList> rows, std::vector<qint64> keys = {});
    TextTableModel* table_model() const { return model_; }
    int row_count() const { return model_->rowCount(); }
    // The key of the row shown at a view index.
    std::optional<qint64> key_at(const QModelIndex& index) const;

signals:
    // A double click on a row that carries a key.
    void row_activated(qint64 key);

private:
    TextTableModel* model_;
    QSortFilterProxyModel* proxy_;
};

// Width of an entry or a combo box that holds `chars` average characters.
int width_for_chars(const QWidget* widget, int chars);

}  // namespace talvern::ui
