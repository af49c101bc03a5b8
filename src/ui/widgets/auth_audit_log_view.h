#pragma once
// The authentication audit log with its search: a filter line (period from
// and to, event type, user) with "検索" and "リセット", and the table of the
// matching entries, newest first, filling the room below. The auditor's log
// window and the administration screen's log tab show it with their own
// detail column width (set_visible_rows on table() gives it a fixed height).
//
// Object names: "auth_log_from", "auth_log_to", "auth_log_type",
// "auth_log_user", "auth_log_search", "auth_log_reset", "auth_log_table".
#include "core/foundation/config.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QTreeView;

namespace talvern::ui {

class TextTableModel;

class AuthAuditLogView : public QWidget {
    Q_OBJECT
public:
    struct Look {
        int detail_width = 350;
        int min_column_width = 50;
    };
    AuthAuditLogView(QWidget* parent, ConfigPtr cfg, const Look& look);

    // Reads and filters the entries and shows them. A date that is no date is
    // refused with a warning box and the rows stay; a failed read shows an
    // error box and leaves the table empty. True when rows were read.
    bool search();
    // Empties the filters, selects "(すべて)" and searches.
    void reset();

    TextTableModel* model() const { return model_; }
    QTreeView* table() const { return table_; }

private:
    ConfigPtr cfg_;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* user_ = nullptr;
    TextTableModel* model_ = nullptr;
    QTreeView* table_ = nullptr;
};

}  // namespace talvern::ui
