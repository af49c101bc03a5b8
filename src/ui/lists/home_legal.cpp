/*
 * Builds the legal landing screen: seven cards in two rows, with no card selected by default and
 * the whole list shown. The heading depends on whether the current role is legal_manager. refresh
 * counts with the legal flag set, so sensitive cases are included. The open-unread count comes
 * from a separate query, and the list refresh runs even when the count read fails.
 */
#include "ui/lists/home_legal.h"

#include "core/cases/case_list_query.h"
#include "core/foundation/log.h"
#include "ui/shell/app.h"

namespace talvern::ui {

namespace {
const Logger log_legal("ui.home_legal");

const std::vector<std::vector<CardDef>>& legal_cards() {
    static const std::vector<std::vector<CardDef>> rows = {
        {
            {"received", "新着未着手", "#FEE2E2", "#DC2626", Status::RECEIVED, "新着未着手案件"},
            {"in_review", "レビュー中", "#DBEAFE", "#1D4ED8", Status::IN_REVIEW, "レビュー中案件"},
            {"rqst_wait", "営業対応待ち", "#D1FAE5", "#047857", Status::REQUESTER_WAITING, "営業対応待ち案件"},
            {"lmr", "責任者承認待ち", "#E9D5F5", "#9C27B0", Status::LEGAL_MANAGER_REVIEW, "責任者承認待ち案件"},
        },
        {
            {"lq", "法務質問中", "#FEF3C7", "#B45309", Status::LEGAL_QUESTION, "法務質問中案件"},
            {"overdue", "期限超過", "#FCA5A5", "#991B1B", ListFilter::OVERDUE, "期限超過案件"},
            {"unread", "新着ファイル", "#EDE9FE", "#6D28D9", ListFilter::UNREAD, "新着ファイルあり"},
        },
    };
    return rows;
}
}  // namespace

HomeLegalFrame::HomeLegalFrame(App* app, QWidget* parent)
    : CardHomeFrame(app, {std::nullopt, ListFilter::ALL, QString::fromUtf8("全案件")}, parent) {
    // An unset role counts as not a manager.
    const bool manager = app->current_role() && *app->current_role() == "legal_manager";
    build_card_page(QString::fromUtf8(manager ? "法務責任者ホーム" : "法務担当者ホーム"), legal_cards(),
                    QString::fromUtf8("フィルタ解除"), 0, true);
    apply_default();
}

void HomeLegalFrame::refresh() {
    // Every count includes sensitive cases, as the legal list shows them.
    try {
        const AppConfig& cfg = app_->cfg();
        // Passing true includes sensitive cases in the counts, matching what the legal list shows.
        auto by_status = SummaryRepo::count_by_status(cfg, true);
        show_counts({{"received", by_status[Status::RECEIVED]},
                     {"in_review", by_status[Status::IN_REVIEW]},
                     {"rqst_wait", by_status[Status::REQUESTER_WAITING]},
                     {"lmr", by_status[Status::LEGAL_MANAGER_REVIEW]},
                     {"lq", by_status[Status::LEGAL_QUESTION]},
                     {"overdue", SummaryRepo::count_overdue(cfg, true)},
                     {"unread", SummaryRepo::count_unread_uploads(cfg)}});
    } catch (const std::exception& e) {
        log_legal.exception_at(LogLevel::Warning, e, "法務ホームの件数取得に失敗しました");
        show_count_failure();
    }
    refresh_list("法務一覧の更新に失敗しました");
}

}  // namespace talvern::ui
