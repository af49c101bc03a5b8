#pragma once
// ステータス履歴: the case's status changes, oldest first, in a table of at
// most eight visible rows; selecting a row shows its full comment below.
#include "ui/detail/detail_section.h"

#include "ui/detail/record_table_model.h"

#include <vector>

class QLabel;
class QTableView;

namespace talvern::ui {

// The comment as the table shows it: line breaks as " / ", cut to 40
// characters followed by "…" when longer.
QString history_comment_summary(const std::string& comment);

class StatusHistoryModel : public RecordTableModel<StatusEntry> {
public:
    enum Column { ChangedAt, OldStatus, NewStatus, ChangedBy, Comment, ColumnCount };
    explicit StatusHistoryModel(std::shared_ptr<const std::vector<StatusEntry>> entries, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

class StatusHistorySection : public DetailSection {
    Q_OBJECT
public:
    using DetailSection::DetailSection;
    void load(const CaseView& view) override;
    QTableView* table() const { return table_; }
    QLabel* detail_panel() const { return detail_; }

private:
    void show_comment(int row);

    StatusHistoryModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* detail_ = nullptr;
};

}  // namespace talvern::ui
