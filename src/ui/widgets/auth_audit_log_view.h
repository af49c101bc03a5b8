#pragma once
// The search over the authentication audit trail: a filter line (period,
// event, user) over a table of the latest entries. The administration screen
// shows it in a tab; other screens may place it in a window of their own.
//
// Object names: "audit_from", "audit_to", "audit_event", "audit_user",
// "audit_search", "audit_reset", "audit_table".
#include "core/foundation/config.h"
#include "core/access/auth_audit_search.h"

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace talvern::ui {

class TextTable;

class AuthAuditLogView : public QWidget {
    Q_OBJECT
public:
    // visible_rows: the table's height in rows; detail_width: the width of the
    // detail column in pixels. Does not search yet: call search().
    AuthAuditLogView(QWidget* parent, ConfigPtr cfg, int visible_rows, int detail_width);

    // Reads the latest entries and shows those that pass the filter line. A
    // failure to read is reported in an error box and leaves the table empty.
    void search();
    // Empties the filter line, selects every event and searches.
    void reset();
    // The filter as the line holds it now.
    AuthAuditFilter filter() const;
    TextTable* table() const { return table_; }

private:
    ConfigPtr cfg_;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QComboBox* event_ = nullptr;
    QLineEdit* user_ = nullptr;
    TextTable* table_ = nullptr;
};

}  // namespace talvern::ui
