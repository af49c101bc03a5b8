/*
 * Builds two input forms for the case screen: legal's return of a case (optional revised file,
 * memo and revision expectation) and the requester's re-submission (revised file or explanation
 * only). On submit, each form packs its widget state into an input struct and passes run_write a
 * refusal check and an execute call from return_service. run_write shows any refusal, runs the
 * write under a saving overlay, reports failure or completion, and reopens the case screen. Toggle
 * handlers keep each form consistent: a chosen file disables "an explanation is enough", and an
 * explanation-only re-submission clears and disables the file.
 */
#include "ui/detail/return_forms.h"

#include "core/access/auth_service.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/foundation/strings.h"
#include "core/services/return_service.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/widgets/guarded_save.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {

const Logger log_forms("ui/detail_frame");

constexpr const char* GREY = "#9E9E9E";
constexpr const char* BLACK = "#000000";

QString u(const char* text) { return QString::fromUtf8(text); }

// Caption for grid column 0, right-aligned and vertically centred against its field.
QLabel* row_label(QWidget* parent, const QString& text) {
    auto* l = text_label(parent, text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Asks for one file; cancelling keeps the earlier choice.
bool choose_file(QWidget* parent, const char* title, QString& file, QLabel* label) {
    // Uses the form's top-level window as the dialog owner; an empty result means the user
    // cancelled.
    QString picked = dialogs::get_open_file_name(parent->window(), u(title));
    if (picked.isEmpty()) return false;
    file = picked;
    // `file` keeps the full path while the label shows only the file name, repainted from grey to
    // black.
    label->setText(QFileInfo(picked).fileName());
    paint_label(label, BLACK);
    return true;
}

// The refusal shown as it is; then the write under the overlay, its report,
// and the case shown again. Failures name the action. `work` returns the
// write's warning (stored despite an error at its commit), empty when none.
template <class Work>
void run_write(const SectionHost& form_host, QWidget* from, const std::optional<std::string>& refusal,
               const char* failure, const char* done, Work&& work) {
    // A copy: the form holding the original goes when an idle sign-out takes
    // the screen down inside one of the boxes below.
    const SectionHost host = form_host;
    // All dialogs below use the app's window when there is one, else the form's own top-level
    // window.
    QWidget* window = host.app ? static_cast<QWidget*>(host.app) : from->window();
    // A refusal is shown before any overlay appears, and nothing is written.
    if (refusal) {
        dialogs::show_error(window, qs(*refusal));
        return;
    }
    std::string warning;
    try {
        // The overlay lives inside the try block, so it is gone before the error box or the done
        // box appears, whether work() returns or throws.
        dialogs::SavingOverlay overlay(window);
        overlay.show();
        warning = work();
    } catch (const std::exception& e) {
        log_forms.exception(e, "%s", failure);
        report_write_failure(window, u(failure), e);
        return;
    }
    // Shows the warning from work() alongside the done message; an empty warning means there was
    // none.
    dialogs::show_done(window, u(done), warning);
    // Reopens the case only while a session exists, so an idle sign-out during a dialog does not
    // bring the screen back. It reads the local copy because the form may already be deleted.
    if (host.app && host.app->session()) host.app->show_detail(host.request_id, host.detail_role);
}

}  // namespace

// ---- legal return ----

ReturnForm::ReturnForm(QWidget* parent, SectionHost host, std::string status)
    : QWidget(parent), host_(std::move(host)), status_(std::move(status)) {
    setObjectName("ReturnForm");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(section_heading(this, u(S::DETAIL_LABEL_LEGAL_RETURN)));

    auto* grid = new QGridLayout;
    auto* file_caption = row_label(this, u(S::DETAIL_LABEL_RETURN_FILE));
    // A minimum width of 16 average characters keeps column 0 steady against the other captions.
    file_caption->setMinimumWidth(QFontMetrics(file_caption->font()).averageCharWidth() * 16);
    grid->addWidget(file_caption, 0, 0);
    auto* file_row = new QHBoxLayout;
    file_label_ = text_label(this, u(S::DETAIL_LABEL_RETURN_FILE_NONE), GREY);
    file_label_->setObjectName("ReturnFileLabel");
    auto* pick = new DetailButton(u(S::DETAIL_BTN_RETURN_PICK), this);
    pick->setObjectName("ReturnPick");
    connect(pick, &QPushButton::clicked, this, &ReturnForm::pick_file);
    file_row->addWidget(file_label_);
    file_row->addWidget(pick);
    file_row->addStretch();
    grid->addLayout(file_row, 0, 1);

    grid->addWidget(row_label(this, u(S::DETAIL_LABEL_RETURN_MEMO)), 1, 0);
    memo_ = new QLineEdit(this);
    memo_->setObjectName("ReturnMemo");
    // Room for about 44 average characters plus 12px of padding.
    memo_->setFixedWidth(QFontMetrics(memo_->font()).averageCharWidth() * 44 + 12);
    grid->addWidget(memo_, 1, 1, Qt::AlignLeft);

    grid->addWidget(row_label(this, u(S::DETAIL_LABEL_REVISION_EXPECTATION) + ":"), 2, 0, Qt::AlignRight | Qt::AlignTop);
    auto* radios = new QVBoxLayout;
    expectations_ = new QButtonGroup(this);
    // Each pair ties a member radio slot to its code. The loop creates the radio, names it
    // "ReturnExpectation_<code>" and stores the code in the "code" property that expectation()
    // reads back.
    const std::pair<QRadioButton**, const std::string*> choices[] = {
        {&must_revise_, &RevisionExpectation::MUST_REVISE},
        {&explanation_, &RevisionExpectation::EXPLANATION_OK},
        {&either_, &RevisionExpectation::EITHER_OK},
    };
    for (const auto& [slot, code] : choices) {
        *slot = new DetailRadio(qs(revision_expectation_label(*code)), this);
        (*slot)->setObjectName(qs("ReturnExpectation_" + *code));
        (*slot)->setProperty("code", qs(*code));
        // None is checked at first, so expectation() stays empty until the user picks one.
        expectations_->addButton(*slot);
        radios->addWidget(*slot);
    }
    grid->addLayout(radios, 2, 1);
    grid->setColumnStretch(2, 1);
    v->addLayout(grid);

    auto* submit = new DetailButton(u(S::DETAIL_BTN_RETURN_SUBMIT), this);
    submit->setObjectName("ReturnSubmit");
    connect(submit, &QPushButton::clicked, this, &ReturnForm::submit);
    v->addWidget(submit, 0, Qt::AlignLeft);
    // Runs once at setup: with no file yet, the explanation choice stays enabled.
    update_expectations();
}

std::string ReturnForm::expectation() const {
    auto* b = expectations_->checkedButton();
    // Returns an empty string when no expectation is checked.
    return b ? b->property("code").toString().toStdString() : std::string();
}

void ReturnForm::pick_file() {
    choose_file(this, "修正版ファイルを選択", file_, file_label_);
    // Runs even after a cancel; a kept earlier file leaves the same state.
    update_expectations();
}

// A changed contract is never "an explanation is enough".
void ReturnForm::update_expectations() {
    const bool has_file = !file_.isEmpty();
    // An exclusive group will not let its checked button be unchecked directly. Exclusivity is
    // lifted briefly so the choice can be cleared, leaving no expectation checked.
    if (has_file && explanation_->isChecked()) {
        expectations_->setExclusive(false);
        explanation_->setChecked(false);
        expectations_->setExclusive(true);
    }
    explanation_->setEnabled(!has_file);
}

void ReturnForm::submit() {
    // The memo is trimmed, and an empty file path means the return carries no file.
    LegalReturnInput in{host_.request_id, status_,           file_.toStdString(), memo_->text().trimmed().toStdString(),
                        expectation(),    host_.detail_role, host_.seen_history_id};
    // The refusal is computed from the same input before run_write is entered. The lambda captures
    // `in` by reference and runs synchronously inside run_write.
    run_write(host_, this, legal_return_refusal(host_.app->cfg(), in), "返却処理に失敗しました。",
              S::DETAIL_MSG_RETURN_OK, [&] { return execute_legal_return(host_.app->cfg(), in, get_current_user()).warning; });
}

// ---- re-submission ----

ResubmitForm::ResubmitForm(QWidget* parent, SectionHost host) : QWidget(parent), host_(std::move(host)) {
    setObjectName("ResubmitForm");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(section_heading(this, u(S::SALES_LABEL_RESUBMIT)));
    auto* grid = new QGridLayout;

    grid->addWidget(row_label(this, u(S::SALES_LABEL_RESUBMIT_TYPE) + ":"), 0, 0);
    auto* types = new QHBoxLayout;
    // Type and kind sit in separate groups, so each can be chosen independently.
    auto* type_group = new QButtonGroup(this);
    revised_ = new DetailRadio(u(S::SALES_RESUBMIT_TYPE_REVISED), this);
    revised_->setObjectName("ResubmitTypeRevised");
    explanation_ = new DetailRadio(u(S::SALES_RESUBMIT_TYPE_EXPLANATION), this);
    explanation_->setObjectName("ResubmitTypeExplanation");
    for (auto* r : {revised_, explanation_}) {
        type_group->addButton(r);
        types->addWidget(r);
    }
    types->addStretch();
    grid->addLayout(types, 0, 1);

    grid->addWidget(row_label(this, u("種別:")), 1, 0);
    auto* kinds = new QHBoxLayout;
    auto* kind_group = new QButtonGroup(this);
    kind_original_ = new QRadioButton(u(S::SALES_RESUBMIT_KIND_ORIGINAL), this);
    kind_original_->setObjectName("ResubmitKindOriginal");
    kind_counterparty_ = new QRadioButton(u(S::SALES_RESUBMIT_KIND_COUNTERPARTY), this);
    kind_counterparty_->setObjectName("ResubmitKindCounterparty");
    for (auto* r : {kind_original_, kind_counterparty_}) {
        kind_group->addButton(r);
        kinds->addWidget(r);
    }
    kinds->addStretch();
    grid->addLayout(kinds, 1, 1);

    grid->addWidget(row_label(this, u("ファイル:")), 2, 0);
    auto* file_row = new QHBoxLayout;
    file_label_ = text_label(this, u(S::SALES_RESUBMIT_LABEL_FILE_NONE), GREY);
    file_label_->setObjectName("ResubmitFileLabel");
    pick_ = new DetailButton(u(S::DETAIL_BTN_RETURN_PICK), this);
    pick_->setObjectName("ResubmitPick");
    connect(pick_, &QPushButton::clicked, this, &ResubmitForm::pick_file);
    file_row->addWidget(file_label_);
    file_row->addWidget(pick_);
    file_row->addStretch();
    grid->addLayout(file_row, 2, 1);

    comment_label_ = row_label(this, {});
    comment_label_->setObjectName("ResubmitCommentLabel");
    grid->addWidget(comment_label_, 3, 0, Qt::AlignRight | Qt::AlignTop);
    comment_ = new QPlainTextEdit(this);
    comment_->setObjectName("ResubmitComment");
    const QFontMetrics fm(comment_->font());
    // The comment box is fixed at about 60 characters by 3 lines.
    comment_->setFixedSize(fm.averageCharWidth() * 60 + 16, fm.lineSpacing() * 3 + 12);
    grid->addWidget(comment_, 3, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    v->addLayout(grid);

    urgent_ = new QCheckBox(u(S::SALES_RESUBMIT_LABEL_URGENT), this);
    urgent_->setObjectName("ResubmitUrgent");
    v->addWidget(urgent_);
    auto* submit = new DetailButton(u(S::SALES_BTN_RESUBMIT), this);
    submit->setObjectName("ResubmitSubmit");
    connect(submit, &QPushButton::clicked, this, &ResubmitForm::submit);
    v->addWidget(submit, 0, Qt::AlignLeft);
    hint_ = text_label(this, u(S::SALES_RESUBMIT_FILE_DISABLED_HINT), GREY);
    hint_->setObjectName("ResubmitHint");
    v->addWidget(hint_);

    // The defaults are set before the toggle is connected, so setup fires no handler; on_type()
    // then runs once explicitly.
    revised_->setChecked(true);
    kind_original_->setChecked(true);
    // Only revised_ is connected. In an exclusive pair, switching to either button toggles
    // revised_, so this one signal covers both.
    connect(revised_, &QRadioButton::toggled, this, &ResubmitForm::on_type);
    on_type();
}

std::string ResubmitForm::type() const {
    // Any state without explanation checked counts as a revised file.
    return explanation_->isChecked() ? ResubmissionType::EXPLANATION_ONLY : ResubmissionType::REVISED_FILE;
}

std::string ResubmitForm::kind() const { return kind_counterparty_->isChecked() ? FileKind::COUNTERPARTY : FileKind::ORIGINAL; }

void ResubmitForm::pick_file() { choose_file(this, "再提出ファイルを選択", file_, file_label_); }

// An explanation carries no file and needs a comment; a revised file may
// carry one. The kind stays as chosen either way.
void ResubmitForm::on_type() {
    const bool explanation = explanation_->isChecked();
    pick_->setEnabled(!explanation);
    hint_->setVisible(explanation);
    if (explanation) {
        // Clearing the file means switching back to a revised file requires picking again.
        file_.clear();
        file_label_->setText(u(S::SALES_RESUBMIT_LABEL_FILE_NONE));
        paint_label(file_label_, GREY);
    }
    // The comment caption changes with the type, since an explanation needs a comment and a
    // revised file may carry one.
    const char* hint = explanation ? S::SALES_LABEL_SALES_COMMENT_HINT_EXPLANATION : S::SALES_LABEL_SALES_COMMENT_HINT_REVISED;
    comment_label_->setText(u(S::SALES_LABEL_SALES_COMMENT) + " " + u(hint) + ":");
}

void ResubmitForm::submit() {
    // The comment is trimmed; for an explanation the file path here is always empty, because
    // on_type() cleared it.
    ResubmissionInput in{host_.request_id, type(), kind(), file_.toStdString(),
                         comment_->toPlainText().trimmed().toStdString(), urgent_->isChecked(), host_.seen_history_id};
    run_write(host_, this, resubmission_refusal(host_.app->cfg(), in), "再提出に失敗しました。",
              S::SALES_MSG_RESUBMIT_OK, [&] { return execute_resubmission(host_.app->cfg(), in, get_current_user()).warning; });
}

}  // namespace talvern::ui
