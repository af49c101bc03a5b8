#pragma once
// The auditor's case table: one row per audited case the current filter
// keeps, in the order the analysis lists them, with the row colours of the
// audit state. Raw values under SortRole let a proxy sort any column.
#include "core/services/audit_service.h"

#include <QAbstractTableModel>
#include <QColor>

#include <memory>
#include <vector>

namespace talvern::ui {

class AuditCaseTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Lamp,
        RequestId,
        Title,
        Type,
        Dept,
        Status,
        Decision,
        ActionStatus,
        Warnings,
        Flags,
        AuditStatus,
        Updated,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int RequestIdRole = Qt::UserRole + 2;

    struct ColumnLook {
        const char* heading;
        int width;
        Qt::Alignment alignment;
        const char* fit = nullptr;  // text the column must show whole
    };
    static const ColumnLook& look(int column);

    explicit AuditCaseTableModel(QObject* parent = nullptr);

    // Shows the cases of `all` at the positions in `shown`, in that order.
    void set_cases(std::shared_ptr<const std::vector<AuditCaseInfo>> all, std::vector<int> shown);
    const AuditCaseInfo* case_at(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The row's text colour: exception red, warning amber, completed grey, else green.
    static QColor text_colour(const AuditCaseInfo& info);
    // Light yellow while the requester's declared actions await legal, light
    // red for warnings without any declared action; else none (invalid).
    static QColor background(const AuditCaseInfo& info);
    // "法務確認済", "営業対応済", "営業未対応", or empty for another code.
    static QString action_status_text(const std::string& code);
    // The first three flags joined by " / ".
    static QString flags_text(const std::vector<std::string>& flags);

private:
    QVariant display(const AuditCaseInfo& info, int column) const;
    QVariant sort_value(const AuditCaseInfo& info, int column) const;

    std::shared_ptr<const std::vector<AuditCaseInfo>> all_;
    std::vector<int> shown_;
};

}  // namespace talvern::ui
