#pragma once
// The auditor's home: count cards over all cases, the audited cases with
// their flags (filtered in memory by a card or the extra filter; a double
// click opens the case's audit), an analysis view with three
// cross-tabulations, and a button for the authentication audit log.
#include "core/services/audit_service.h"
#include "ui/shell/screen.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QSplitter;
class QTabWidget;
class QTreeView;

namespace talvern::ui {

class AuditCaseTableModel;
class SummaryCard;
class TextTableModel;

class HomeAuditorFrame : public Screen {
    Q_OBJECT
public:
    struct CardDef {
        const char* key;
        const char* label;
        const char* background;
        const char* accent;
        const std::string& filter;
        const char* title;
    };
    // The two rows of cards, in order.
    static const std::vector<std::vector<CardDef>>& card_rows();
    struct ComboEntry {
        const char* text;
        const std::string& filter;
    };
    static const std::vector<ComboEntry>& combo_entries();
    static constexpr int CARD_W = 180;
    static constexpr int CARD_H = 92;
    // Least heights of the case list and the analysis view as the sash moves.
    static constexpr int UPPER_MIN = 220;
    static constexpr int LOWER_MIN = 260;

    explicit HomeAuditorFrame(App* app, QWidget* parent = nullptr);

    // Re-reads the counts, the audited cases and the cross-tabs; keeps the filter.
    void refresh() override;

    // What a test or the capture mode looks at.
    SummaryCard* card(const std::string& key) const;
    const std::optional<std::string>& selected_card() const { return selected_card_; }
    const std::string& filter_code() const { return filter_; }
    QString list_title() const;
    QString badge_text() const;
    AuditCaseTableModel* case_model() const { return model_; }
    QSortFilterProxyModel* case_proxy() const { return proxy_; }
    QTreeView* case_table() const { return table_; }
    QComboBox* filter_combo() const { return combo_; }
    QSplitter* splitter() const { return splitter_; }
    TextTableModel* cross_tab(const std::string& key) const;

    void click_card(const std::string& key);
    void clear_filter();
    void choose_combo(int index);
    void open_audit_log();
    // The main window's audit detail of the case on a row of the table.
    void open_row(int proxy_row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* build_top(QWidget* parent);
    QWidget* build_filter_bar(QWidget* parent);
    QWidget* build_case_list(QWidget* parent);
    QWidget* build_analysis(QWidget* parent);
    void select_card(const std::optional<std::string>& key);
    void set_combo_silently(int index);
    void apply_filter();
    void update_badge();
    void fill_cross_tabs(const std::vector<AuditCaseInfo>& cases);
    void place_sash();
    void keep_pane_minimums();

    std::map<std::string, SummaryCard*> cards_;
    std::optional<std::string> selected_card_;
    std::string filter_;
    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QComboBox* combo_ = nullptr;
    std::shared_ptr<const std::vector<AuditCaseInfo>> cases_;
    AuditCaseTableModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTreeView* table_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTabWidget* notebook_ = nullptr;
    std::map<std::string, TextTableModel*> cross_tabs_;
    bool sash_placed_ = false;
};

}  // namespace talvern::ui
