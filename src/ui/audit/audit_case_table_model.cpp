/*
 * Serves the auditor's case list to Qt views as a flat table. set_cases() swaps in a shared vector
 * of all cases and a list of positions into it; each row maps through that list, so filtering and
 * ordering never copy a case. data() sends each role to display text, raw sort values, row colours
 * or the request ID. The sort values rank concerns, statuses and flags so that a sorting proxy
 * puts the most serious cases first.
 */
#include "ui/audit/audit_case_table_model.h"

#include <algorithm>

namespace talvern::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The entries are indexed by the Column enum and must stay in its order and count; "fit" gives a
// sample text the view sizes that column to show whole.
const AuditCaseTableModel::ColumnLook kColumns[AuditCaseTableModel::ColumnCount] = {
    {"●", 30, Qt::AlignHCenter},        {"案件ID", 130, Qt::AlignLeft, "KQ-0000-000000"},   {"案件名", 170, Qt::AlignLeft},
    {"契約種別", 100, Qt::AlignLeft},    {"部門", 80, Qt::AlignLeft},      {"ステータス", 110, Qt::AlignLeft},
    {"決裁結果", 90, Qt::AlignLeft},     {"対応状況", 110, Qt::AlignHCenter}, {"warn", 50, Qt::AlignHCenter},
    {"監査フラグ", 150, Qt::AlignLeft},  {"監査状態", 90, Qt::AlignHCenter, "warningあり"}, {"最終更新", 90, Qt::AlignLeft, "0000-00-00"},
};

// How far down the list of concerns a row is: the lamp's order.
int concern_rank(const AuditCaseInfo& info) {
    // The ranks test conditions in the same order as text_colour(), so sorting by the lamp groups
    // rows by their colour: exception 0, warning or unreadable 1, open 2, completed 3.
    if (info.has_exception) return 0;
    // A case whose records could not be read is no case found clean.
    if (info.warning_count > 0 || info.audit_status == AUDIT_STATUS_UNKNOWN) return 1;
    if (info.request.status == Status::COMPLETED) return 3;
    // Not completed and free of exceptions, warnings and unknown state.
    return 2;
}

int status_rank(const std::string& code) {
    const auto& all = Status::ALL();
    auto it = std::find(all.begin(), all.end(), code);
    // A status missing from Status::ALL() gets the list's size, so it sorts after every known
    // status.
    return static_cast<int>(it - all.begin());
}

int audit_status_rank(const std::string& text) {
    // The range-for with an init statement counts the position: "例外あり" is 0 and "正常" is 3, and any
    // other text gets 4.
    for (int i = 0; const char* s : {"例外あり", "warningあり", "算出不可", "正常"}) {
        if (text == s) return i;
        ++i;
    }
    return 4;
}

}  // namespace

// The column must lie in 0..ColumnCount-1.
const AuditCaseTableModel::ColumnLook& AuditCaseTableModel::look(int column) { return kColumns[column]; }

AuditCaseTableModel::AuditCaseTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void AuditCaseTableModel::set_cases(std::shared_ptr<const std::vector<AuditCaseInfo>> all, std::vector<int> shown) {
    // The reset brackets tell attached views and proxies to drop every index they hold before the
    // data changes.
    beginResetModel();
    all_ = std::move(all);
    // A null vector also empties the positions, so rowCount() is 0 and case_at() never reads
    // through a missing vector.
    shown_ = all_ ? std::move(shown) : std::vector<int>{};
    endResetModel();
}

const AuditCaseInfo* AuditCaseTableModel::case_at(int row) const {
    if (!all_ || row < 0 || row >= rowCount()) return nullptr;
    // Two lookups: the row picks a position from shown_, and that position picks the case. For
    // example, with shown_ {4, 1}, row 1 is case 1 of the full vector.
    return &(*all_)[static_cast<size_t>(shown_[static_cast<size_t>(row)])];
}

int AuditCaseTableModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows, which keeps the model a flat table.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int AuditCaseTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QColor AuditCaseTableModel::text_colour(const AuditCaseInfo& info) {
    // The first matching test wins, so a case with both an exception and warnings is coloured as
    // an exception.
    if (info.has_exception) return QColor("#DC2626");
    if (info.warning_count > 0 || info.audit_status == AUDIT_STATUS_UNKNOWN) return QColor("#B45309");
    if (info.request.status == Status::COMPLETED) return QColor("#757575");
    return QColor("#2E7D32");
}

