/*
 * Builds the requester landing screen: four count cards above a tab widget. One tab holds the case
 * list and the other a memo table of cases in manager review or awaiting approval whose decision
 * memo needs attention. classify_ringi_state decides each case's memo state, and ringi_tag_colour
 * turns its tag into a colour. RingiTableModel keeps each row's request ID beside its text so
 * double-click and the buttons can open the case. refresh updates the counts, the list and the
 * memo tab in that order, and a failure in each is logged without stopping the others.
 */
#include "ui/lists/home_requester.h"

#include "core/cases/case_list_query.h"
#include "core/cases/repository.h"
#include "core/foundation/log.h"
#include "ui/lists/inline_list.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/widgets/text_table.h"
#include "ui/widgets/themed_widgets.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace talvern::ui {

using namespace theme;

namespace {
const Logger log_requester("ui.home_requester");

constexpr const char* CLR_RINGI_NONE = "#DC2626";
constexpr const char* CLR_RINGI_DRAFT = "#D97706";
constexpr const char* CLR_RINGI_STALE = "#EA580C";
// Character limit used by shorten_reason for the stale reason shown in the action text.
constexpr int STALE_REASON_CHARS = 30;

QString utf8(const char* s) { return QString::fromUtf8(s); }
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const std::vector<std::vector<CardDef>>& requester_cards() {
    static const std::vector<std::vector<CardDef>> rows = {{
        {"action", "要対応", "#FEF3C7", "#B45309", ListFilter::REQUESTER_ACTION, "要対応案件"},
        {"legal_work", "法務確認中", "#D1FAE5", "#047857", ListFilter::LEGAL_WORK, "法務確認中案件"},
        {"decision", "決裁確認中", "#FFE0CC", "#E65100", Status::READY_FOR_APPROVAL, "決裁確認中案件"},
        {"completed", "完了", "#F3F4F6", "#6B7280", Status::COMPLETED, "完了済み案件"},
    }};
    return rows;
}

QString tab_caption(const QString& text) { return "  " + text + "  "; }

// The first 30 characters (not bytes, not UTF-16 units) and "…" when longer.
QString shorten_reason(const std::string& reason) {
    // Converting to UCS-4 counts code points, so a character outside the BMP counts once. A
    // 31-character reason becomes its first 30 characters plus "…".
    const QList<uint> chars = qs(reason).toUcs4();
    if (chars.size() <= STALE_REASON_CHARS) return qs(reason);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), STALE_REASON_CHARS) + utf8("…");
}

QLabel* styled_label(QWidget* parent, const QString& text, const QFont& f, const char* fg) {
    auto* l = new QLabel(text, parent);
    l->setFont(f);
    set_foreground(l, color(fg));
    return l;
}

}  // namespace

// The memo table: text rows, each drawn in the colour of its memo state and
// carrying its request ID.
class RingiTableModel : public TextTableModel {
public:
    struct Row {
        QString request_id;
        QStringList cells;
        QColor colour;
    };
    using TextTableModel::TextTableModel;

    // ids_ runs parallel to the text rows by index, which the RequestIdRole lookup in data relies
    // on. Cells are moved into the text rows and colours are copied.
    void set_ringi_rows(std::vector<Row> rows) {
        ids_.clear();
        std::vector<TextRow> text_rows;
        for (auto& r : rows) {
            ids_.push_back(r.request_id);
            text_rows.push_back({std::move(r.cells), r.colour, {}});
        }
        set_rows(std::move(text_rows));
    }
    // RequestIdRole is answered from ids_ by the source row. Every other role goes to the base
    // model.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == HomeRequesterFrame::RequestIdRole)
            return index.isValid() && index.row() < rowCount() ? QVariant(ids_[static_cast<size_t>(index.row())]) : QVariant();
        return TextTableModel::data(index, role);
    }

private:
    std::vector<QString> ids_;
};

// The checks run in a fixed order. A missing memo comes first. Staleness is checked before status,
// so a stale draft or final memo reads as stale. Next come draft, then final, which gives level
// "ok". Any other status is shown in the text and treated like a missing memo.
RingiState classify_ringi_state(const std::optional<mirevo::DecisionMemo>& memo) {
    if (!memo) return {"none", utf8("稟議未作成"), utf8("稟議書（決裁資料）を作成してください"), "none"};
    if (memo->is_stale) {
        QString action = utf8("稟議書を再作成してください");
        // The reason is added only when present, shortened and in full-width parentheses.
        if (!memo->stale_reason.empty()) action += QChar(0xFF08) + shorten_reason(memo->stale_reason) + QChar(0xFF09);
        return {"stale", utf8("要再作成（stale）"), action, "stale"};
    }
    if (memo->status == "draft") return {"draft", utf8("下書きのみ（未確定）"), utf8("稟議書を確定版にしてください"), "draft"};
    if (memo->status == "final") return {"ok", utf8("確定済"), QString(), ""};
    return {"none", utf8("不明（") + qs(memo->status) + utf8("）"), utf8("稟議書を確認してください"), "none"};
}

