#pragma once
// The audit trail of one case for an auditor: a summary with the audit state
// and flags, the control checklist, warnings and exceptions, the merged
// timeline, and the status, file and approval histories. Read only; built
// anew each time the main window shows it.
//
// Object names: "audit_not_found" (the only content for a case that does not
// exist), "audit_back_link", "audit_state", "audit_flag_badge" (one per
// flag), "audit_unread_parts", sections "section_summary",
// "section_checklist", "section_warnings", "section_timeline",
// "section_status_history", "section_files", "section_approvals"; in them the
// marks "check_<field>" and the tables "warnings_table", "timeline_table",
// "status_history_table", "files_table", "approvals_table" (or, without rows,
// the labels "warnings_none", "timeline_none", "status_history_none",
// "files_none", "approvals_none").
#include "core/services/audit_service.h"
#include "ui/shell/screen.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string>

class QScrollArea;
class QVBoxLayout;

namespace talvern::ui {

class AuditDetailFrame : public Screen {
    Q_OBJECT
public:
    // The screen's own colours.
    static inline const QColor GOOD{"#16A34A"};
    static inline const QColor CAUTION{"#D97706"};
    static inline const QColor BAD{"#DC2626"};
    static inline const QColor NOT_APPLICABLE{"#9CA3AF"};
    static inline const QColor SECTION_BG{"#F8FAFC"};

    AuditDetailFrame(App* app, const std::string& request_id, QWidget* parent = nullptr);

    const std::string& request_id() const { return request_id_; }
    bool found() const { return request_.has_value(); }
    const AuditResult& result() const { return result_; }
    QScrollArea* scroll_area() const { return scroll_; }

    // Background of a flag's badge by its severity.
    static QColor flag_colour(const std::string& flag);
    // The file history's name of a file kind (the code itself when unknown).
    static QString file_kind_name(const std::string& kind);
    // The first `n` characters, and "…" when there were more.
    static QString cut(const std::string& text, int n = 40);

private:
    void build(QWidget* content, QVBoxLayout* column);
    QWidget* build_summary(QWidget* parent);
    QWidget* build_checklist(QWidget* parent);
    QWidget* build_warnings(QWidget* parent);
    QWidget* build_timeline(QWidget* parent);
    QWidget* build_status_history(QWidget* parent);
    QWidget* build_files(QWidget* parent);
    QWidget* build_approvals(QWidget* parent);

    std::string request_id_;
    std::optional<Request> request_;
    AuditResult result_;
    QScrollArea* scroll_ = nullptr;
};

}  // namespace talvern::ui
