#pragma once
// The case lists, the auditor's among them, as CSV for spreadsheet programs:
// what the list shows, its columns and texts as shown, in UTF-8 with a
// byte-order mark, CRLF line ends
// and RFC 4180 quoting. A cell that a spreadsheet would run as a formula is
// written as plain text.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QAbstractItemModel;
class QWidget;

namespace talvern::ui {

class App;

// One field: a leading "=", "+", "-", "@", tab or carriage return gets a "'"
// in front; a field holding a comma, a quote or a line break is quoted, its
// quotes doubled.
QString csv_field(const QString& text);
// Whether a row of the model goes into the file.
using CsvRowFilter = std::function<bool(const QAbstractItemModel& model, int row)>;
// The byte-order mark, the headings line and one line per row of the model
// (every row, or those `keep` accepts), each line ending in CRLF. The number
// of rows written goes to `rows` when given.
QByteArray csv_document(const QAbstractItemModel& model, const CsvRowFilter& keep = {}, int* rows = nullptr);

struct CsvExported {
    QString path;
    int rows = 0;
};

// The export action of a list: asks for the file (and before replacing an
// existing one), writes it whole through a temporary file, and records the
// export with its number of rows in the audit trail before the file appears; then
// tells the user. Nothing when the user cancels; an error box when it fails.
// `before_writing`, when given, runs once the file is chosen, before the rows
// are taken from `shown`; what it throws fails the export. `keep`, when
// given, leaves out the rows it refuses (and from the count).
std::optional<CsvExported> export_shown_cases(QWidget* parent, App& app, const QAbstractItemModel& shown,
                                              const std::string& filter, const std::string& search,
                                              const std::function<void()>& before_writing = {},
                                              const CsvRowFilter& keep = {});

}  // namespace talvern::ui
