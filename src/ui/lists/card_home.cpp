/*
 * Builds the layout that the role home screens share and keeps the card selection, list filter,
 * list title and count badge in step. build_top_area creates one summary card per CardDef, records
 * the definition and widget by key and wires each click to click_card. build_list_section creates
 * the header line and the InlineRequestList. click_card, clear_filter and apply_default change the
 * selection through select and deselect, then call show_list, which stores the filter, refreshes
 * the list and rewrites the badge. Card numbers come from outside through show_counts or
 * show_count_failure.
 */
#include "ui/lists/card_home.h"

#include "core/foundation/log.h"
#include "ui/lists/inline_list.h"
#include "ui/lists/search_field.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvern::ui {

using namespace theme;

namespace {
const Logger log_home("ui.home");

QLabel* text_label(QWidget* parent, const char* name, const QString& text, FontToken f, const char* fg) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(theme::font(f));
    set_foreground(l, color(fg));
    return l;
}
}  // namespace

CardHomeFrame::CardHomeFrame(App* app, Default home_default, QWidget* parent)
    : Screen(app, parent), default_(std::move(home_default)), filter_(default_.filter) {
    style_page(this);
}

QVBoxLayout* CardHomeFrame::build_page() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    build_app_header(this, app_);
    build_app_footer(this, QString::fromStdString(app_->current_user()));
    return page;
}

void CardHomeFrame::build_card_page(const QString& title, const std::vector<std::vector<CardDef>>& rows,
                                    const QString& clear_text, int below_cards, bool with_search) {
    QVBoxLayout* page = build_page();
    page->addWidget(build_top_area(this, title, rows, nullptr, below_cards));
    page->addWidget(build_divider(this));
    auto* holder = new QWidget(this);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(PAD_WIN, 10, PAD_WIN, 12);
    box->addWidget(build_list_section(holder, clear_text, with_search));
    // Stretch 1 gives the list section the page's remaining height.
    page->addWidget(holder, 1);
}

QWidget* CardHomeFrame::build_top_area(QWidget* parent, const QString& title, const std::vector<std::vector<CardDef>>& rows,
                                       QWidget* title_right, int below_cards) {
    auto* area = new QWidget(parent);
    area->setObjectName("home_top");
    style_page(area);
    auto* column = new QVBoxLayout(area);
    // below_cards becomes the bottom margin under the last card row.
    column->setContentsMargins(PAD_WIN, PAD_SEC / 2, PAD_WIN, below_cards);
    column->setSpacing(0);

    auto* title_line = new QHBoxLayout();
    title_line->addWidget(text_label(area, "home_title", title, FONT_H2, CLR_TEXT));
    title_line->addStretch(1);
    if (title_right) title_line->addWidget(title_right);
    column->addLayout(title_line);
    column->addSpacing(8);
    column->addWidget(text_label(area, "home_summary_label", QString::fromUtf8("案件状況サマリー"), FONT_H3, CLR_MUTED));
    column->addSpacing(8);

    bool first_row = true;
    for (const auto& row : rows) {
        // CARD_GAP separates rows only; there is no gap before the first row.
        if (!first_row) column->addSpacing(CARD_GAP);
        first_row = false;
        auto* line = new QHBoxLayout();
        line->setSpacing(CARD_GAP);
        for (const CardDef& d : row) {
            // defs_ grows with every build_top_area call and def() returns the first match, so a
            // key repeated across calls resolves to its first definition, while cards_ keeps the
            // last widget for that key.
            defs_.push_back(d);
            // The key is copied so that the click lambda owns its own string.
            const std::string key = d.key;
            auto* c = make_summary_card(area, QString::fromUtf8(d.label), QString::fromLatin1(COUNT_UNKNOWN),
                                        QColor(d.background), QColor(d.accent), CARD_W, CARD_H,
                                        [this, key] { click_card(key); });
            c->setObjectName(QString::fromStdString("card_" + key));
            cards_[key] = c;
            line->addWidget(c);
        }
        line->addStretch(1);
        column->addLayout(line);
    }
    return area;
}

QWidget* CardHomeFrame::build_divider(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(PAD_WIN, 10, PAD_WIN, 0);
    auto* line = new QFrame(holder);
    line->setObjectName("home_divider");
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    set_background(line, color(CLR_DIVIDER));
    box->addWidget(line);
    return holder;
}

