/*
 * Builds the status change section of the review view from a CaseView. It shows a row of one-click
 * buttons for the role's primary moves, then a general row with a combo of allowed target
 * statuses, a comment field and a change button. Every button hands off to the DetailFrame; for
 * the general button, the frame reads chosen_target and comment back from this section.
 */
#include "ui/detail/status_change_section.h"

#include "core/foundation/strings.h"
#include "core/services/status_change.h"
#include "ui/detail/detail_frame.h"
#include "ui/widgets/themed_widgets.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace talvern::ui {

void StatusChangeSection::load(const CaseView& view) {
    add_heading(QString::fromUtf8(S::DETAIL_LABEL_STATUS_CHANGE));
    const auto moves = primary_moves(view.detail_role, view.status(), view.flow_type());
    if (!moves.empty()) {
        auto* row_host = new QWidget(this);
        row_host->setObjectName("status_primary_buttons");
        auto* row = new QHBoxLayout(row_host);
        row->setContentsMargins(0, 0, 0, 0);
        for (const auto& move : moves) {
            const std::string target = move.target;
            auto* b = make_primary_button(row_host, QString::fromStdString(move.text), [this, target] {
                // An empty target marks the move that sends the case back to sales, which takes
                // its own path instead of a status change.
                if (target.empty()) frame_.return_to_sales();
                else frame_.change_status(target, {});
            });
            b->setObjectName(QString::fromStdString(move.object_name));
            row->addWidget(b);
        }
        row->addStretch(1);
        column()->addWidget(row_host);
    }

    auto* general = new QWidget(this);
    general->setObjectName("status_general_row");
    auto* row = new QHBoxLayout(general);
    row->setContentsMargins(0, 0, 0, 0);
    combo_ = new QComboBox(general);
    combo_->setObjectName("status_combo");
    combo_->setEditable(false);
    for (const auto& code : status_change_choices(view.detail_role, view.status(), view.flow_type()))
        combo_->addItem(QString::fromStdString(Status::label(code)), QString::fromStdString(code));
    // No status is preselected, so chosen_target stays empty until the user picks one; pressing
    // the change button without a pick gets an error from the frame rather than an unintended
    // move.
    combo_->setCurrentIndex(-1);
    // As wide as its longest choice, at most about 25 characters; both fields
    // give way in a narrow workspace, the choices down to 12 characters,
    // rather than push the screen wider than its pane. (The combo's own size
    // policy for this would make it build its pop-up list now, which waits
    // until the list is first opened.)
    const QFontMetrics fm(combo_->font());
    QStyleOptionComboBox option;
    option.initFrom(combo_);
    const QSize twelve(12 * fm.horizontalAdvance(QLatin1Char('X')), fm.height());
    // The style adds the frame and drop-down arrow to a 12-character content box; if 'X' is 8 px
    // wide, that box is 96 px before those extras.
    combo_->setMinimumWidth(combo_->style()->sizeFromContents(QStyle::CT_ComboBox, &option, twelve, combo_).width());
    // The cap is 25 digit widths plus 40 px; with a 7 px digit that comes to 215 px.
    combo_->setMaximumWidth(fm.horizontalAdvance('0') * 25 + 40);
    row->addWidget(combo_);
    row->addWidget(text_label(general, QString::fromUtf8(S::DETAIL_LABEL_COMMENT)));
    comment_ = new QLineEdit(general);
    comment_->setObjectName("status_comment");
    comment_->setMinimumWidth(fm.horizontalAdvance('0') * 10);
    row->addWidget(comment_, 1);
    row->addWidget(detail_widgets::button(general, QString::fromUtf8(S::DETAIL_BTN_CHANGE_STATUS), "btn_change_status",
                                          [this] { frame_.change_status(); }));
    column()->addWidget(general);
}

std::optional<std::string> StatusChangeSection::chosen_target() const {
    if (!combo_ || combo_->currentIndex() < 0) return std::nullopt;
    // Returns the status code stored as the item's data, not the displayed label.
    return combo_->currentData().toString().toStdString();
}

std::string StatusChangeSection::comment() const {
    // Trimmed, so a comment of only spaces counts as empty.
    return comment_ ? comment_->text().trimmed().toStdString() : std::string();
}

}  // namespace talvern::ui
