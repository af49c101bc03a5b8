/*
 * Builds the case screen's compact risk block from the engine's stored result for one request.
 * With no result it shows only a heading and a hint. With a result that cannot be parsed it hides
 * itself and reports has_content false. Otherwise it shows a coloured level-and-score band, a tag
 * line, a status line and a button. The improvement label and status line are filled by
 * refresh_improvement, which runs once at construction and again whenever the diagnosis card
 * opened through open_card reports a save.
 */
#include "ui/detail/risk_summary_section.h"

#include "core/foundation/log.h"
#include "core/review/mirevo_engine.h"
#include "core/services/audit_service.h"
#include "core/services/risk_summary.h"
#include "ui/detail/context_panel.h"
#include "ui/detail/cycle_widgets.h"
#include "ui/shell/theme.h"
#include "ui/widgets/mirevo_card.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {

const Logger log_risk("ui/detail_frame");

struct ActionStyle {
    const char* text;
    const char* color;
    const char* background;
};
// Maps the case's action status to the status line's text, text colour and background. Any status
// other than the two named ones, an empty one included, reads as not yet handled by sales.
ActionStyle action_style(const std::string& status) {
    if (status == "legal_confirmed") return {"✔ 法務確認済", "#166534", "#ECFDF5"};
    if (status == "sales_declared") return {"● 営業対応済（法務未確認）", "#92400E", "#FFFBEB"};
    return {"— 営業未対応", "#64748B", "#F1F5F9"};
}

}  // namespace

QString RiskSummarySection::level_label(const std::string& level) { return qs(level).toUpper(); }

RiskSummarySection::RiskSummarySection(QWidget* parent, std::string request_id, ContextPanel* panel)
    : QWidget(parent), request_id_(std::move(request_id)), panel_(panel) {
    setObjectName("RiskSummarySection");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    result_ = mirevo::get_risk_result(request_id_);  // guarded: a failure is logged and reads as no result
    if (!result_) {
        v->addWidget(section_heading(this, QString::fromUtf8("リスク概要")));
        auto* none = text_label(this,
                                QString::fromUtf8("リスク診断データがまだありません。\nZelvix でリスク評価を実施すると、"
                                                  "ここに診断結果が表示されます。"),
                                "#64748B", 0, false, 480);
        none->setObjectName("RiskSummaryNone");
        v->addWidget(none);
        // Returning here leaves improvement_ and status_line_ null and result_ empty, so
        // refresh_improvement and open_card do nothing for this section.
        return;
    }
    auto parsed = mirevo::parse_zelvix_result(*result_);
    if (!parsed) {
        log_risk.warning("[DETAIL] parse_zelvix_result failed request_id=%s", request_id_.c_str());
        // The widget still exists but stays hidden; has_content reports this to the caller.
        has_content_ = false;
        hide();
        return;
    }
    score_ = parsed->score;
    tag_keys_ = parsed->tag_keys();
    tag_points_ = parsed->tag_points();
    const ZelvixLevelStyle st = zelvix_level_style(parsed->level);

    v->addWidget(section_heading(this, QString::fromUtf8("リスク概要")));
    QFrame* b = framed_band(this, "RiskSummaryBand", st.bg, st.border, 1);
    auto* row = new QHBoxLayout(b);
    row->setContentsMargins(6, 4, 6, 4);
    // For level "yellow" and score 42 the band reads " YELLOW  42点 ". QString::number prints the
    // double, so a fractional score such as 42.5 keeps its decimals.
    auto* score = text_label(b, " " + level_label(parsed->level) + "  " + QString::number(parsed->score) +
                                    QString::fromUtf8("点 "),
                             st.fg, 11, true);
    score->setObjectName("RiskSummaryScore");
    row->addWidget(score);
    // Created empty; its text and visibility come only from refresh_improvement.
    improvement_ = text_label(b, {}, "#1565C0", 9);
    improvement_->setObjectName("RiskSummaryImprovement");
    row->addWidget(improvement_);
    row->addStretch();
    v->addWidget(b);

    std::string tags = risk_tag_line(parsed->active_tags);
    if (!tags.empty()) {
        auto* t = text_label(this, qs(tags), st.fg, 8, false, 400);
        t->setObjectName("RiskSummaryTags");
        v->addWidget(t);
    }
    status_line_ = text_label(this, {});
    status_line_->setObjectName("RiskSummaryStatus");
    status_line_->setFont(theme::font(9));
    v->addWidget(status_line_, 0, Qt::AlignLeft);

    auto* open = new DetailButton(QString::fromUtf8(" 診断カードを開く "), this);
    open->setObjectName("RiskSummaryOpenCard");
    open->setCursor(Qt::PointingHandCursor);
    open->setFont(theme::font(10, true));
    open->setStyleSheet("QPushButton { color: white; background: #1B5E20; border: none; padding: 4px 10px; }"
                        "QPushButton:pressed { background: #145217; }");
    connect(open, &QPushButton::clicked, this, &RiskSummarySection::open_card);
    v->addWidget(open, 0, Qt::AlignLeft);
    refresh_improvement();
}

void RiskSummarySection::refresh_improvement() {
    if (!improvement_) return;
    std::string label;
    try {
        // A failure here is logged at debug level and leaves label empty, which hides the
        // improvement label rather than ending the refresh.
        label = improvement_label(request_id_, score_, tag_keys_, tag_points_);
    } catch (const std::exception& e) {
        log_risk.debug("改善ラベルの算出に失敗: %s", e.what());
    }
    improvement_->setText(qs(label));
    improvement_->setVisible(!label.empty());
    // The status line is computed in its own try block, so a failing improvement label does not
    // keep it from updating.
    if (!status_line_) return;
    try {
        ActionStyle st = action_style(get_action_status_for_case(request_id_));
        status_line_->setText(QString::fromUtf8("  対応状況: ") + QString::fromUtf8(st.text) + "  ");
        paint_label(status_line_, st.color, st.background);
        status_line_->show();
    } catch (const std::exception& e) {
        log_risk.debug("対応状況の算出に失敗: %s", e.what());
        status_line_->hide();
    }
}

void RiskSummarySection::open_card() {
    if (!panel_ || !result_) return;
    // The card's callback may run after this section has been deleted; the QPointer then reads as
    // null and the call does nothing.
    QPointer<RiskSummarySection> self(this);
    panel_->show_diagnostic(*result_, [self](const std::string&) {
        if (self) self->refresh_improvement();
    });
}

}  // namespace talvern::ui