// Every tag other than draft and stale, including "none" and an empty one, gets the missing-memo
// colour.
QColor ringi_tag_colour(const std::string& tag) {
    if (tag == "draft") return color(CLR_RINGI_DRAFT);
    if (tag == "stale") return color(CLR_RINGI_STALE);
    return color(CLR_RINGI_NONE);
}

HomeRequesterFrame::HomeRequesterFrame(App* app, QWidget* parent)
    : CardHomeFrame(app, {std::nullopt, ListFilter::ALL, utf8("全案件")}, parent) {
    QVBoxLayout* page = build_page();
    auto* new_request = make_primary_button(this, utf8("＋ 新規依頼を作成"), [this] { app_->show_new_request(); });
    new_request->setObjectName("new_request_button");
    page->addWidget(build_top_area(this, utf8("担当者ホーム"), requester_cards(), new_request));
    page->addWidget(build_divider(this));

    auto* holder = new QWidget(this);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(PAD_WIN, 10, PAD_WIN, 12);
    notebook_ = new QTabWidget(holder);
    notebook_->setObjectName("home_notebook");
    style_notebook(notebook_, STYLE_HOME_NOTEBOOK);
    // The list tab is added before the memo tab. before_card_click and set_ringi_caption address
    // the tabs by LIST_TAB and RINGI_TAB, so this order must match them.
    auto* list_tab = new QWidget(notebook_);
    auto* list_box = new QVBoxLayout(list_tab);
    list_box->setContentsMargins(0, 0, 0, 0);
    list_box->addWidget(build_list_section(list_tab, utf8("フィルタ解除")));
    notebook_->addTab(list_tab, tab_caption(utf8("案件一覧")));
    notebook_->addTab(build_ringi_tab(notebook_), tab_caption(utf8("稟議対応が必要")));
    box->addWidget(notebook_);
    page->addWidget(holder, 1);

    apply_default();
}

QWidget* HomeRequesterFrame::build_ringi_tab(QWidget* parent) {
    auto* tab = new QWidget(parent);
    tab->setObjectName("ringi_tab");
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);

    auto* heading = styled_label(tab, utf8("決裁段階の案件で稟議対応が必要なもの"), theme::font(FONT_H3), CLR_TEXT);
    heading->setObjectName("ringi_heading");
    column->addWidget(heading);
    column->addSpacing(2);

    auto* legend = new QHBoxLayout();
    legend->setSpacing(0);
    const std::pair<const char*, const char*> pairs[] = {
        {CLR_RINGI_NONE, "未作成"}, {CLR_RINGI_DRAFT, "下書きのみ"}, {CLR_RINGI_STALE, "要再作成（stale）"}};
    bool first = true;
    for (const auto& [clr, text] : pairs) {
        if (!first) legend->addSpacing(12);
        first = false;
        legend->addWidget(styled_label(tab, utf8("●"), theme::font(9, true), clr));
        legend->addWidget(styled_label(tab, utf8(text), theme::font(9), CLR_MUTED));
    }
    legend->addStretch(1);
    column->addLayout(legend);
    column->addSpacing(6);

    const std::vector<int> widths = {30, 130, 180, 100, 80, 120, 130, 180, 90};
    const QStringList headings = {utf8("●"),        utf8("案件ID"),   utf8("案件名"),         utf8("契約種別"), utf8("部門"),
                                  utf8("ステータス"), utf8("稟議状態"), utf8("必要アクション"), utf8("最終更新")};
    std::vector<TextColumn> columns;
    for (int i = 0; i < headings.size(); ++i)
        columns.push_back({headings[i], widths[static_cast<size_t>(i)], i == 0 ? Qt::AlignCenter : Qt::AlignLeft});
    ringi_model_ = new RingiTableModel(std::move(columns), this);
    ringi_proxy_ = new QSortFilterProxyModel(this);
    ringi_proxy_->setSourceModel(ringi_model_);
    ringi_view_ = make_table_view(tab, ringi_proxy_, widths, true, false);
    // A request ID and a time stamp are read whole or not at all.
    for (auto [column, fit] : {std::pair{1, "KQ-2026-000000"}, std::pair{8, "0000-00-00"}})
        ringi_view_->setColumnWidth(column, column_width(ringi_view_->font(), widths[static_cast<size_t>(column)], QString::fromLatin1(fit)));
    ringi_view_->setObjectName("ringi_table");
    connect(ringi_view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) open_selected_ringi_case();
    });
    column->addWidget(ringi_view_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 6, 0, 4);
    buttons->setSpacing(0);
    // Both buttons open the selected case's detail, where the memo can be made or updated.
    auto* make = make_primary_button(tab, utf8("稟議書を作成 / 更新"), [this] { open_selected_ringi_case(); });
    make->setObjectName("ringi_make_button");
    auto* open = make_secondary_button(tab, utf8("案件詳細を開く"), [this] { open_selected_ringi_case(); });
    open->setObjectName("ringi_open_button");
    buttons->addWidget(make);
    buttons->addSpacing(8);
    buttons->addWidget(open);
    buttons->addSpacing(12);
    buttons->addWidget(
        styled_label(tab, utf8("※ 案件詳細の「決裁資料」セクションから作成・更新できます"), theme::font(FONT_MUTED), CLR_MUTED));
    buttons->addStretch(1);
    column->addLayout(buttons);
    return tab;
}

