/*
 * Shows the case's decision memo and, for its requester, the controls that write the memo's
 * background and create the memo. mode_for picks one of three modes from the detail role and the
 * session. The constructor builds the heading, an info area, an optional background editor, a
 * message line, a preview area and, in the editable mode, four action buttons, and then calls
 * refresh_memo. refresh_memo rebuilds the info and preview areas from the engine's latest memo and
 * keeps that memo's id in shown_memo_id_. Finalize and export compare against that id so that they
 * act only on the memo the user saw.
 */
#include "ui/detail/memo_section.h"

#include "core/access/auth.h"
#include "core/access/auth_service.h"
#include "core/cases/repository.h"
#include "core/foundation/log.h"
#include "core/foundation/paths.h"
#include "core/review/mirevo_engine.h"
#include "core/services/decision_service.h"
#include "ui/detail/context_panel.h"
#include "ui/detail/cycle_widgets.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/theme.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace talvern::ui {

namespace {

const Logger log_memo("ui/detail_frame");

constexpr const char* OK_COLOR = "#166534";
constexpr const char* FAIL_COLOR = "#991b1b";

// Buttons of the screen whose text is measured once per program. Unlike detail_widgets::button,
// this leaves auto-default as it is, and the caller connects the slot.
QPushButton* action_button(QWidget* parent, const char* name, const char* text) {
    auto* b = new DetailButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// The sales role gives Editable only when nobody is signed in or the session has the requester
// role, and ReadOnly otherwise. The approver role gives Approver, and any other role gives
// ReadOnly.
MemoSection::Mode MemoSection::mode_for(const std::string& detail_role) {
    if (detail_role == "sales") {
        // Nobody signed in happens only in the capture mode, which shows the
        // screen as its requester sees it (and saves nothing).
        const auto& session = get_current_session();
        return !session || session->has_role(RoleCode::REQUESTER) ? Mode::Editable : Mode::ReadOnly;
    }
    if (detail_role == "approver") return Mode::Approver;
    return Mode::ReadOnly;
}

MemoSection::MemoSection(QWidget* parent, const AppConfig& cfg, const Request& request, std::string detail_role,
                         ContextPanel* panel)
    : QWidget(parent), cfg_(cfg), request_(request), detail_role_(std::move(detail_role)), mode_(mode_for(detail_role_)),
      panel_(panel) {
    setObjectName("MemoSection");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    const char* title = mode_ == Mode::Editable ? "稟議書" : mode_ == Mode::Approver ? "稟議書（承認判断資料）" : "稟議書（参照用）";
    auto* heading = section_heading(this, QString::fromUtf8(title));
    heading->setObjectName("MemoSectionTitle");
    v->addWidget(heading);

    info_ = new QWidget(this);
    info_layout_ = new QVBoxLayout(info_);
    info_layout_->setContentsMargins(0, 0, 0, 0);
    info_layout_->setSpacing(3);
    v->addWidget(info_);

    if (mode_ == Mode::Editable) {
        auto* box = new QGroupBox(QString::fromUtf8("背景・目的（稟議書に反映されます）"), this);
        box->setObjectName("MemoBackgroundBox");
        auto* bv = new QVBoxLayout(box);
        bv->addWidget(text_label(box, QString::fromUtf8("なぜこの契約が必要か / 何の案件・取引のためか / 今回承認を取りたい内容は何か"),
                                 "#757575", 8));
        background_ = new QPlainTextEdit(box);
        background_->setObjectName("MemoBackground");
        background_->setFont(theme::font(9));
        background_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        background_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        background_->setStyleSheet("QPlainTextEdit { border: 1px solid #CBD5E1; }");
        const QFontMetrics fm(background_->font());
        // Three lines tall plus 12 pixels, and at most 50 average characters plus 16 pixels wide.
        background_->setFixedHeight(fm.lineSpacing() * 3 + 12);
        background_->setMaximumWidth(fm.averageCharWidth() * 50 + 16);
        background_->setPlainText(qs(request_.ringi_background));
        // The trimmed starting text is the baseline that save_background compares against, so a
        // box left unchanged writes nothing.
        saved_background_ = background_->toPlainText().trimmed().toStdString();
        // The filter saves the text each time the box loses focus.
        background_->installEventFilter(this);
        bv->addWidget(background_);
        v->addWidget(box);
        if (panel_) {
            // Through the QPointer, the panel gets an empty string once the box is destroyed
            // rather than reading a dangling pointer.
            QPointer<QPlainTextEdit> box_text(background_);
            panel_->set_background_source([box_text] { return box_text ? box_text->toPlainText() : QString(); });
        }
    }

    message_ = text_label(this, {}, nullptr, 9);
    message_->setObjectName("MemoMessage");
    v->addWidget(message_);

    preview_ = new QWidget(this);
    preview_layout_ = new QVBoxLayout(preview_);
    preview_layout_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(preview_);

    if (mode_ == Mode::Editable) {
        auto* row1 = new QHBoxLayout;
        create_ = action_button(this, "MemoCreate", "稟議書作成");
        recreate_ = action_button(this, "MemoRecreate", "稟議書再作成");
        row1->addWidget(create_);
        row1->addWidget(recreate_);
        row1->addStretch();
        v->addLayout(row1);
        auto* row2 = new QHBoxLayout;
        finalize_ = action_button(this, "MemoFinalize", "確定版にする");
        export_ = action_button(this, "MemoExport", "稟議書出力");
        auto* sep = new QFrame(this);
        sep->setFrameShape(QFrame::VLine);
        sep->setFrameShadow(QFrame::Sunken);
        row2->addWidget(finalize_);
        row2->addWidget(sep);
        row2->addWidget(export_);
        row2->addStretch();
        v->addLayout(row2);
        connect(create_, &QPushButton::clicked, this, &MemoSection::create_memo);
        connect(recreate_, &QPushButton::clicked, this, &MemoSection::recreate_memo);
        connect(finalize_, &QPushButton::clicked, this, &MemoSection::finalize_memo);
        connect(export_, &QPushButton::clicked, this, &MemoSection::export_memo);
    }
    // Runs last because refresh_memo enables finalize_ and export_, which exist only after the
    // editable buttons are built.
    refresh_memo();
}

QString MemoSection::background_text() const { return background_ ? background_->toPlainText() : QString(); }
QString MemoSection::message() const { return message_->text(); }

void MemoSection::refresh_memo() {
    // Both areas are emptied first, so each call rebuilds them wholly from the current memo.
    clear_layout(info_layout_);
    clear_layout(preview_layout_);
    auto memo = mirevo::get_latest_decision_memo(request_.request_id);  // guarded: none without the engine
    // This is 0 when there is no memo. Finalize and export compare the memo they fetch against
    // this id.
    shown_memo_id_ = memo ? memo->id : 0;
    if (!memo) {
        auto* none = text_label(info_, QString::fromUtf8("未作成"), "#94A3B8");
        none->setObjectName("MemoStatusBadge");
        info_layout_->addWidget(none);
    } else {
        auto* row = new QHBoxLayout;
        MemoStatusStyle st = memo_status_style(memo->status, "#333");
        auto* badge = text_label(info_, " " + st.label + " ", nullptr, 9, true);
        badge->setObjectName("MemoStatusBadge");
        paint_label(badge, st.color, st.background);
        row->addWidget(badge);
        auto* version = text_label(info_, QString::fromUtf8("版: ") + QString::number(memo->version_no), "#757575", 9);
        version->setObjectName("MemoVersion");
        row->addWidget(version);
        // Shows only the first 16 characters of the creation time.
        if (!memo->created_at.empty()) row->addWidget(text_label(info_, qs(memo->created_at).left(16), "#757575"));
        if (memo->is_stale) {
            auto* stale = text_label(info_, QString::fromUtf8("⚠ 要再作成"), "#E65100", 0, true);
            stale->setObjectName("MemoStale");
            row->addWidget(stale);
        }
        row->addStretch();
        info_layout_->addLayout(row);
        if (memo->is_stale && !memo->stale_reason.empty()) {
            auto* reason = text_label(info_, QString::fromUtf8("  理由: ") + qs(memo->stale_reason), "#E65100", 8);
            reason->setObjectName("MemoStaleReason");
            info_layout_->addWidget(reason);
        }
        // The warning band appears only to an approver, in addition to the stale mark that every
        // mode shows.
        if (mode_ == Mode::Approver && memo->is_stale) {
            QFrame* warn = framed_band(info_, "MemoApproverStaleBand", "#FFF3E0");
            auto* wl = new QVBoxLayout(warn);
            wl->addWidget(text_label(warn, QString::fromUtf8("⚠ 稟議書が最新ではありません。営業担当者に再作成を依頼してください。"),
                                     "#E65100", 9, true, 400));
            info_layout_->addWidget(warn);
        }
        if (!memo->preview_text.empty()) {
            std::string summary = memo_summary(memo->preview_text);
            // An empty summary adds no label, but the preview button still appears.
            if (!summary.empty()) {
                auto* s = text_label(info_, qs(summary), "#334155", 9, false, 400);
                s->setObjectName("MemoSummary");
                info_layout_->addWidget(s);
            }
            auto* open = new DetailButton(QString::fromUtf8(" 稟議書プレビューを開く "), preview_);
            open->setObjectName("MemoOpenPreview");
            open->setCursor(Qt::PointingHandCursor);
            open->setFont(theme::font(10, true));
            open->setStyleSheet("QPushButton { color: white; background: #1565C0; border: none; padding: 4px 10px; }"
                                "QPushButton:pressed { background: #0D47A1; }");
            connect(open, &QPushButton::clicked, this, [this] {
                // Without a panel the button does nothing.
                if (panel_) panel_->show_memo_preview();
            });
            preview_layout_->addWidget(open, 0, Qt::AlignLeft);
        }
    }
    // Only the editable mode has the action buttons; every other mode stops here.
    if (mode_ != Mode::Editable) return;
    // Finalizing needs a draft, while exporting needs a memo of any status.
    const bool draft = memo && memo->status == "draft";
    finalize_->setEnabled(draft);
    export_->setEnabled(memo.has_value());
}

bool MemoSection::eventFilter(QObject* watched, QEvent* event) {
    // Saves on focus-out only for a requester. No failure text is passed, so a failure is logged
    // at debug level.
    if (watched == background_ && event->type() == QEvent::FocusOut && current_user_has_role(RoleCode::REQUESTER))
        save_background(nullptr);
    return QWidget::eventFilter(watched, event);
}

void MemoSection::save_background(const char* failure_log) {
    if (!background_) return;
    const std::string text = background_->toPlainText().trimmed().toStdString();
    // Compared after trimming, so whitespace added at either end does not cause a save.
    if (text == saved_background_) return;
    try {
        RequestRepo::update_ringi_background(cfg_, request_.request_id, text);
        // The baseline moves only after a successful write, so a failed save is tried again at the
        // next call.
        saved_background_ = text;
    } catch (const std::exception& e) {
        // With a failure text, the failure is logged as a warning under that text; without one, as
        // a debug line.
        if (failure_log)
            log_memo.warning("%s: %s", failure_log, e.what());
        else
            log_memo.debug("背景・目的の保存失敗: %s", e.what());
    }
}

void MemoSection::report(const QString& text, const char* color) {
    message_->setText(text);
    paint_label(message_, color ? color : "#334155");
}

// Returns false for a user with the requester role. For anyone else it reports the refusal in the
// message line and returns true.
bool MemoSection::refused() {
    if (current_user_has_role(RoleCode::REQUESTER)) return false;
    report(QString::fromUtf8("権限がありません。"), FAIL_COLOR);
    return true;
}

void MemoSection::create_memo() {
    if (refused()) return;
    // Saves the background before generating. A failure is only logged, and generation goes on.
    save_background("背景・目的の自動保存失敗（生成前）");
    report(QString::fromUtf8("生成中..."), "#1565C0");
    message_->repaint();  // seen before the engine blocks the window
    // Read again from the box rather than from the saved baseline, so the engine gets the text
    // even when the save failed.
    const std::string background = background_text().trimmed().toStdString();
    auto r = mirevo::generate_decision_memo(request_.request_id, get_current_user(), background,
                                            cfg_.contract_type_label(request_.contract_type));
    // Two kinds of failure: r holds an error when the call itself failed, and r->ok is false when
    // generation ran but did not succeed. Both report and leave the memo area as it was.
    if (!r) return report(QString::fromUtf8("生成失敗: ") + qs(r.error), FAIL_COLOR);
    if (!r->ok) return report(QString::fromUtf8("生成失敗: ") + qs(r->error), FAIL_COLOR);
    report(QString::fromUtf8("稟議書を生成しました（下書き）"), OK_COLOR);
    refresh_memo();
    // After a success the info area is rebuilt and the preview panel is opened.
    if (panel_) panel_->show_memo_preview();
}

void MemoSection::recreate_memo() {
    // Recreating needs an existing memo, otherwise the user is sent to the create button. The role
    // check happens inside create_memo.
    if (!mirevo::get_latest_decision_memo(request_.request_id))
        return report(QString::fromUtf8("稟議書がまだありません。「稟議書作成」から作成してください。"), "#B45309");
    create_memo();
}

void MemoSection::finalize_memo() {
    if (refused()) return;
    auto memo = mirevo::get_latest_decision_memo(request_.request_id);
    if (!memo || memo->status != "draft") return report(QString::fromUtf8("確定可能な下書きがありません"), FAIL_COLOR);
    // A colleague may have made a newer draft since this one was shown: what
    // is confirmed must be what the user read.
    if (memo->id != shown_memo_id_) {
        // The screen is refreshed to the newer memo, so a second press acts on what is now shown.
        refresh_memo();
        return report(QString::fromUtf8("稟議書が他の利用者により作成し直されました。内容を確かめてから確定してください。"),
                      FAIL_COLOR);
    }
    auto r = mirevo::finalize_decision_memo(memo->id, get_current_user());
    if (!r) return report(QString::fromUtf8("確定失敗: ") + qs(r.error), FAIL_COLOR);
    // A call that ran but returned false is a failure separate from a call that returned an error.
    if (!*r) return report(QString::fromUtf8("確定に失敗しました"), FAIL_COLOR);
    report(QString::fromUtf8("確定版にしました"), OK_COLOR);
    refresh_memo();
}

void MemoSection::export_memo() {
    auto memo = mirevo::get_latest_decision_memo(request_.request_id);
    if (!memo) return report(QString::fromUtf8("稟議書がまだありません"), FAIL_COLOR);
    // The file must hold the version the user has on screen, not one a
    // colleague made since (a draft in place of the confirmed memo).
    if (memo->id != shown_memo_id_) {
        refresh_memo();
        return report(QString::fromUtf8("稟議書が他の利用者により作成し直されました。内容を確かめてから出力してください。"),
                      FAIL_COLOR);
    }
    auto r = mirevo::export_ringi_docx(memo->id);
    if (!r) return report(QString::fromUtf8("稟議書出力失敗: ") + qs(r.error), FAIL_COLOR);
    // An empty path is treated as a failure.
    if (r->empty()) return report(QString::fromUtf8("稟議書出力失敗"), FAIL_COLOR);
    const std::filesystem::path path = paths::from_utf8(*r);
    // Only the file name is reported; the file's folder is opened at the end.
    report(QString::fromUtf8("稟議書出力完了: ") + qs(paths::to_utf8(path.filename())), OK_COLOR);
    // The status the case has now; the screen may have been open a while.
    std::string status = request_.status;
    try {
        // If the case cannot be read again, the export is recorded with the status the screen was
        // built with.
        if (auto now = RequestRepo::get_by_request_id(cfg_, request_.request_id)) status = now->status;
    } catch (const std::exception& e) {
        log_memo.warning("稟議書出力時のステータス読み込み失敗: %s", e.what());
    }
    // Recorded once the file is written, whether or not the status could be read again.
    record_memo_export(cfg_, request_.request_id, detail_role_, status);
    const QString folder = qs(paths::to_utf8(path.parent_path()));
    // A folder that fails to open is only logged; the export stands as done.
    if (!dialogs::open_path(folder)) log_memo.warning("稟議書フォルダを開けませんでした: %s", folder.toStdString().c_str());
}

}  // namespace talvern::ui
