/*
 * Builds the auditor home: clickable summary cards, an extra filter combo, a case table behind a
 * sort proxy, and analysis tabs, with the list and the analysis split vertically. refresh()
 * fetches the summary counts and the case list from the audit service and keeps the list in
 * cases_. apply_filter() then hands the model the indices that match filter_, and
 * fill_cross_tabs() rebuilds the three analysis tables. A card and the combo each set filter_ and
 * the list title, and choosing one resets the other. Service errors are logged: counts then read
 * "?", a failed list fetch shows no cases, and a failed filter or cross-tab pass leaves the
 * earlier rows.
 */
#include "ui/audit/home_auditor_frame.h"

#include "core/foundation/log.h"
#include "ui/audit/audit_case_table_model.h"
#include "ui/audit/audit_widgets.h"
#include "ui/audit/auth_audit_log_window.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/widgets/csv_export.h"
#include "ui/widgets/text_table.h"
#include "ui/widgets/themed_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace talvern::ui {

using namespace theme;

namespace {
const Logger log_home("home_auditor");

constexpr const char* ANALYSIS_BG = "#F8FAFC";
// Goes before a card's or combo entry's title; the unfiltered list shows ALL_TITLE alone.
const QString LIST_PREFIX = QString::fromUtf8("案件一覧 · ");
const QString ALL_TITLE = QString::fromUtf8("全案件");

QString q(const std::string& s) { return QString::fromStdString(s); }

// One analysis tab. key names the view and model and selects the rows from compute_cross_tabs, tab
// is the padded tab text, and heading is the first column's header.
struct CrossTabDef {
    const char* key;
    const char* tab;
    const char* heading;
};
const CrossTabDef kCrossTabs[] = {
    {"dept", "  部門別  ", "部門"},
    {"contract_type", "  契約種別別  ", "契約種別"},
    {"requester", "  担当者別  ", "申請者"},
};

// Zero shows as an empty cell, so only non-zero figures stand out in the grid.
QString count_or_empty(int n) { return n > 0 ? QString::number(n) : QString(); }
// A count that cases of unread records may add to: "?" or "2+?".
QString count_or_unknown(int n, int unknown) {
    // Any unread case makes the figure a lower bound: n=0 with unknown=3 reads "?" instead of an
    // empty cell that would claim zero.
    if (unknown == 0) return count_or_empty(n);
    return n > 0 ? QString::number(n) + "+?" : QString("?");
}
}  // namespace

// Two rows of cards, four then three. Each key is looked up in the summary counts and used in the
// card's object name. A function-local static returned by reference keeps the CardDef pointers
// taken in click_card valid.
const std::vector<std::vector<HomeAuditorFrame::CardDef>>& HomeAuditorFrame::card_rows() {
    static const std::vector<std::vector<CardDef>> rows = {
        {
            {"total", "監査対象", "#F0F4FA", "#4B5563", AuditFilter::ALL, "全案件"},
            {"legal_unconfirmed", "法務未確認", "#FEF9C3", "#A16207", AuditFilter::LEGAL_UNCONFIRMED,
             "法務未確認案件（営業対応済）"},
            {"exception", "例外進行", "#FEE2E2", "#DC2626", AuditFilter::EXCEPTION, "例外進行案件"},
            {"stale", "staleあり", "#FFEDD5", "#C2410C", AuditFilter::STALE, "stale決裁資料あり"},
        },
        {
            {"warning", "warningあり", "#FEF3C7", "#B45309", AuditFilter::WARNING, "warningあり案件"},
            {"conditional", "条件付承認", "#E9D5F5", "#9C27B0", AuditFilter::CONDITIONAL, "条件付承認案件"},
            {"long_stay", "長期滞留", "#FCA5A5", "#991B1B", AuditFilter::LONG_STAY, "長期滞留案件"},
        },
    };
    return rows;
}

// Listed in combo order. Index 0 is "すべて" with ALL, which the resets to index 0 in click_card and
// clear_filter rely on.
const std::vector<HomeAuditorFrame::ComboEntry>& HomeAuditorFrame::combo_entries() {
    static const std::vector<ComboEntry> entries = {
        {"すべて", AuditFilter::ALL},
        {"完了案件のみ", AuditFilter::COMPLETED},
        {"未完了案件のみ", AuditFilter::ACTIVE},
        {"warningあり", AuditFilter::WARNING},
        {"stale決裁資料あり", AuditFilter::STALE},
        {"条件付承認あり", AuditFilter::CONDITIONAL},
        {"差戻しあり", AuditFilter::RETURNED},
        {"長期滞留", AuditFilter::LONG_STAY},
    };
    return entries;
}