// A card click switches to the list tab, so the filtered list it selects is visible.
void HomeRequesterFrame::before_card_click() { notebook_->setCurrentIndex(LIST_TAB); }

void HomeRequesterFrame::refresh() {
    // Without the legal flag: sensitive cases are left out, and a
    // requester-only user counts what he may see, as the list shows it.
    try {
        // Each card sums the statuses it stands for. For example, action is REQUESTER_WAITING plus
        // LEGAL_QUESTION.
        auto by_status = SummaryRepo::count_by_status(app_->cfg(), false);
        show_counts({{"action", by_status[Status::REQUESTER_WAITING] + by_status[Status::LEGAL_QUESTION]},
                     {"legal_work", by_status[Status::IN_REVIEW] + by_status[Status::LEGAL_MANAGER_REVIEW]},
                     {"decision", by_status[Status::READY_FOR_APPROVAL]},
                     {"completed", by_status[Status::COMPLETED]}});
    } catch (const std::exception& e) {
        log_requester.exception_at(LogLevel::Warning, e, "担当者ホームの件数取得に失敗しました");
        show_count_failure();
    }
    refresh_list("担当者一覧の更新に失敗しました");
    try {
        rebuild_ringi_tab();
    } catch (const std::exception& e) {
        log_requester.exception_at(LogLevel::Warning, e, "稟議タブの更新に失敗しました");
    }
}

void HomeRequesterFrame::rebuild_ringi_tab() {
    // Cleared first, so a failed case read leaves an empty table and a caption without a count,
    // not rows from the previous refresh.
    ringi_model_->set_ringi_rows({});
    CaseList cases;
    try {
        CaseListQuery q;
        q.statuses = {Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL};
        cases = list_cases(app_->cfg(), q);
    } catch (const std::exception& e) {
        log_requester.exception_at(LogLevel::Warning, e, "稟議タブ: 案件取得エラー");
        set_ringi_caption(0);
        return;
    }

    std::map<std::string, mirevo::DecisionMemo> memos;
    if (!cases.empty()) {
        // One read for every case; without the engine every case reads as
        // having no memo.
        if (auto read = mirevo::get_latest_decision_memos(cases.request_ids()))
            memos = std::move(*read);
        else
            log_requester.warning("稟議タブ: decision_memo DB 読み取りスキップ");
    }

    std::vector<RingiTableModel::Row> rows;
    for (const auto& c : cases) {
        auto it = memos.find(std::string(c.request_id));
        RingiState state = classify_ringi_state(it == memos.end() ? std::nullopt : std::make_optional(it->second));
        // Cases whose memo is final are dropped. Both the table and the caption count cover only
        // cases needing action.
        if (state.level == "ok") continue;
        rows.push_back({qs(c.request_id),
                        {utf8("●"), qs(c.request_id), qs(c.title), qs(app_->cfg().contract_type_label(std::string(c.contract_type))),
                         qs(c.requester_dept), qs(Status::label(std::string(c.status))), state.state_text, state.action_text,
                         c.updated_at ? qs(c.updated_at->date.iso()) : QString()},
                        ringi_tag_colour(state.tag)});
    }
    const int count = static_cast<int>(rows.size());
    ringi_model_->set_ringi_rows(std::move(rows));
    set_ringi_caption(count);
}

void HomeRequesterFrame::set_ringi_caption(int count) {
    // A zero count shows the caption without a number.
    notebook_->setTabText(RINGI_TAB, tab_caption(count > 0 ? utf8("稟議対応が必要 (%1)").arg(count) : utf8("稟議対応が必要")));
}

void HomeRequesterFrame::open_selected_ringi_case() {
    // Selected rows are proxy indexes. Their RequestIdRole data reaches RingiTableModel::data
    // through the proxy. Only the first selected row is opened.
    const QModelIndexList selected = ringi_view_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    app_->show_detail(selected.first().data(RequestIdRole).toString().toStdString(), "sales");
}

}  // namespace talvern::ui