QWidget* CardHomeFrame::build_list_section(QWidget* parent, const QString& clear_text, bool with_search) {
    auto* section = new QWidget(parent);
    section->setObjectName("home_list_section");
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    list_header_ = new QHBoxLayout();
    list_header_->setContentsMargins(0, 4, 0, 6);
    list_header_->setSpacing(0);
    title_label_ = text_label(section, "list_title", default_.title, FONT_SEC_TITLE, CLR_TEXT);
    badge_label_ = text_label(section, "list_count", QString(), FONT_SEC_COUNT, CLR_MUTED);
    list_header_->addWidget(title_label_);
    list_header_->addSpacing(8);
    list_header_->addWidget(badge_label_);
    list_header_->addStretch(1);
    if (with_search) {
        search_ = new CaseSearchField(section);
        // The search narrows whatever the cards chose; the cards keep it.
        connect(search_, &CaseSearchField::search_changed, this, [this](const QString& text) {
            list_->set_search(text.toStdString());
            show_list(filter_);
        });
        list_header_->addWidget(search_);
        list_header_->addSpacing(8);
    }
    // These lambdas use list_, which is created below; they run only on clicks, after
    // build_list_section has returned.
    auto* csv = make_ghost_button(section, QString::fromUtf8("CSV出力"), [this] { list_->export_csv(); });
    csv->setObjectName("csv_button");
    list_header_->addWidget(csv);
    list_header_->addSpacing(8);
    auto* clear = make_ghost_button(section, clear_text, [this] { clear_filter(); });
    clear->setObjectName("clear_filter_button");
    list_header_->addWidget(clear);
    column->addLayout(list_header_);

    list_ = new InlineRequestList(section, app_);
    column->addWidget(list_, 1);
    return section;
}

// Both labels are null until build_list_section runs, and the text is then empty.
QString CardHomeFrame::list_title() const { return title_label_ ? title_label_->text() : QString(); }
QString CardHomeFrame::count_badge() const { return badge_label_ ? badge_label_->text() : QString(); }

SummaryCard* CardHomeFrame::card(const std::string& key) const {
    auto it = cards_.find(key);
    return it == cards_.end() ? nullptr : it->second;
}

const CardDef* CardHomeFrame::def(const std::string& key) const {
    for (const auto& d : defs_)
        if (key == d.key) return &d;
    return nullptr;
}

void CardHomeFrame::apply_default() {
    if (default_.card)
        if (const CardDef* d = def(*default_.card)) select(*d, default_.title);
    show_list(default_.filter);
}

void CardHomeFrame::click_card(const std::string& key) {
    const CardDef* d = def(key);
    if (!d) return;
    before_card_click();
    // Example: on a home whose default card is "A", clicking A while it is selected does nothing;
    // clicking a selected "B" goes to clear_filter, which selects A again and shows the default
    // filter.
    if (selected_ && *selected_ == key) {
        // The default card stays selected; any other is a way back to it.
        if (default_.card && *default_.card == key) return;
        clear_filter();
        return;
    }
    deselect();
    select(*d, QString::fromUtf8("案件一覧 · ") + QString::fromUtf8(d->list_title));
    show_list(d->filter);
}

void CardHomeFrame::clear_filter() {
    // This compares the optionals. When the default card is already selected, the selection is
    // left alone and only the title and list are reset.
    if (!(default_.card && selected_ == default_.card)) {
        deselect();
        if (default_.card)
            if (const CardDef* d = def(*default_.card)) select(*d, default_.title);
    }
    // The title is reset even when the home has no default card or its definition was not found.
    if (title_label_) title_label_->setText(default_.title);
    show_list(default_.filter);
}

void CardHomeFrame::select(const CardDef& d, const QString& title) {
    selected_ = d.key;
    if (title_label_) title_label_->setText(title);
    if (SummaryCard* c = card(d.key)) c->set_active(true);
}

void CardHomeFrame::deselect() {
    // selected_ is cleared even when no card widget matches the key.
    if (selected_)
        if (SummaryCard* c = card(*selected_)) c->set_active(false);
    selected_.reset();
}

void CardHomeFrame::show_list(const std::string& filter) {
    filter_ = filter;
    if (list_) list_->refresh(filter_);
    update_badge();
}

void CardHomeFrame::update_badge() {
    if (!badge_label_) return;
    // The badge shows the list's count after the refresh, e.g. "(12 件)", and is empty when there
    // is no list.
    badge_label_->setText(list_ ? QString::fromUtf8("(%1 件)").arg(list_->get_count()) : QString());
}

void CardHomeFrame::show_counts(const std::map<std::string, std::int64_t>& by_key) {
    // Keys without a card are ignored; cards missing from the map keep their current text.
    for (const auto& [key, n] : by_key)
        if (SummaryCard* c = card(key)) c->set_count(QString::number(n));
}

void CardHomeFrame::show_count_failure() {
    for (const auto& [key, c] : cards_) c->set_count(QString::fromLatin1(COUNT_FAILED));
}

void CardHomeFrame::refresh_list(const char* failure_warning) {
    try {
        show_list(filter_);
    } catch (const std::exception& e) {
        log_home.exception_at(LogLevel::Warning, e, "%s", failure_warning);
    }
}

}  // namespace talvern::ui
