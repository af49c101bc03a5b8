#pragma once
// A read-only table over records read once (the screen is rebuilt, never
// updated): one row per record in the given order, fixed column titles. The
// records may be shared with whoever read them (a long status history is
// not copied for its table).
#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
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

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(records_->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(titles_.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size())
            return {};
        return titles_.at(section);
    }
    const Record& record(int row) const { return records_->at(static_cast<size_t>(row)); }

protected:
    // The record of a valid index, or nullptr.
    const Record* at(const QModelIndex& index) const {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return nullptr;
        return &(*records_)[static_cast<size_t>(index.row())];
    }

private:
    std::shared_ptr<const std::vector<Record>> records_;
    QStringList titles_;
};

}  // namespace talvern::ui
