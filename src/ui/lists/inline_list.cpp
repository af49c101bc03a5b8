#include "ui/lists/inline_list.h"

#include "core/access/auth_service.h"
#include "core/cases/repository.h"
#include "core/foundation/log.h"
#include "ui/widgets/csv_export.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/widgets/text_table.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace talvern::ui {

namespace {
const Logger log_list("ui.inline_list");

// Each badge map on its own: a failure only takes its badges away.
template <class F>
std::unordered_map<std::string, std::string> badge_map(const char* what, F&& read) {
    try {
        return read();
    } catch (const std::exception& e) {
        log_list.warning("%s の取得に失敗しました: %s", what, e.what());
        return {};
    }
}
}  // namespace

QTreeView* make_table_view(QWidget* parent, QAbstractItemModel* model, const std::vector<int>& widths, bool themed,
                           bool striped) {
    auto* view = new QTreeView(parent);
    if (themed) theme::style_inline_list(view);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(striped);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setModel(model);
    QHeaderView* header = view->header();
    header->setMinimumSectionSize(30);
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    for (size_t i = 0; i < widths.size(); ++i) view->setColumnWidth(static_cast<int>(i), widths[i]);
    // The model's order (for the case lists: most recently changed first)
    // until a heading is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    return view;
}

InlineRequestList::Look InlineRequestList::home_look() {
    return {{{CaseColumn::Lamp, 30},
             {CaseColumn::New, 40},
             {CaseColumn::Flag, 150},
             {CaseColumn::RequestId, 140},
             {CaseColumn::Title, 240},
             {CaseColumn::Type, 100},
             {CaseColumn::Counterparty, 140},
             {CaseColumn::Status, 130},
             {CaseColumn::Eta, 130},
             {CaseColumn::Requester, 80},
             {CaseColumn::Created, 90}},
            true,
            true};
}

InlineRequestList::InlineRequestList(QWidget* parent, App* app) : InlineRequestList(parent, app, home_look()) {}

InlineRequestList::InlineRequestList(QWidget* parent, App* app, Look look) : QWidget(parent), app_(app) {
    setObjectName("InlineRequestList");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);

    model_ = new CaseTableModel(app->cfg_ptr(), look.columns, this);
    proxy_ = new CaseSortProxy(model_, this);
    std::vector<int> widths;
    for (const auto& c : look.columns) widths.push_back(c.width);
    view_ = make_table_view(this, proxy_, widths, look.themed, look.striped);
    view_->setObjectName("case_table");
    // Columns of fixed texts widen where the table's font needs it: a cut
    // "NEW" or badge no longer says what it marks. The badge column is fitted
    // at each refresh to the badges its cases can show.
    for (size_t i = 0; i < look.columns.size(); ++i) {
        int width = look.columns[i].width;
        if (look.columns[i].column == CaseColumn::Flag) {
            flag_column_ = static_cast<int>(i);
            flag_base_width_ = width;
        } else {
            for (const QString& text : case_column_fixed_texts(look.columns[i].column, app->cfg().sla_days_after_unblock))
                width = std::max(width, column_width(view_->font(), look.columns[i].width, text));
        }
        view_->setColumnWidth(static_cast<int>(i), width);
    }
    flag_width_ = flag_column_ >= 0 ? view_->columnWidth(flag_column_) : 0;
    box->addWidget(view_);

    connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) open_selected();
    });
}

void InlineRequestList::refresh(const std::string& filter_code) {
    filter_ = filter_code;
    const std::string searched = search_;
    const bool is_legal = app_->is_legal();
    // The row ids of every matching case, in the list's order, and the top
    // rows the view paints first; the other rows are read as the view reaches
    // them. Reading the top here too means a failing database keeps the rows
    // shown now.
    std::vector<std::int64_t> ids;
    CaseList top;
    try {
        CaseListQuery query = query_for_filter(filter_code, is_legal, get_current_user());
        query.search = searched;
        ids = list_case_ids(app_->cfg(), query);
        const auto top_rows = static_cast<std::ptrdiff_t>(std::min<std::size_t>(ids.size(), CaseTableModel::PAGE_ROWS));
        top = list_cases_by_id(app_->cfg(), is_legal, std::vector<std::int64_t>(ids.begin(), ids.begin() + top_rows));
    } catch (const std::exception& e) {
        log_list.exception_at(LogLevel::Warning, e, "案件一覧の取得に失敗しました (filter=%s)", filter_code.c_str());
        return;
    }
    BadgeMaps badges;
    badges.expectations = badge_map("latest_expectation_map",
                                    [&] { return ReturnNoteRepo::latest_expectation_map(app_->cfg()); });
    badges.resubmissions = badge_map("latest_resubmission_map",
                                     [&] { return StatusRepo::latest_resubmission_map(app_->cfg()); });
    fit_flag_column(badges, is_legal);
    ConfigPtr cfg = app_->cfg_ptr();
    model_->set_row_ids(
        std::move(ids), [cfg, is_legal](const std::vector<std::int64_t>& wanted) { return list_cases_by_id(*cfg, is_legal, wanted); },
        std::move(top), std::move(badges), is_legal, clock::today());
    shown_filter_ = filter_code;
    shown_search_ = searched;
    emit refreshed();
}

void InlineRequestList::fit_flag_column(const BadgeMaps& badges, bool legal_view) {
    if (flag_column_ < 0) return;
    // Only the badges of this view whose mapping holds a value can appear, so
    // a list without any keeps the column at its usual width instead of
    // leaving room for the widest badge of every view. The mappings cover
    // every case, so the width does not change as further rows are read.
    int width = flag_base_width_;
    const auto& values = legal_view ? badges.resubmissions : badges.expectations;
    for (const auto& [request_id, value] : values) {
        (void)request_id;
        const QString text = legal_view ? case_badge_text(true, Status::IN_REVIEW, value, "")
                                        : case_badge_text(false, Status::REQUESTER_WAITING, "", value);
        width = std::max(width, column_width(view_->font(), flag_base_width_, text));
    }
    // A width the user dragged is theirs to keep.
    if (view_->columnWidth(flag_column_) == flag_width_) view_->setColumnWidth(flag_column_, width);
    flag_width_ = width;
}

int InlineRequestList::get_count() const { return proxy_->rowCount(); }

void InlineRequestList::export_csv() {
    // The file holds every row of the list, not only those shown so far.
    // A case deleted or hidden since the refresh shows as an empty row; it is
    // no case of the list and is left out of the file and its count.
    export_shown_cases(
        this, *app_, *proxy_, shown_filter_, shown_search_, [this] { model_->read_all_rows(); },
        [](const QAbstractItemModel& shown, int row) {
            return !shown.index(row, 0).data(CaseTableModel::RequestIdRole).toString().isEmpty();
        });
}

std::string InlineRequestList::detail_role(const App& app) {
    const auto& role = app.current_role();
    if (role && *role == "approver") return "approver";
    if (role && *role == "legal_manager") return "legal_manager";
    return app.is_legal() ? "legal" : "sales";
}

void InlineRequestList::open_selected() {
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const std::string request_id = selected.first().data(CaseTableModel::RequestIdRole).toString().toStdString();
    // A row whose case could not be read has nothing to open.
    if (request_id.empty()) return;
    const std::string role = detail_role(*app_);
    log_list.info("[OPEN_DETAIL] request_id=%s role=%s is_legal=%s", request_id.c_str(), role.c_str(),
                  app_->is_legal() ? "True" : "False");
    app_->show_detail(request_id, role);
}

}  // namespace talvern::ui
