/*
 * Backs the case lists with a table model whose rows are slots pointing into one or more read
 * lists, and a proxy that sorts by ranks the model works out. Rows arrive either all at once
 * through set_rows, or as ids through set_row_ids. In the second case find_row reads any unread
 * row's page through the RowReader and appends the result as a new list. Cell text, colour and
 * sort keys are all derived from find_row when a view asks. generation_ changes on every reset, so
 * CaseSortProxy knows when its cached ranks no longer match the rows.
 */
#include "ui/lists/case_table_model.h"

#include "core/foundation/log.h"
#include "core/foundation/strings.h"
#include "core/services/eta_calculator.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

namespace talvern::ui {

namespace {

const Logger log_model("ui.case_table");

// The size is passed explicitly, so a view that is not null-terminated converts correctly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string str(std::string_view s) { return std::string(s); }
QString utf8(const char* s) { return QString::fromUtf8(s); }

// Full-width parentheses, no blank before them.
QString with_short_text(const char* badge, const QString& short_text) {
    // For example, badge "A" and short text "B" give "A（B）".
    return utf8(badge) + QChar(0xFF08) + short_text + QChar(0xFF09);
}

// Linear lookup over a handful of pairs. A code missing from the table is shown as the raw code,
// so an unknown value still appears in the badge.
QString short_text(std::string_view code, std::initializer_list<std::pair<const char*, const char*>> table) {
    for (const auto& [c, text] : table)
        if (code == c) return utf8(text);
    return qs(code);
}

// The position of the status in Status::ALL(). A status not in that list gets ALL().size(), so it
// sorts after every known status.
int status_rank(std::string_view status) {
    const auto& all = Status::ALL();
    return static_cast<int>(std::find(all.begin(), all.end(), status) - all.begin());
}

// Deadlines sort by their meaning: fixed dates in date order, then waits by
// their days, then cases without a deadline, completed cases last.
std::tuple<int, long, std::string_view> eta_key(const CaseListRow& r) {
    // Examples: a completed case gives (3, 0, ""). A fixed date gives (0, its day number, ""). A
    // 5-day wait gives (1, 5, ""). Tuples compare element by element, so the first number picks
    // the group.
    if (r.status == Status::COMPLETED) return {3, 0, {}};
    if (r.eta_mode == "fixed" && r.eta_date) return {0, r.eta_date->to_days(), {}};
    if (r.eta_mode == "relative" && r.eta_relative_days) return {1, *r.eta_relative_days, {}};
    // A fixed mode without a date or a relative mode without days also lands here. The mode string
    // then groups these cases among themselves.
    return {2, 0, r.eta_mode};
}

// A missing date becomes -1, which sorts before every real date in ascending order.
long date_key(const std::optional<Date>& d) { return d ? d->to_days() : -1; }

}  // namespace

// In the legal view no badge is shown when no re-submission is recorded or the case is completed
// or in an approval stage. Otherwise the badge shows only for REQUESTER_WAITING with a recorded
// expectation. Codes are turned into short texts by short_text.
QString case_badge_text(bool legal_view, std::string_view status, std::string_view resubmission,
                        std::string_view expectation) {
    if (legal_view) {
        if (resubmission.empty()) return {};
        if (status == Status::COMPLETED || status == Status::READY_FOR_APPROVAL ||
            status == Status::LEGAL_MANAGER_REVIEW)
            return {};
        return with_short_text(S::TOP_BADGE_LEGAL_RESUBMITTED,
                               short_text(resubmission, {{"revised_file", S::TOP_BADGE_RESUB_REVISED},
                                                         {"explanation_only", S::TOP_BADGE_RESUB_EXPLANATION}}));
    }
    if (status != Status::REQUESTER_WAITING || expectation.empty()) return {};
    return with_short_text(S::TOP_BADGE_SALES_RETURNED,
                           short_text(expectation, {{"must_revise", S::TOP_BADGE_EXP_MUST_REVISE},
                                                    {"explanation_ok", S::TOP_BADGE_EXP_EXPLANATION},
                                                    {"either_ok", S::TOP_BADGE_EXP_EITHER}}));
}

// For Flag, each call passes a status chosen to get past the filters in case_badge_text, so every
// badge form is produced. For Eta, today's date stands in for the width of any overdue date, next
// to one relative and one completed form. Columns of free text fall to default and stay empty.
QStringList case_column_fixed_texts(CaseColumn column, int relative_days) {
    QStringList out;
    switch (column) {
        case CaseColumn::New: out << utf8(S::TOP_LABEL_NEW_BADGE); break;
        case CaseColumn::Flag:
            for (const char* type : {"revised_file", "explanation_only"})
                out << case_badge_text(true, Status::IN_REVIEW, type, "");
            for (const char* expectation : {"must_revise", "explanation_ok", "either_ok"})
                out << case_badge_text(false, Status::REQUESTER_WAITING, "", expectation);
            break;
        case CaseColumn::Status:
            for (const auto& code : Status::ALL()) out << qs(Status::label(code));
            break;
        case CaseColumn::Eta:
            out << utf8("⚠ ") + qs(clock::today().iso())
                << qs(format_eta("relative", std::nullopt, relative_days, Status::IN_REVIEW))
                << qs(format_eta("fixed", std::nullopt, std::nullopt, Status::COMPLETED));
            break;
        default: break;
    }
    return out;
}

// Maps a lamp value to a row text colour. Any value not matched here, including an empty one, gets
// the last, fallback colour.
QColor lamp_text_colour(const std::string& lamp) {
    if (lamp == "green") return QColor("#2E7D32");
    if (lamp == Status::COLOR_OVERDUE) return QColor("#C62828");
    if (lamp == "#1565C0") return QColor("#1565C0");
    if (lamp == "#FFC107") return QColor("#F57F17");
    return QColor("#757575");
}

// New and Flag have no heading text. The trailing return covers a value outside the listed
// enumerators.
QString case_column_heading(CaseColumn column) {
    switch (column) {
        case CaseColumn::Lamp: return utf8("●");
        case CaseColumn::New:
        case CaseColumn::Flag: return {};
        case CaseColumn::RequestId: return utf8(S::TOP_COL_ID);
        case CaseColumn::Title: return utf8(S::TOP_COL_TITLE);
        case CaseColumn::Type: return utf8(S::TOP_COL_TYPE);
        case CaseColumn::Counterparty: return utf8(S::TOP_COL_COUNTERPARTY);
        case CaseColumn::Status: return utf8(S::TOP_COL_STATUS);
        case CaseColumn::Eta: return utf8(S::TOP_COL_ETA);
        case CaseColumn::Requester: return utf8(S::TOP_COL_REQUESTER);
        case CaseColumn::Created: return utf8(S::TOP_COL_CREATED);
    }
    return {};
}

// ---- model ------------------------------------------------------------------

CaseTableModel::CaseTableModel(ConfigPtr cfg, std::vector<CaseColumnSpec> columns, QObject* parent)
    : QAbstractTableModel(parent), cfg_(std::move(cfg)), columns_(std::move(columns)), today_(clock::today()) {}

// Shared tail of both setters, always called between beginResetModel and endResetModel. The
// generation bump makes CaseSortProxy drop ranks computed for the previous rows.
void CaseTableModel::reset_rows(BadgeMaps badges, bool legal_view, const Date& today) {
    badges_ = std::move(badges);
    legal_view_ = legal_view;
    today_ = today;
    ++generation_;
}

void CaseTableModel::set_rows(CaseList rows, BadgeMaps badges, bool legal_view, const Date& today) {
    beginResetModel();
    ids_.clear();
    read_ = nullptr;
    read_lists_.clear();
    // Every row is held from the start: slot i points at list 0, index i. With ids_ empty and
    // read_ null, find_row never reads, and read_all_rows and sort_ranks skip reading.
    slots_.assign(rows.size(), Slot{});
    for (std::uint32_t i = 0; i < slots_.size(); ++i) slots_[i] = {0, i};
    read_lists_.push_back(std::move(rows));
    reset_rows(std::move(badges), legal_view, today);
    endResetModel();
}

void CaseTableModel::set_row_ids(std::vector<std::int64_t> ids, RowReader read, CaseList first, BadgeMaps badges,
                                 bool legal_view, const Date& today) {
    beginResetModel();
    ids_ = std::move(ids);
    read_ = std::move(read);
    read_lists_.clear();
    slots_.assign(ids_.size(), Slot{});
    // The rows at hand take the places of their ids from the top down.
    std::size_t at = 0;
    // Example: ids [5,6,7,8] with first holding ids [5,7] gives slot 0 = {0,0}, slot 1 MISSING,
    // slot 2 = {0,1}. Slot 3 stays UNREAD for a later page read. This relies on first following
    // the order of ids.
    for (std::uint32_t i = 0; i < first.size() && at < ids_.size(); ++i) {
        while (at < ids_.size() && ids_[at] != first[i].id) slots_[at++].list = Slot::MISSING;
        if (at < ids_.size()) slots_[at++] = {0, i};
    }
    read_lists_.push_back(std::move(first));
    reset_rows(std::move(badges), legal_view, today);
    endResetModel();
}

// Collects the eligible ids in row order and reads them in one call. It then matches the result
// back to its rows and stores it as a new list.
void CaseTableModel::read_rows(std::size_t first, std::size_t last, bool again) const {
    std::vector<std::int64_t> wanted;
    std::vector<std::size_t> rows;
    for (std::size_t r = first; r < last; ++r)
        if (slots_[r].list == Slot::UNREAD || (again && slots_[r].list == Slot::FAILED)) {
            wanted.push_back(ids_[r]);
            rows.push_back(r);
        }
    if (wanted.empty()) return;
    // If the reader throws, no slot has changed yet. try_read_rows depends on this to turn exactly
    // the still-UNREAD rows into FAILED.
    CaseList got = read_(wanted);
    // The reader keeps the order asked and leaves out what it cannot give.
    const auto list = static_cast<std::int32_t>(read_lists_.size());
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        Slot& slot = slots_[rows[k]];
        // Example: wanted [7,8,9] and got [7,9] give 7 = {list,0}, 8 MISSING, 9 = {list,1}. Each
        // returned row is consumed only when its id matches the next wanted id.
        if (next < got.size() && got[next].id == wanted[k])
            slot = {list, next++};
        else
            slot.list = Slot::MISSING;
    }
    read_lists_.push_back(std::move(got));
}

