#pragma once
// What the role homes share: count cards that filter the case table below
// them in place, the list title and count badge, and the clearing of the
// filter back to the home's default.
#include "ui/shell/screen.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace talvern::ui {

class CaseSearchField;
class InlineRequestList;
class SummaryCard;
class ThemedButton;

// One count card: its label, colours, the filter code it sets and the list
// title shown while it is selected.
struct CardDef {
    const char* key;
    const char* label;
    const char* background;
    const char* accent;
    std::string filter;
    const char* list_title;
};

class CardHomeFrame : public Screen {
    Q_OBJECT
public:
    // Card count text while unknown, and after a failed count.
    static constexpr const char* COUNT_UNKNOWN = "-";
    static constexpr const char* COUNT_FAILED = "?";
    static constexpr int CARD_W = 180;
    static constexpr int CARD_H = 92;
    static constexpr int CARD_GAP = 16;

    const std::optional<std::string>& selected_card() const { return selected_; }
    const std::string& filter() const { return filter_; }
    QString list_title() const;
    QString count_badge() const;
    SummaryCard* card(const std::string& key) const;
    InlineRequestList* list() const { return list_; }
    // The search entry of the list header; nullptr on homes without one.
    CaseSearchField* search_field() const { return search_; }

    // A click on a card: selecting it filters the list; clicking the selected
    // card clears the filter, except the home's default card, which stays.
    void click_card(const std::string& key);
    // Back to the home's default card, filter and title.
    void clear_filter();

protected:
    // What the home shows before any card is clicked, and after clearing.
    struct Default {
        std::optional<std::string> card;
        std::string filter;
        QString title;
    };
    CardHomeFrame(App* app, Default home_default, QWidget* parent = nullptr);

    // The top area: the title line (with an optional widget at its right
    // end), "案件状況サマリー" and the card rows. `below_cards` pixels under
    // the last row.
    QWidget* build_top_area(QWidget* parent, const QString& title, const std::vector<std::vector<CardDef>>& rows,
                            QWidget* title_right = nullptr, int below_cards = 0);
    // The list header line (title, count badge, the clearing ghost button at
    // the right) over the case table, filling the returned widget.
    // With `with_search` the line holds the search entry too; every home's
    // line holds the CSV button.
    QWidget* build_list_section(QWidget* parent, const QString& clear_text, bool with_search = false);
    // A one-pixel divider between the top area and the list section.
    QWidget* build_divider(QWidget* parent);

    // The page of a home: the shared header, the top area, the divider and
    // the list section (returned, for callers that add to its header line).
    // Returns the page's column for screens that place more below.
    QVBoxLayout* build_page();
    void build_card_page(const QString& title, const std::vector<std::vector<CardDef>>& rows, const QString& clear_text,
                         int below_cards = 0, bool with_search = false);

    // Shows the list with the default and sets the badge (the constructor's last step).
    void apply_default();
    // Card numbers by card key; cards without a number keep theirs.
    void show_counts(const std::map<std::string, std::int64_t>& by_key);
    // Every card shows "?".
    void show_count_failure();
    // Refreshes the list with the current filter and updates the badge; a
    // failure is logged with `failure_warning`.
    void refresh_list(const char* failure_warning);

    // Called before a card click is handled.
    virtual void before_card_click() {}

    QHBoxLayout* list_header() const { return list_header_; }

private:
    const CardDef* def(const std::string& key) const;
    void select(const CardDef& card, const QString& title);
    void deselect();
    void show_list(const std::string& filter);
    void update_badge();

    Default default_;
    std::vector<CardDef> defs_;
    std::map<std::string, SummaryCard*> cards_;
    std::optional<std::string> selected_;
    std::string filter_;
    QLabel* title_label_ = nullptr;
    QLabel* badge_label_ = nullptr;
    QHBoxLayout* list_header_ = nullptr;
    InlineRequestList* list_ = nullptr;
    CaseSearchField* search_ = nullptr;
};

}  // namespace talvern::ui
