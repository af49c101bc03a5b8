#pragma once
// The landing screen of requesters: four count cards by whose turn a case
// is, a button to start a new request, and a notebook with the case table
// and the cases near the decision whose decision memo (稟議書) is missing,
// only drafted or out of date.
#include "core/review/mirevo_engine.h"
#include "ui/lists/card_home.h"

#include <QString>

#include <optional>
#include <string>

class QSortFilterProxyModel;
class QTabWidget;
class QTreeView;

namespace talvern::ui {

class RingiTableModel;

// What a case's latest decision memo asks of the requester.
struct RingiState {
    std::string level;  // "none", "stale", "draft", "ok"
    QString state_text;
    QString action_text;
    std::string tag;    // row colour: "none", "stale", "draft"; empty for "ok"
};
RingiState classify_ringi_state(const std::optional<mirevo::DecisionMemo>& memo);
// Row colour of a memo tag.
QColor ringi_tag_colour(const std::string& tag);

class HomeRequesterFrame : public CardHomeFrame {
    Q_OBJECT
public:
    static constexpr int LIST_TAB = 0;
    static constexpr int RINGI_TAB = 1;

    explicit HomeRequesterFrame(App* app, QWidget* parent = nullptr);
    // Re-reads the counts, the list with the current filter and the memo tab.
    void refresh() override;

    QTabWidget* notebook() const { return notebook_; }
    QTreeView* ringi_view() const { return ringi_view_; }
    // The memo table's rows carry their request ID under this role.
    static constexpr int RequestIdRole = Qt::UserRole + 2;
    // Opens the selected memo row's case for the requester; nothing without a selection.
    void open_selected_ringi_case();

protected:
    void before_card_click() override;

private:
    QWidget* build_ringi_tab(QWidget* parent);
    void rebuild_ringi_tab();
    void set_ringi_caption(int count);

    QTabWidget* notebook_ = nullptr;
    RingiTableModel* ringi_model_ = nullptr;
    QSortFilterProxyModel* ringi_proxy_ = nullptr;
    QTreeView* ringi_view_ = nullptr;
};

}  // namespace talvern::ui
