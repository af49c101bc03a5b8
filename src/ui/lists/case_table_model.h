#pragma once
// The case table behind the case lists: a model over the rows of a list read
// that computes each cell's text and colour only when a view asks for it, and
// a sorting proxy that keeps the read's order until a heading is clicked.
#include "core/cases/case_list_query.h"
#include "core/foundation/config.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvern::ui {

enum class CaseColumn { Lamp, New, Flag, RequestId, Title, Type, Counterparty, Status, Eta, Requester, Created };

struct CaseColumnSpec {
    CaseColumn column;
    int width;
};

// The two latest-per-case maps behind the badge column.
struct BadgeMaps {
    std::unordered_map<std::string, std::string> expectations;   // request ID -> revision expectation
    std::unordered_map<std::string, std::string> resubmissions;  // request ID -> re-submission type
};

// The badge of a case: in the legal view "再送あり（…）" for a case re-submitted
// and back with legal, elsewhere "法務差戻し中（…）" for a case waiting for
// the requester after a send-back; empty otherwise.
QString case_badge_text(bool legal_view, std::string_view status, std::string_view resubmission,
                        std::string_view expectation);
// Every fixed text a column can show (the new-file mark, the badges, the
// status labels, the deadline forms with `relative_days`), which its width
// has to hold whole; empty for the columns of free text.
QStringList case_column_fixed_texts(CaseColumn column, int relative_days);
// Row text colour of a lamp colour.
QColor lamp_text_colour(const std::string& lamp);
// The heading of a column.
QString case_column_heading(CaseColumn column);

class CaseTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Raw values for sorting: numbers and texts that order as the column should.
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int RequestIdRole = Qt::UserRole + 2;

    CaseTableModel(ConfigPtr cfg, std::vector<CaseColumnSpec> columns, QObject* parent = nullptr);

    // Replaces every row. `today` decides which deadlines are overdue.
    void set_rows(CaseList rows, BadgeMaps badges, bool legal_view, const Date& today);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<CaseColumnSpec>& columns() const { return columns_; }
    int column_index(CaseColumn column) const;  // -1 when not shown
    CaseListRow row(int r) const { return rows_[static_cast<size_t>(r)]; }
    QString cell_text(int r, CaseColumn column) const;
    QColor row_colour(int r) const;
    // The position of every row in the order of `column` (ascending; equal
    // values keep the read's order).
    std::vector<std::uint32_t> sort_ranks(int column) const;
    // Changes with every set_rows.
    std::uint64_t generation() const { return generation_; }

private:
    ConfigPtr cfg_;
    std::vector<CaseColumnSpec> columns_;
    CaseList rows_;
    BadgeMaps badges_;
    bool legal_view_ = false;
    Date today_;
    std::uint64_t generation_ = 0;
};

// Sorting on the model's own comparison, without building a value per cell.
// Before a heading is clicked the rows stay in the read's order.
class CaseSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CaseSortProxy(CaseTableModel* source, QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CaseTableModel* source_;
    mutable std::vector<std::uint32_t> ranks_;
    mutable int ranks_column_ = -1;
    mutable std::uint64_t ranks_generation_ = 0;
};

}  // namespace talvern::ui
