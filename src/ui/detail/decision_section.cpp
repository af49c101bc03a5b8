/*
 * Builds the approver's decision form (three exclusive choices, a reason field, a condition field
 * and a decide button) and the stale-memo warning band. decide checks the approver role and a
 * non-empty reason, turns the choice into a Decision with make_decision, and hands its target
 * status and comment to the screen's status change. The decision is recorded only through the
 * on_stored callback that the status change calls once stored. make_stale_memo_warning reads the
 * latest memo and builds a red band only when it is stale.
 */
#include "ui/detail/decision_section.h"

#include "core/access/auth_service.h"
#include "core/foundation/log.h"
#include "core/foundation/strings.h"
#include "core/review/mirevo_engine.h"
#include "ui/detail/cycle_widgets.h"
#include "ui/shell/dialogs.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {
const Logger log_decision("ui/detail_frame");

// Sized to fit chars average characters of the field's font plus 12 px. For example, 40 characters
// at 7 px gives 292 px.
QLineEdit* field(QWidget* parent, const char* name, int chars) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setFixedWidth(QFontMetrics(f->font()).averageCharWidth() * chars + 12);
    return f;
}
}  // namespace

DecisionSection::DecisionSection(QWidget* parent, const AppConfig& cfg, std::string request_id, std::string detail_role,
                                 StatusChange change_status)
    : QWidget(parent), cfg_(cfg), request_id_(std::move(request_id)), detail_role_(std::move(detail_role)),
      change_status_(std::move(change_status)) {
    setObjectName("DecisionSection");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(section_heading(this, QString::fromUtf8(S::DETAIL_LABEL_DECISION)));

    // The QButtonGroup makes the three radios exclusive. Every toggle, on or off, runs on_choice.
    auto* group = new QButtonGroup(this);
    approve_ = new DetailRadio(QString::fromUtf8(S::DETAIL_RADIO_APPROVE), this);
    approve_->setObjectName("DecisionApprove");
    reject_ = new DetailRadio(QString::fromUtf8(S::DETAIL_RADIO_REJECT), this);
    reject_->setObjectName("DecisionReject");
    conditional_ = new DetailRadio(QString::fromUtf8(S::DETAIL_RADIO_CONDITIONAL), this);
    conditional_->setObjectName("DecisionConditional");
    auto* radios = new QHBoxLayout;
    for (auto* r : {approve_, reject_, conditional_}) {
        group->addButton(r);
        radios->addWidget(r);
        connect(r, &QRadioButton::toggled, this, &DecisionSection::on_choice);
    }
    radios->addStretch();
    v->addLayout(radios);

    auto* grid = new QGridLayout;
    grid->addWidget(text_label(this, QString::fromUtf8(S::DETAIL_LABEL_DECISION_REASON)), 0, 0, Qt::AlignRight);
    reason_ = field(this, "DecisionReason", 40);
    grid->addWidget(reason_, 0, 1, Qt::AlignLeft);
    condition_label_ = text_label(this, QString::fromUtf8(S::DETAIL_LABEL_DECISION_CONDITION));
    condition_ = field(this, "DecisionCondition", 40);
    grid->addWidget(condition_label_, 1, 0, Qt::AlignRight);
    grid->addWidget(condition_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    v->addLayout(grid);

    auto* decide = new DetailButton(QString::fromUtf8(S::DETAIL_BTN_DECIDE), this);
    decide->setObjectName("DecisionSubmit");
    connect(decide, &QPushButton::clicked, this, &DecisionSection::decide);
    v->addWidget(decide, 0, Qt::AlignLeft);

    // Approve starts checked, and on_choice brings the condition row in line with it.
    approve_->setChecked(true);
    on_choice();
}

// Approve is the fallback, so a state with no radio checked also reads as Approve.
DecisionChoice DecisionSection::choice() const {
    if (reject_->isChecked()) return DecisionChoice::Reject;
    if (conditional_->isChecked()) return DecisionChoice::Conditional;
    return DecisionChoice::Approve;
}

// The condition field shows only for a conditional approval; hidden, it keeps its text.
void DecisionSection::on_choice() {
    const bool conditional = conditional_->isChecked();
    condition_label_->setVisible(conditional);
    condition_->setVisible(conditional);
}

// Checks run in this order: role, then reason, then the status change. Each failure shows an error
// box and changes nothing.
void DecisionSection::decide() {
    try {
        require_role(RoleCode::APPROVER, &cfg_, "decision_submit");
    } catch (const PermissionDenied& e) {
        dialogs::show_error(window(), QString::fromUtf8(e.what()));
        return;
    }
    const QString reason = reason_->text().trimmed();
    if (reason.isEmpty()) {
        dialogs::show_error(window(), QString::fromUtf8(S::DETAIL_ERR_DECISION_REASON_EMPTY));
        return;
    }
    const DecisionChoice c = choice();
    // Condition text is sent only for a conditional approval. Otherwise an empty string is sent,
    // even when the hidden field still holds text.
    const Decision d = make_decision(c, reason.toStdString(),
                                     c == DecisionChoice::Conditional ? condition_->text().toStdString() : std::string());
    // The status change may rebuild or leave the screen: what follows it uses
    // copies only.
    const AppConfig& cfg = cfg_;
    const std::string request_id = request_id_, role = detail_role_;
    auto change = change_status_;
    // Declined, refused or failed: the decision did not happen and leaves no
    // record (another approver's decision of the same words is not this one).
    // Stored, it is recorded at once, in the name of the approver who made it.
    if (!change) return;
    // The on_stored lambda captures the AppConfig by reference and everything else by value, so it
    // never touches this section.
    change(d.target_status, d.history_comment,
           [&cfg, request_id, d, role](const std::string& actor, std::optional<std::int64_t> actor_user_id) {
               record_decision(cfg, request_id, d, actor, actor_user_id, role);
           });
}

// Returns nullptr, so the section hides, when the engine is unavailable, when the read throws
// (which is logged), when there is no memo, or when the memo is not stale.
QWidget* make_stale_memo_warning(QWidget* parent, const std::string& request_id) {
    std::optional<mirevo::DecisionMemo> memo;
    try {
        if (!mirevo::available()) return nullptr;
        memo = mirevo::audit_reads::latest_memo(request_id);
    } catch (const std::exception& e) {
        log_decision.warning("決裁資料stale判定失敗（承認者表示）: %s", e.what());
        return nullptr;
    }
    if (!memo || !memo->is_stale) return nullptr;
    QFrame* b = framed_band(parent, "StaleMemoWarning", "#FFEBEE");
    auto* v = new QVBoxLayout(b);
    // An empty stale_reason is replaced by a generic reason text, and the label below wraps at 500
    // px.
    const std::string reason = memo->stale_reason.empty() ? "情報が更新されています" : memo->stale_reason;
    auto* l = text_label(b,
                         QString::fromUtf8("⚠ 決裁資料が最新ではありません: ") + qs(reason) +
                             QString::fromUtf8("\n営業担当者に決裁資料の再作成・再確定を依頼してください。"),
                         "#B71C1C", 10, true, 500);
    l->setObjectName("StaleMemoWarningText");
    v->addWidget(l);
    return b;
}

}  // namespace talvern::ui