void CaseTableModel::read_all_rows() const {
    // A page that failed earlier (a share that was away for a moment) is read
    // again: an export must not take its empty rows for the cases.
    if (!read_) return;
    // A read failure here propagates to the caller rather than being logged. The failed_before
    // flag is taken first, because the read itself rewrites those slots.
    const bool failed_before = std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.list == Slot::FAILED; });
    read_rows(0, slots_.size(), true);
    // Rows shown empty may show their cases now.
    if (failed_before && !slots_.empty())
        emit const_cast<CaseTableModel*>(this)->dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool CaseTableModel::try_read_rows(std::size_t first, std::size_t last, bool again) const {
    try {
        read_rows(first, last, again);
        return true;
    } catch (const std::exception& e) {
        // Shown empty rather than read again at every paint; a sort, an export
        // or the next refresh reads them again.
        log_model.exception_at(LogLevel::Warning, e, "案件一覧の行の取得に失敗しました (rows=%zu-%zu)", first, last);
        // Only UNREAD rows are marked. Rows already FAILED stay FAILED, and rows in other states
        // are untouched.
        for (std::size_t i = first; i < last; ++i)
            if (slots_[i].list == Slot::UNREAD) slots_[i].list = Slot::FAILED;
        return false;
    }
}

std::optional<CaseListRow> CaseTableModel::find_row(int r) const {
    if (r < 0 || static_cast<std::size_t>(r) >= slots_.size()) return std::nullopt;
    const auto at = static_cast<std::size_t>(r);
    if (slots_[at].list == Slot::UNREAD) {
        // Reads the aligned page around the row. For example, with 128 rows per page, row 300
        // reads rows 256 to 383, capped at the row count. FAILED rows are not retried here, so
        // painting does not repeat a failing read.
        const std::size_t first = at - at % PAGE_ROWS;
        try_read_rows(first, std::min(slots_.size(), first + PAGE_ROWS));
    }
    const Slot& slot = slots_[at];
    // Any negative list (MISSING, FAILED, or UNREAD if nothing was read) yields no case.
    if (slot.list < 0) return std::nullopt;
    return read_lists_[static_cast<std::size_t>(slot.list)][slot.index];
}

int CaseTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(slots_.size());
}

int CaseTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

int CaseTableModel::column_index(CaseColumn column) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].column == column) return static_cast<int>(i);
    return -1;
}

QString CaseTableModel::cell_text(int r, CaseColumn column) const {
    const std::optional<CaseListRow> found = find_row(r);
    if (!found) return {};
    const CaseListRow& c = *found;
    switch (column) {
        case CaseColumn::Lamp: return utf8("●");
        case CaseColumn::New: return c.has_unread_upload ? utf8(S::TOP_LABEL_NEW_BADGE) : QString();
        case CaseColumn::Flag: {
            const std::string id = str(c.request_id);
            // The badge maps are keyed by request ID. An absent entry gives an empty view, which
            // case_badge_text treats as no badge.
            auto find = [&](const std::unordered_map<std::string, std::string>& m) {
                auto it = m.find(id);
                return it == m.end() ? std::string_view() : std::string_view(it->second);
            };
            return case_badge_text(legal_view_, c.status, find(badges_.resubmissions), find(badges_.expectations));
        }
        case CaseColumn::RequestId: return qs(c.request_id);
        case CaseColumn::Title: return qs(c.title);
        // Without a config the raw contract type code is shown.
        case CaseColumn::Type: return cfg_ ? qs(cfg_->contract_type_label(str(c.contract_type))) : qs(c.contract_type);
        case CaseColumn::Counterparty: return qs(c.counterparty);
        case CaseColumn::Status: return qs(Status::label(str(c.status)));
        case CaseColumn::Eta: {
            QString text = qs(format_eta(str(c.eta_mode), c.eta_date, c.eta_relative_days, str(c.status)));
            // Completed cases never get the warning mark, even if their deadline has passed.
            if (c.status != Status::COMPLETED && c.is_overdue(today_)) text.prepend(utf8("⚠ "));
            return text;
        }
        case CaseColumn::Requester: return qs(c.requester_name);
        case CaseColumn::Created: return c.created_on ? qs(c.created_on->iso()) : QString();
    }
    return {};
}