// Lays out header and footer, the cards, an inset divider, the filter bar, then the splitter. No
// data is loaded here; refresh() fills the cards, table and tabs.
HomeAuditorFrame::HomeAuditorFrame(App* app, QWidget* parent) : Screen(app, parent), filter_(AuditFilter::ALL) {
    setObjectName("home_auditor");
    style_page(this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    build_app_header(this, app);
    build_app_footer(this, q(app->current_user()));

    page->addWidget(build_top(this));
    auto* divider_row = new QHBoxLayout();
    divider_row->setContentsMargins(PAD_WIN, 6, PAD_WIN, 0);
    divider_row->addWidget(audit::divider(this));
    page->addLayout(divider_row);
    page->addWidget(build_filter_bar(this));

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("audit_splitter");
    splitter_->setHandleWidth(4);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: %1; }").arg(CLR_DIVIDER));
    // The panes are built without a parent; addWidget reparents them into the splitter.
    splitter_->addWidget(build_case_list(nullptr));
    splitter_->addWidget(build_analysis(nullptr));
    // Extra height goes to the case list while the analysis pane keeps its size.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    // After every drag the sash is pulled back so that neither pane falls below its minimum.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { keep_pane_minimums(); });
    auto* split_row = new QVBoxLayout();
    split_row->setContentsMargins(PAD_WIN, 8, PAD_WIN, 12);
    split_row->addWidget(splitter_);
    page->addLayout(split_row, 1);
}

