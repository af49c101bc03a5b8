#pragma once
// The case table behind the case lists: a model over the rows of a list read
// that computes each cell's text and colour only when a view asks for it, and
// a sorting proxy that keeps the read's order until a heading is clicked.
//
// A list of many cases need not hold them all: the model can take the row ids
// of the read in the list's order and read the rows themselves a page at a
// time, when a view first asks for one of them. Every row read stays until
// the next set of rows.
#include "core/cases/case_list_query.h"
#include "core/foundation/config.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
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

    // Rows read on demand, a page at a time.
    static constexpr int PAGE_ROWS = 128;
    // Reads the cases with these row ids in the order given, leaving out any
    // that is gone or hidden; throws when the read fails.
    using RowReader = std::function<CaseList(const std::vector<std::int64_t>& ids)>;

    CaseTableModel(ConfigPtr cfg, std::vector<CaseColumnSpec> columns, QObject* parent = nullptr);

    // Replaces every row. `today` decides which deadlines are overdue.
    void set_rows(CaseList rows, BadgeMaps badges, bool legal_view, const Date& today);
    // Replaces every row by the cases of these row ids, in this order; their
    // values come from `read`, page by page as they are asked for. `first`
    // holds rows already read: the top of `ids` in their order, any left out
    // of it shown empty.
    void set_row_ids(std::vector<std::int64_t> ids, RowReader read, CaseList first, BadgeMaps badges, bool legal_view,
                     const Date& today);
    // Reads every row not read yet. Throws when the read fails; rows read
    // before stay.
    void read_all_rows() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<CaseColumnSpec>& columns() const { return columns_; }
    int column_index(CaseColumn column) const;  // -1 when not shown
    // The row's case, read now if it was not yet; nothing for a case that is
    // gone, hidden since, or whose page failed to read.
    std::optional<CaseListRow> find_row(int r) const;
    // The row's case, or an empty case where find_row has none.
    CaseListRow row(int r) const { return find_row(r).value_or(CaseListRow{}); }
    QString cell_text(int r, CaseColumn column) const;
    QColor row_colour(int r) const;
    // The position of every row in the order of `column` (ascending; equal
    // values keep the read's order).
    std::vector<std::uint32_t> sort_ranks(int column) const;
    // Changes with every set_rows.
    std::uint64_t generation() const { return generation_; }

private:
    // Where a row's case is held: a list in `read_lists_` and its place there.
    struct Slot {
        static constexpr std::int32_t UNREAD = -1;
        static constexpr std::int32_t MISSING = -2;  // gone or hidden when read
        static constexpr std::int32_t FAILED = -3;   // its read failed: shown empty, read again for sort and export
        std::int32_t list = UNREAD;
        std::uint32_t index = 0;
    };
    void reset_rows(BadgeMaps badges, bool legal_view, const Date& today);
    // Reads the rows [first, last) not read yet into one more list; with
    // `again`, also the rows whose read failed before.
    void read_rows(std::size_t first, std::size_t last, bool again = false) const;
    // The same, a failure logged and its rows left empty until read again.
    bool try_read_rows(std::size_t first, std::size_t last, bool again = false) const;

    ConfigPtr cfg_;
    std::vector<CaseColumnSpec> columns_;
    std::vector<std::int64_t> ids_;  // empty when every row came at once
    RowReader read_;
    // Lists never move once added, so the rows taken from them stay valid.
    mutable std::deque<CaseList> read_lists_;
    mutable std::vector<Slot> slots_;  // one per row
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