QColor CaseTableModel::row_colour(int r) const {
    const std::optional<CaseListRow> c = find_row(r);
    return c ? lamp_text_colour(c->lamp_color(today_)) : QColor();
}

QVariant CaseTableModel::data(const QModelIndex& index, int role) const {
    // The row check also guards the columns_ lookup below.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const CaseColumn column = columns_[static_cast<size_t>(index.column())].column;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return cell_text(index.row(), column);
        case Qt::ForegroundRole: {
            // The colour applies to every cell of the row. A row with no case gives an invalid
            // colour, so no foreground is set.
            const QColor colour = row_colour(index.row());
            return colour.isValid() ? QVariant(colour) : QVariant();
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(column == CaseColumn::Lamp || column == CaseColumn::New
                                           ? Qt::Alignment(Qt::AlignCenter)
                                           : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        // A row with no case yields an empty CaseListRow, so the ID is empty.
        case RequestIdRole: return qs(row(index.row()).request_id);
        // CaseSortProxy sets this role but compares precomputed ranks in lessThan instead of these
        // values.
        case SortRole: return cell_text(index.row(), column);
        default: return {};
    }
}

QVariant CaseTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and out-of-range sections have no data.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const CaseColumn column = columns_[static_cast<size_t>(section)].column;
    if (role == Qt::DisplayRole) return case_column_heading(column);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column == CaseColumn::Lamp || column == CaseColumn::New
                                       ? Qt::Alignment(Qt::AlignCenter)
                                       : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

std::vector<std::uint32_t> CaseTableModel::sort_ranks(int column) const {
    // Every row takes part: the ones not read yet are read first, so that no
    // key below is taken while rows are still being read.
    if (read_) try_read_rows(0, slots_.size(), true);
    const std::uint32_t n = static_cast<std::uint32_t>(slots_.size());
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // One key per row, then the rows ordered by their keys; equal keys keep
    // the read's order.
    auto order_by = [&](auto key_of) {
        std::vector<decltype(key_of(0u))> keys;
        keys.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) keys.push_back(key_of(i));
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    };
    // Each contract type's label is looked up once and reused for every row with that code.
    std::map<std::string_view, std::string> labels;  // contract type -> its label, once each
    switch (columns_[static_cast<size_t>(column)].column) {
        case CaseColumn::Lamp:
            // Overdue open cases first, then by status.
            order_by([&](std::uint32_t i) {
                const CaseListRow c = row(static_cast<int>(i));
                // false sorts before true, so overdue rows come first. Within each group rows
                // follow their status rank.
                return std::pair(c.lamp_color(today_) != Status::COLOR_OVERDUE, status_rank(c.status));
            });
            break;
        case CaseColumn::New: order_by([&](std::uint32_t i) { return row(static_cast<int>(i)).has_unread_upload; }); break;
        case CaseColumn::Flag: order_by([&](std::uint32_t i) { return cell_text(static_cast<int>(i), CaseColumn::Flag); }); break;
        // Texts in the order of their characters' code points.
        case CaseColumn::RequestId: order_by([&](std::uint32_t i) { return row(static_cast<int>(i)).request_id; }); break;
        case CaseColumn::Title: order_by([&](std::uint32_t i) { return row(static_cast<int>(i)).title; }); break;
        case CaseColumn::Counterparty: order_by([&](std::uint32_t i) { return row(static_cast<int>(i)).counterparty; }); break;
        case CaseColumn::Requester: order_by([&](std::uint32_t i) { return row(static_cast<int>(i)).requester_name; }); break;
        case CaseColumn::Type:
            order_by([&](std::uint32_t i) {
                const std::string_view code = row(static_cast<int>(i)).contract_type;
                auto it = labels.find(code);
                if (it == labels.end())
                    it = labels.emplace(code, cfg_ ? cfg_->contract_type_label(str(code)) : str(code)).first;
                return std::string_view(it->second);
            });
            break;
        case CaseColumn::Status: order_by([&](std::uint32_t i) { return status_rank(row(static_cast<int>(i)).status); }); break;
        case CaseColumn::Eta: order_by([&](std::uint32_t i) { return eta_key(row(static_cast<int>(i))); }); break;
        case CaseColumn::Created: order_by([&](std::uint32_t i) { return date_key(row(static_cast<int>(i)).created_on); }); break;
    }
    std::vector<std::uint32_t> rank(n);
    // Turns sorted order into each row's position. For example, keys [c,a,b] give order [1,2,0]
    // and rank [2,0,1].
    for (std::uint32_t k = 0; k < n; ++k) rank[order[k]] = k;
    return rank;
}

// ---- proxy ------------------------------------------------------------------

CaseSortProxy::CaseSortProxy(CaseTableModel* source, QObject* parent) : QSortFilterProxyModel(parent), source_(source) {
    // A sort role is set here, but lessThan compares ranks rather than values of that role.
    setSourceModel(source);
    setSortRole(CaseTableModel::SortRole);
}

// The model indexes passed in are source rows, which is how ranks_ is indexed. Ranks are
// recomputed only when the sorted column or the model generation changes. Comparing a row at rank
// 4 with one at rank 9 returns true.
bool CaseSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // The column's order is worked out once per sort (and again after the
    // rows change); each comparison then only compares two positions.
    if (ranks_column_ != left.column() || ranks_generation_ != source_->generation()) {
        ranks_ = source_->sort_ranks(left.column());
        ranks_column_ = left.column();
        ranks_generation_ = source_->generation();
    }
    return ranks_[static_cast<size_t>(left.row())] < ranks_[static_cast<size_t>(right.row())];
}

}  // namespace talvern::ui