QColor AuditCaseTableModel::background(const AuditCaseInfo& info) {
    // A declared action takes precedence. "none" without warnings, or any other code, gives an
    // invalid colour that data() turns into no background.
    if (info.action_status == "sales_declared") return QColor("#FEF9C3");
    if (info.action_status == "none" && info.warning_count > 0) return QColor("#FEE2E2");
    return {};
}

QString AuditCaseTableModel::action_status_text(const std::string& code) {
    if (code == "legal_confirmed") return "法務確認済";
    if (code == "sales_declared") return "営業対応済";
    if (code == "none") return "営業未対応";
    return {};
}

QString AuditCaseTableModel::flags_text(const std::vector<std::string>& flags) {
    QStringList first;
    // The loop stops at three: with five flags a, b, c, d, e the text is "a / b / c".
    for (size_t i = 0; i < flags.size() && i < 3; ++i) first << q(flags[i]);
    return first.join(" / ");
}

QVariant AuditCaseTableModel::display(const AuditCaseInfo& info, int column) const {
    const Request& r = info.request;
    switch (column) {
    case Lamp: return QStringLiteral("●");
    case RequestId: return q(r.request_id);
    case Title: return q(r.title);
    case Type: return q(info.contract_type_label);
    case Dept: return q(r.requester_dept);
    case Status: return q(Status::label(r.status));
    case Decision: return q(info.decision_result);
    case ActionStatus: return action_status_text(info.action_status);
    // A case with no warnings shows an empty cell rather than 0.
    case Warnings: return info.warning_count > 0 ? QString::number(info.warning_count) : QString();
    case Flags: return flags_text(info.flags);
    case AuditStatus: return q(info.audit_status);
    case Updated: return q(info.last_updated);
    default: return {};
    }
}

QVariant AuditCaseTableModel::sort_value(const AuditCaseInfo& info, int column) const {
    switch (column) {
    case Lamp: return concern_rank(info);
    case Status: return status_rank(info.request.status);
    case Warnings: return info.warning_count;
    // A case without flags gets 1000; otherwise the severity of its first flag decides.
    case Flags: return info.flags.empty() ? 1000 : flag_severity(info.flags.front());
    case AuditStatus: return audit_status_rank(info.audit_status);
    // This column sorts by its raw code, not by the Japanese label shown.
    case ActionStatus: return q(info.action_status);
    // Any other column sorts by the text it displays.
    default: return display(info, column);
    }
}

QVariant AuditCaseTableModel::data(const QModelIndex& index, int role) const {
    const AuditCaseInfo* info = index.isValid() ? case_at(index.row()) : nullptr;
    // An invalid index, a row past the end or a column past the table all give an empty value.
    if (!info || index.column() >= ColumnCount) return {};
    switch (role) {
    case Qt::DisplayRole: return display(*info, index.column());
    case Qt::ToolTipRole: {
        // The flags column shows three flags; its tip names them all.
        if (index.column() != Flags) return display(*info, index.column());
        QStringList all;
        for (const auto& f : info->flags) all << q(f);
        return all.join(" / ");
    }
    // Each column's horizontal alignment is combined with vertical centring.
    case Qt::TextAlignmentRole: return QVariant::fromValue(kColumns[index.column()].alignment | Qt::AlignVCenter);
    case Qt::ForegroundRole: return text_colour(*info);
    case Qt::BackgroundRole: {
        QColor bg = background(*info);
        // An empty QVariant lets the view keep its default background.
        return bg.isValid() ? QVariant(bg) : QVariant();
    }
    case SortRole: return sort_value(*info, index.column());
    // Gives the case's request ID whatever column is asked, so a caller can open the case from any
    // cell.
    case RequestIdRole: return q(info->request.request_id);
    default: return {};
    }
}

QVariant AuditCaseTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers within the column range are answered; vertical headers are empty.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kColumns[section].heading);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(kColumns[section].alignment | Qt::AlignVCenter);
    return {};
}

}  // namespace talvern::ui
