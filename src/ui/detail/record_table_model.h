#pragma once
// A read-only table over records read once (the screen is rebuilt, never
// updated): one row per record in the given order, or per chosen record,
// fixed column titles. The records may be shared with whoever read them (a
// long status history or a case's hundreds of file versions are not copied
// for their tables).
#include <QAbstractTableModel>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace talvern::ui {

template <class Record>
class RecordTableModel : public QAbstractTableModel {
public:
    RecordTableModel(std::vector<Record> records, QStringList titles, QObject* parent = nullptr)
        : RecordTableModel(std::make_shared<const std::vector<Record>>(std::move(records)), std::move(titles),
                           parent) {}
    RecordTableModel(std::shared_ptr<const std::vector<Record>> records, QStringList titles,
                     QObject* parent = nullptr)
        : QAbstractTableModel(parent), records_(std::move(records)), titles_(std::move(titles)) {}
    // Only the records at `rows` (positions in `records`), in that order.
    RecordTableModel(std::shared_ptr<const std::vector<Record>> records, std::vector<std::size_t> rows,
                     QStringList titles, QObject* parent = nullptr)
        : QAbstractTableModel(parent), records_(std::move(records)), rows_(std::move(rows)), titles_(std::move(titles)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_ ? rows_->size() : records_->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(titles_.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size())
            return {};
        return titles_.at(section);
    }
    const Record& record(int row) const { return records_->at(position(row)); }

protected:
    // The record of a valid index, or nullptr.
    const Record* at(const QModelIndex& index) const {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return nullptr;
        return &(*records_)[position(index.row())];
    }

private:
    std::size_t position(int row) const {
        const auto r = static_cast<std::size_t>(row);
        return rows_ ? rows_->at(r) : r;
    }

    std::shared_ptr<const std::vector<Record>> records_;
    std::optional<std::vector<std::size_t>> rows_;
    QStringList titles_;
};

}  // namespace talvern::ui
