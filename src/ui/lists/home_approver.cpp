/*
 * Builds the approver landing screen: four count cards in one row over the shared case list, with
 * the approval-waiting card selected by default. refresh reads the counts with the window's legal
 * flag and zeroes the approver-stage counts when no approval step is active. A failed count read
 * is logged and shown as a count failure, and the list is refreshed afterwards either way.
 */
#include "ui/lists/home_approver.h"

#include "core/cases/case_list_query.h"
#include "core/foundation/log.h"
#include "core/services/role_routing.h"
#include "ui/shell/app.h"

namespace talvern::ui {

namespace {
const Logger log_approver("ui.home_approver");

// Built once as a static. The first field of each card is the key that refresh sends its counts
// under.
const std::vector<std::vector<CardDef>>& approver_cards() {
    static const std::vector<std::vector<CardDef>> rows = {{
        {"rfa", "承認待ち", "#FFE0CC", "#E65100", Status::READY_FOR_APPROVAL, "承認待ち案件"},
        {"returned", "差戻し後進行中", "#FEF3C7", "#92400E", ListFilter::APPROVER_RETURNED, "差戻し後進行中案件"},
        {"overdue", "期限超過", "#FCA5A5", "#991B1B", ListFilter::OVERDUE, "期限超過案件"},
        {"completed", "完了済み", "#F3F4F6", "#6B7280", Status::COMPLETED, "完了済み案件"},
    }};
    return rows;
}
}  // namespace

HomeApproverFrame::HomeApproverFrame(App* app, QWidget* parent)
    : CardHomeFrame(app, {std::string("rfa"), Status::READY_FOR_APPROVAL, QString::fromUtf8("承認待ち案件")}, parent) {
    build_card_page(QString::fromUtf8("決裁者ホーム"), approver_cards(), QString::fromUtf8("承認待ちに戻す"), 8);
    apply_default();
}

void HomeApproverFrame::refresh() {
    try {
        const AppConfig& cfg = app_->cfg();
        const bool approval_step = is_approval_step_active(get_settings_safe(cfg));
        // With the window's legal flag: an approver's counts leave sensitive cases out.
        auto by_status = SummaryRepo::count_by_status(cfg, app_->is_legal());
        const std::int64_t overdue = SummaryRepo::count_overdue(cfg, app_->is_legal());
        const std::int64_t returned = SummaryRepo::count_approver_returned(cfg, app_->is_legal());
        // Without an approver step nothing waits for an approver; the list
        // itself still shows what the filters find.
        show_counts({{"rfa", approval_step ? by_status[Status::READY_FOR_APPROVAL] : 0},
                     {"returned", approval_step ? returned : 0},
                     {"overdue", approval_step ? overdue : 0},
                     {"completed", by_status[Status::COMPLETED]}});
    } catch (const std::exception& e) {
        log_approver.exception_at(LogLevel::Warning, e, "決裁者ホームの件数取得に失敗しました");
        show_count_failure();
    }
    refresh_list("承認者一覧の更新に失敗しました");
}

}  // namespace talvern::ui
