/*
 * Builds the case list screen: a heading row with search, CSV export, refresh and new-request
 * buttons, a row of filter radio buttons, and an InlineRequestList below them. The chosen filter
 * code lives in filter_ and may be a code no button carries; set_filter stores it, updates the
 * buttons and refreshes. refresh hands the list only codes found in own_codes, and any other code
 * falls back to the all-cases filter. The search text is given to the list before the refresh it
 * triggers.
 */
#include "ui/lists/top_frame.h"

#include "core/foundation/strings.h"
#include "ui/lists/inline_list.h"
#include "ui/lists/search_field.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace talvern::ui {

using namespace theme;

namespace {

// Dynamic property on each radio button holding its filter code; radio() finds a button by
// comparing this value.
const char* const kFilterProperty = "filterCode";

// Unlike the home look, this table has no badge column and is neither striped nor themed.
InlineRequestList::Look top_look() {
    return {{{CaseColumn::Lamp, 30},
             {CaseColumn::New, 40},
             {CaseColumn::RequestId, 140},
             {CaseColumn::Title, 200},
             {CaseColumn::Type, 120},
             {CaseColumn::Counterparty, 120},
             {CaseColumn::Status, 130},
             {CaseColumn::Eta, 130},
             {CaseColumn::Requester, 80},
             {CaseColumn::Created, 90}},
            false,
            false};
}

// The filter codes this screen passes on: the five named filters plus every status code, built
// once on first call; OVERDUE and UNREAD are accepted though no button carries them.
const std::vector<std::string>& own_codes() {
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> v = {ListFilter::ALL, ListFilter::ACTIVE, ListFilter::MINE, ListFilter::OVERDUE,
                                      ListFilter::UNREAD};
        v.insert(v.end(), Status::ALL().begin(), Status::ALL().end());
        return v;
    }();
    return codes;
}

}  // namespace

// For example, ListFilter::MINE or a status code is passed on unchanged, while a code outside the
// list yields ListFilter::ALL.
std::string TopFrame::listed_filter(const std::string& code) {
    const auto& own = own_codes();
    return std::find(own.begin(), own.end(), code) != own.end() ? code : ListFilter::ALL;
}

TopFrame::TopFrame(App* app, QWidget* parent) : Screen(app, parent), filter_(ListFilter::ALL) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(PAD_WIN, PAD_SEC, PAD_WIN, PAD_SEC / 2);
    page->setSpacing(0);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QString::fromUtf8(S::TOP_TITLE), this);
    title->setObjectName("top_title");
    title->setFont(theme::font(FONT_H2));
    header->addWidget(title);
    header->addStretch(1);
    search_ = new CaseSearchField(this);
    // The list keeps the search text and narrows this and every later refresh with it.
    connect(search_, &CaseSearchField::search_changed, this, [this](const QString& text) {
        list_->set_search(text.toStdString());
        refresh();
    });
    header->addWidget(search_);
    header->addSpacing(12);
    auto* csv_button = new QPushButton(QString::fromUtf8("CSV出力"), this);
    csv_button->setObjectName("csv_button");
    connect(csv_button, &QPushButton::clicked, this, [this] { list_->export_csv(); });
    header->addWidget(csv_button);
    header->addSpacing(12);
    auto* refresh_button = new QPushButton(QString::fromUtf8(S::TOP_BTN_REFRESH), this);
    refresh_button->setObjectName("top_refresh_button");
    connect(refresh_button, &QPushButton::clicked, this, [this] { refresh(); });
    header->addWidget(refresh_button);
    header->addSpacing(12);
    auto* new_button = new QPushButton(QString::fromUtf8(S::TOP_BTN_NEW), this);
    new_button->setObjectName("top_new_button");
    connect(new_button, &QPushButton::clicked, this, [this] { app_->show_new_request(); });
    header->addWidget(new_button);
    page->addLayout(header);
    page->addSpacing(PAD_SEC / 2);

    auto* filters = new QHBoxLayout();
    filters->setSpacing(0);
    radios_ = new QButtonGroup(this);
    radios_->setExclusive(true);
    // A click goes through set_filter, so filter_, the checked button and the rows stay in step.
    auto add_radio = [&](const QString& text, const std::string& code, int gap_before) {
        if (gap_before > 0) filters->addSpacing(gap_before);
        auto* r = new QRadioButton(text, this);
        r->setObjectName(QString::fromStdString("filter_" + code));
        r->setProperty(kFilterProperty, QString::fromStdString(code));
        radios_->addButton(r);
        filters->addWidget(r);
        // Choosing a button applies its filter at once.
        connect(r, &QRadioButton::clicked, this, [this, code] { set_filter(code); });
    };
    add_radio(QString::fromUtf8("すべて"), ListFilter::ALL, 0);
    add_radio(QString::fromUtf8("進行中"), ListFilter::ACTIVE, 12);
    add_radio(QString::fromUtf8("自分の依頼"), ListFilter::MINE, 12);
    for (const auto& status : Status::ALL()) add_radio(QString::fromStdString(Status::label(status)), status, 8);
    filters->addStretch(1);
    page->addLayout(filters);
    page->addSpacing(PAD_SEC / 2);

    list_ = new InlineRequestList(this, app, top_look());
    page->addWidget(list_, 1);
    // Checks the button of the initial filter; the list itself is not read until the first
    // refresh.
    sync_radios();
}

QRadioButton* TopFrame::radio(const std::string& code) const {
    for (QAbstractButton* b : radios_->buttons())
        if (b->property(kFilterProperty).toString().toStdString() == code) return qobject_cast<QRadioButton*>(b);
    return nullptr;
}

void TopFrame::sync_radios() {
    if (QRadioButton* r = radio(filter_)) {
        r->setChecked(true);
        return;
    }
    // A code no button carries (e.g. "__OVERDUE__" from another screen):
    // no button is chosen.
    radios_->setExclusive(false);
    for (QAbstractButton* b : radios_->buttons()) b->setChecked(false);
    radios_->setExclusive(true);
}

void TopFrame::refresh() { list_->refresh(listed_filter(filter_)); }

void TopFrame::set_filter(const QString& code) { set_filter(code.toStdString()); }

void TopFrame::set_filter(const std::string& code) {
    // Stored first because sync_radios and refresh both read filter_.
    filter_ = code;
    sync_radios();
    refresh();
}

}  // namespace talvern::ui