QWidget* HomeAuditorFrame::build_top(QWidget* parent) {
    auto* top = new QWidget(parent);
    top->setObjectName("audit_top");
    auto* column = new QVBoxLayout(top);
    column->setContentsMargins(PAD_WIN, PAD_SEC / 2, PAD_WIN, 0);
    column->setSpacing(0);
    column->addWidget(audit::label(top, "監査ホーム", FONT_H2, CLR_TEXT, "audit_home_title"));
    column->addSpacing(2);
    column->addWidget(audit::label(top, "監査・内部統制サマリー", FONT_MUTED, CLR_MUTED));
    column->addSpacing(6);
    bool first_row = true;
    for (const auto& defs : card_rows()) {
        // Ten pixels go between card rows, and none before the first.
        if (!first_row) column->addSpacing(10);
        first_row = false;
        auto* row = new QHBoxLayout();
        row->setSpacing(16);
        for (const auto& def : defs) {
            // Copied so the click lambda captures its own key by value.
            const std::string key = def.key;
            auto* card = make_summary_card(top, QString::fromUtf8(def.label), "-", color(def.background),
                                           color(def.accent), CARD_W, CARD_H, [this, key] { click_card(key); });
            card->setObjectName(QStringLiteral("card_%1").arg(QLatin1String(def.key)));
            // Keyed the same way as the map from compute_audit_summary_counts, so refresh() can
            // match each card to its count.
            cards_[key] = card;
            row->addWidget(card);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addSpacing(4);
    return top;
}

QWidget* HomeAuditorFrame::build_filter_bar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("audit_filter_bar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(PAD_WIN, 6, PAD_WIN, 0);
    row->setSpacing(6);
    row->addWidget(audit::label(bar, "追加フィルタ:", FONT_MUTED, CLR_MUTED));
    combo_ = new QComboBox(bar);
    combo_->setObjectName("audit_filter_combo");
    combo_->setEditable(false);
    combo_->setMinimumContentsLength(18);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const auto& e : combo_entries()) combo_->addItem(QString::fromUtf8(e.text));
    // activated is emitted only for a user's choice, not for setCurrentIndex, so the resets done
    // in code do not run choose_combo again.
    connect(combo_, &QComboBox::activated, this, [this](int index) { choose_combo(index); });
    row->addWidget(combo_);
    row->addStretch(1);
    // What the table shows (filter and sort as chosen) for a spreadsheet.
    auto* csv = make_ghost_button(bar, QString::fromUtf8("CSV出力"),
                                  [this] { export_shown_cases(this, *app_, *proxy_, filter_, ""); });
    csv->setObjectName("csv_button");
    row->addWidget(csv);
    row->addSpacing(8 - row->spacing());
    auto* log_button = make_secondary_button(bar, "認証監査ログ", [this] { open_audit_log(); });
    log_button->setObjectName("audit_log_button");
    row->addWidget(log_button);
    row->addSpacing(8 - row->spacing());
    auto* clear = make_ghost_button(bar, "フィルタ解除", [this] { clear_filter(); });
    clear->setObjectName("audit_clear_filter");
    row->addWidget(clear);
    return bar;
}

QWidget* HomeAuditorFrame::build_case_list(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName("audit_case_pane");
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    title_ = audit::label(pane, ALL_TITLE, FONT_SEC_TITLE, CLR_TEXT, "audit_list_title");
    badge_ = audit::label(pane, "", FONT_SEC_COUNT, CLR_MUTED, "audit_list_badge");
    head->addWidget(title_);
    head->addWidget(badge_);
    head->addStretch(1);
    column->addLayout(head);

    model_ = new AuditCaseTableModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // Sorts by SortRole, not the shown text. With dynamic sorting off, rows re-sort only on a
    // header click or the explicit sort in apply_filter.
    proxy_->setSortRole(AuditCaseTableModel::SortRole);
    proxy_->setDynamicSortFilter(false);
    table_ = new QTreeView(pane);
    table_->setObjectName("audit_case_table");
    table_->setModel(proxy_);
    table_->setRootIsDecorated(false);
    table_->setItemsExpandable(false);
    table_->setUniformRowHeights(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    style_inline_list(table_);
    QHeaderView* header = table_->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(20);
    for (int c = 0; c < AuditCaseTableModel::ColumnCount; ++c) {
        const auto& look = AuditCaseTableModel::look(c);
        // Each column is sized from the model's look entry, its width and an optional fit text,
        // measured in the table's font.
        header->resizeSection(c, column_width(table_->font(), look.width, QString::fromUtf8(look.fit ? look.fit : "")));
    }
    show_row_backgrounds(table_);
    // The analysis's order until the auditor sorts by a heading.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // This has to follow the -1 indicator, because enabling sorting sorts at once by the current
    // indicator; the rows therefore start in source order.
    table_->setSortingEnabled(true);
    // The index is a proxy row; open_row maps it through the proxy, so the right case opens under
    // any sort.
    connect(table_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { open_row(index.row()); });
    column->addWidget(table_, 1);
    return pane;
}

QWidget* HomeAuditorFrame::build_analysis(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName("audit_analysis_pane");
    set_background(pane, color(ANALYSIS_BG));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    auto* head = new QHBoxLayout();
    head->setSpacing(6);
    head->addWidget(audit::label(pane, "分析ビュー", FONT_H3, CLR_TEXT));
    head->addWidget(audit::label(pane, "— 部門・契約種別・担当者ごとの傾向分析", FONT_MUTED, CLR_MUTED));
    head->addStretch(1);
    column->addLayout(head);

    notebook_ = new QTabWidget(pane);
    notebook_->setObjectName("audit_analysis_tabs");
    style_notebook(notebook_, STYLE_ANALYSIS_NOTEBOOK);
    for (const auto& def : kCrossTabs) {
        // One seven-column model per tab, parented to the frame: the grouping label, then the
        // totals that fill_cross_tabs writes.
        auto* model = new TextTableModel({{QString::fromUtf8(def.heading), 140},
                                          {"案件数", 60, Qt::AlignHCenter},
                                          {"warning", 70, Qt::AlignHCenter},
                                          {"例外", 60, Qt::AlignHCenter},
                                          {"条件付", 60, Qt::AlignHCenter},
                                          {"長期滞留", 70, Qt::AlignHCenter},
                                          {"完了", 60, Qt::AlignHCenter}},
                                         this);
        // Six rows where the pane has room; the pane's height decides.
        auto* view = make_text_table(notebook_, model, {0, false, 20});
        view->setObjectName(QStringLiteral("crosstab_%1").arg(QLatin1String(def.key)));
        // Keyed by def.key so that fill_cross_tabs finds each model with .at().
        cross_tabs_[def.key] = model;
        notebook_->addTab(view, QString::fromUtf8(def.tab));
    }
    column->addWidget(notebook_, 1);
    return pane;
}

SummaryCard* HomeAuditorFrame::card(const std::string& key) const {
    auto it = cards_.find(key);
    // Returns null for a key without a card, so select_card skips it.
    return it == cards_.end() ? nullptr : it->second;
}

QString HomeAuditorFrame::list_title() const { return title_->text(); }
QString HomeAuditorFrame::badge_text() const { return badge_->text(); }

TextTableModel* HomeAuditorFrame::cross_tab(const std::string& key) const {
    auto it = cross_tabs_.find(key);
    return it == cross_tabs_.end() ? nullptr : it->second;
}

// ---- filters ----

void HomeAuditorFrame::select_card(const std::optional<std::string>& key) {
    // Clears the previous card before marking the new one, so at most one card looks active; a
    // nullopt key only clears.
    if (selected_card_)
        if (auto* c = card(*selected_card_)) c->set_active(false);
    selected_card_ = key;
    if (key)
        if (auto* c = card(*key)) c->set_active(true);
}

void HomeAuditorFrame::set_combo_silently(int index) {
    // Signals are blocked so that setting the index in code triggers no combo handler.
    QSignalBlocker block(combo_);
    combo_->setCurrentIndex(index);
}

void HomeAuditorFrame::click_card(const std::string& key) {
    // A second click on the active card turns the filter off.
    if (selected_card_ == key) {
        clear_filter();
        return;
    }
    const CardDef* def = nullptr;
    for (const auto& row : card_rows())
        for (const auto& d : row)
            if (key == d.key) def = &d;
    select_card(key);
    // A card filter replaces any combo choice, and the combo shows entry 0, "すべて".
    set_combo_silently(0);
    // A key without a CardDef falls back to ALL and the plain "全案件" title.
    filter_ = def ? def->filter : AuditFilter::ALL;
    title_->setText(LIST_PREFIX + (def ? QString::fromUtf8(def->title) : ALL_TITLE));
    apply_filter();
}

void HomeAuditorFrame::clear_filter() {
    select_card(std::nullopt);
    filter_ = AuditFilter::ALL;
    title_->setText(ALL_TITLE);
    set_combo_silently(0);
    apply_filter();
}

void HomeAuditorFrame::choose_combo(int index) {
    const auto& entries = combo_entries();
    // Picking from the combo drops any card, so a card and a combo filter never combine.
    select_card(std::nullopt);
    set_combo_silently(index);
    // An index outside the entries, such as -1, falls back to ALL.
    bool known = index >= 0 && index < static_cast<int>(entries.size());
    filter_ = known ? entries[static_cast<size_t>(index)].filter : AuditFilter::ALL;
    title_->setText(LIST_PREFIX + combo_->itemText(index));
    apply_filter();
}

void HomeAuditorFrame::apply_filter() {
    // Collects the positions in cases_ of the matching cases; the model gets the shared list
    // together with these indices.
    std::vector<int> shown;
    try {
        // Before the first refresh cases_ is null, so shown stays empty.
        if (cases_) {
            shown.reserve(cases_->size());
            for (size_t i = 0; i < cases_->size(); ++i)
                if (audit_case_matches((*cases_)[i], filter_)) shown.push_back(static_cast<int>(i));
        }
    } catch (const std::exception& e) {
        log_home.exception_at(LogLevel::Warning, e, "監査一覧フィルタ適用に失敗しました");
        // The badge is still recounted from the rows that stay.
        update_badge();
        return;  // the rows shown stay
    }
    model_->set_cases(cases_, std::move(shown));
    // A sort the auditor chose applies to the new rows too.
    proxy_->sort(table_->header()->sortIndicatorSection(), table_->header()->sortIndicatorOrder());
    // Counts proxy rows, which are the cases now shown.
    update_badge();
}

// For example, 12 shown rows read "(12 件)".
void HomeAuditorFrame::update_badge() { badge_->setText(QStringLiteral("(%1 件)").arg(proxy_->rowCount())); }

// ---- refresh ----

void HomeAuditorFrame::refresh() {
    try {
        auto counts = compute_audit_summary_counts(app_->cfg());
        // A count that could not be computed is missing and reads "?".
        for (auto& [key, c] : cards_) {
            auto it = counts.find(key);
            c->set_count(it == counts.end() ? QStringLiteral("?") : QString::number(it->second));
        }
    } catch (const std::exception& e) {
        log_home.exception_at(LogLevel::Warning, e, "監査サマリー取得エラー");
        // If the whole summary fails, every card reads "?" instead of keeping its old figure.
        for (auto& [key, c] : cards_) c->set_count("?");
    }

    // A new vector is built instead of refilling the one the model received in apply_filter.
    std::shared_ptr<std::vector<AuditCaseInfo>> cases;
    try {
        cases = std::make_shared<std::vector<AuditCaseInfo>>(list_audit_cases(app_->cfg()));
    } catch (const std::exception& e) {
        log_home.exception_at(LogLevel::Warning, e, "監査一覧取得エラー");
        // A failed fetch shows an empty list, not the previous cases.
        cases = std::make_shared<std::vector<AuditCaseInfo>>();
    }
    // cases_ must be set before apply_filter and fill_cross_tabs read it.
    cases_ = cases;
    apply_filter();
    fill_cross_tabs(*cases_);
}

void HomeAuditorFrame::fill_cross_tabs(const std::vector<AuditCaseInfo>& cases) {
    std::map<std::string, std::vector<CrossTabRow>> tabs;
    try {
        // On failure nothing is touched, so all three tabs keep their old rows.
        tabs = compute_cross_tabs(cases);
    } catch (const std::exception& e) {
        log_home.exception_at(LogLevel::Warning, e, "横断集計算出エラー");
        return;  // the tables keep their rows
    }
    try {
        for (const auto& def : kCrossTabs) {
            std::vector<TextRow> rows;
            // operator[] gives an empty list for a key the result lacks, and that tab is cleared.
            for (const auto& r : tabs[def.key]) {
                // Red for any exception, amber for any warning or unread case, and otherwise an
                // invalid QColor for the default colour. For example, exception 0, warning 0,
                // unknown 1 gives amber.
                QColor fg = r.exception > 0                    ? QColor("#DC2626")
                            : r.warning > 0 || r.unknown > 0 ? QColor("#B45309")
                                                             : QColor();
                // Unread cases add "?" to both the warning and the exception cells; the other
                // counts are shown as they are.
                rows.push_back({{q(r.label), QString::number(r.total), count_or_unknown(r.warning, r.unknown),
                                 count_or_unknown(r.exception, r.unknown), count_or_empty(r.conditional), count_or_empty(r.long_stay),
                                 count_or_empty(r.completed)},
                                fg,
                                {}});
            }
            // .at() throws for a missing model, which is caught below; tabs filled earlier in the
            // loop keep their new rows.
            cross_tabs_.at(def.key)->set_rows(std::move(rows));
        }
    } catch (const std::exception& e) {
        log_home.exception_at(LogLevel::Warning, e, "横断集計の更新に失敗しました");
    }
}

// ---- actions ----

void HomeAuditorFrame::open_audit_log() { AuthAuditLogWindow::open(this, app_->cfg_ptr()); }

void HomeAuditorFrame::open_row(int proxy_row) {
    // Reads the id from column 0 of the proxy row. A row that does not exist yields an empty id,
    // and nothing opens.
    QString id = proxy_->index(proxy_row, 0).data(AuditCaseTableModel::RequestIdRole).toString();
    if (!id.isEmpty()) app_->show_audit_detail(id.toStdString());
}

// ---- the sash ----

void HomeAuditorFrame::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // Only the first show places the sash; later shows keep the auditor's own drag.
    if (sash_placed_) return;
    sash_placed_ = true;
    // Once the window has laid itself out.
    QTimer::singleShot(0, this, [this] { place_sash(); });
}

// The panes' least heights bind the sash only: a window too small for both
// squeezes them rather than growing past the screen.
void HomeAuditorFrame::keep_pane_minimums() {
    QList<int> sizes = splitter_->sizes();
    // Works only with exactly the two panes.
    if (sizes.size() != 2) return;
    int total = sizes[0] + sizes[1];
    if (total < UPPER_MIN + LOWER_MIN) return;
    // Holds upper between UPPER_MIN and total minus LOWER_MIN, so the lower pane keeps at least
    // LOWER_MIN and the two still add up to total.
    int upper = std::clamp(sizes[0], UPPER_MIN, total - LOWER_MIN);
    if (upper != sizes[0]) splitter_->setSizes({upper, total - upper});
}

void HomeAuditorFrame::place_sash() {
    int height = splitter_->height();
    // At 100 pixels or less the layout has not settled, and the splitter's sizes stay as they are.
    if (height <= 100) return;
    // Gives 55% to the case list: a 600-pixel splitter gives upper 330 and lower 600 − 330 − 4
    // (the handle width) = 266.
    int upper = height * 55 / 100;
    splitter_->setSizes({upper, height - upper - splitter_->handleWidth()});
}

}  // namespace talvern::ui
