#pragma once
// The case table of the homes and of the case list screen: the cases of a
// filter code, one row each with its lamp colour, the new-file mark, the
// badge of returns and re-submissions, and the case detail on double-click.
#include "core/cases/case_list_query.h"
#include "ui/lists/case_table_model.h"

#include <QWidget>

#include <string>
#include <vector>

class QAbstractItemModel;
class QTreeView;

namespace talvern::ui {

class App;

// A table view of the lists: headings only, one selected row at a time, both
// scroll bars as needed, the given column widths (at least 30 pixels each),
// sortable by heading with the model's own order kept until one is clicked.
QTreeView* make_table_view(QWidget* parent, QAbstractItemModel* model, const std::vector<int>& widths, bool themed,
                           bool striped);

class InlineRequestList : public QWidget {
    Q_OBJECT
public:
    struct Look {
        std::vector<CaseColumnSpec> columns;
        bool striped = true;  // every second row on the table's odd-row colour
        bool themed = true;   // the shared InlineList table style
    };
    // The homes' look: every column with the badge, striped.
    static Look home_look();

    InlineRequestList(QWidget* parent, App* app);
    InlineRequestList(QWidget* parent, App* app, Look look);

    // Re-reads the cases of the filter code with the window's legal flag. A
    // failed read keeps the rows shown and is only logged; failed badge maps
    // only take the badges away. Never shows a box.
    void refresh(const std::string& filter_code = ListFilter::ALL);
    // Rows shown.
    int get_count() const;
    const std::string& filter() const { return filter_; }
    // The search words every later refresh narrows the filter with ("" for none).
    void set_search(const std::string& text) { search_ = text; }
    const std::string& search() const { return search_; }
    // Writes the rows shown to a CSV file the user chooses.
    void export_csv();

    QTreeView* view() const { return view_; }
    CaseTableModel* model() const { return model_; }
    CaseSortProxy* proxy() const { return proxy_; }

    // Opens the selected case in the detail screen; nothing without a selection.
    void open_selected();
    // The detail screen's role for the window's state: "approver",
    // "legal_manager", "legal" while acting in a legal role, else "sales".
    static std::string detail_role(const App& app);

signals:
    // After every refresh that read its cases.
    void refreshed();

private:
    void fit_flag_column(const BadgeMaps& badges, bool legal_view);

    App* app_;
    QTreeView* view_ = nullptr;
    CaseTableModel* model_ = nullptr;
    CaseSortProxy* proxy_ = nullptr;
    std::string filter_ = ListFilter::ALL;
    std::string search_;
    // The filter and search of the rows shown: a refresh whose read failed
    // keeps the earlier rows, and an export must name what it holds.
    std::string shown_filter_ = ListFilter::ALL;
    std::string shown_search_;
    int flag_column_ = -1;     // the badge column, if the look has one
    int flag_base_width_ = 0;  // its width before any badge is fitted
    int flag_width_ = 0;       // the width last given to it
};

}  // namespace talvern::ui
