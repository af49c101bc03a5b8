#include "ui/signin/password_change_frame.h"

#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "core/access/password.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/still_here.h"
#include "ui/signin/sign_in_widgets.h"
#include "ui/shell/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace talvern::ui {

namespace {
const Logger log_pw("ui.password_change_frame");

QLineEdit* masked_entry(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Wide enough for 28 characters; every character shown as "*".
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 28 + 8);
    e->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    sign_in::set_masked(e, true);
    return e;
}
}  // namespace

PasswordChangeFrame::PasswordChangeFrame(App* app, bool force, QWidget* parent) : Screen(app, parent), force_(force) {
    block_ = new QWidget(this);
    block_->setObjectName("password_block");
    auto* column = new QVBoxLayout(block_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = theme::plain_label(force_ ? "パスワードの変更（初回ログイン）" : "パスワードの変更", block_);
    title->setObjectName("password_title");
    title->setFont(theme::font(14, true));
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    if (force_) {
        auto* note = theme::plain_label("初回ログインのため、パスワードを変更してください。", block_);
        note->setObjectName("forced_note");
        note->setStyleSheet("color: #555;");
        column->addWidget(note, 0, Qt::AlignHCenter);
        column->addSpacing(12);
    }

    auto* grid = new QGridLayout();
    grid->setVerticalSpacing(6);
    grid->setHorizontalSpacing(8);
    int row = 0;
    auto add_row = [&](const char* label, const char* name) {
        grid->addWidget(theme::plain_label(QString::fromUtf8(label), block_), row, 0, Qt::AlignLeft);
        QLineEdit* e = masked_entry(block_, name);
        grid->addWidget(e, row, 1);
        ++row;
        return e;
    };
    if (!force_) current_ = add_row("現在のパスワード:", "current_password");
    new_password_ = add_row("新しいパスワード:", "new_password");
    confirm_ = add_row("新しいパスワード（確認）:", "new_password_confirm");
    error_ = theme::plain_label(QString(), block_);
    error_->setObjectName("error_label");
    error_->setStyleSheet("color: red;");
    error_->setWordWrap(true);
    error_->setMaximumWidth(300);
    grid->addItem(new QSpacerItem(0, 8), row++, 0, 1, 2);
    grid->addWidget(error_, row, 0, 1, 2);
    column->addLayout(grid);

    column->addSpacing(16);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* submit = new QPushButton("変更する", block_);
    submit->setObjectName("submit_password");
    connect(submit, &QPushButton::clicked, this, &PasswordChangeFrame::submit);
    buttons->addWidget(submit);
    if (!force_) {
        auto* cancel = new QPushButton("キャンセル", block_);
        cancel->setObjectName("cancel_password");
        connect(cancel, &QPushButton::clicked, this, [this] { app_->navigate_home(); });
        buttons->addWidget(cancel);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addSpacing(16);
    block_->adjustSize();
}

QString PasswordChangeFrame::error_text() const { return error_->text(); }

void PasswordChangeFrame::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    place_block();
}

// The block is centred horizontally, its middle at 38 % of the height.
void PasswordChangeFrame::place_block() {
    const QSize s = block_->sizeHint();
    block_->resize(s);
    block_->move(std::max(0, (width() - s.width()) / 2), std::max(0, static_cast<int>(height() * 0.38) - s.height() / 2));
}

void PasswordChangeFrame::submit() {
    error_->clear();
    const auto& session = get_current_session();
    if (!session) {
        error_->setText("セッションが無効です。再ログインしてください。");
        return;
    }
    const QString new_password = new_password_->text();
    if (sign_in::char_count(new_password) < sign_in::MIN_PASSWORD_LENGTH) {
        error_->setText("パスワードは8文字以上で入力してください。");
        return;
    }
    if (new_password != confirm_->text()) {
        error_->setText("新しいパスワードが一致しません。");
        return;
    }
    const AppConfig& cfg = app_->cfg();
    const std::int64_t user_id = session->user_id;
    dialogs::SavingOverlay overlay(this);
    try {
        if (!force_) {
            // Counted like a login attempt: this field must not serve to try
            // passwords past the lock.
            const std::string checked = confirm_current_password(cfg, user_id, current_->text().toStdString());
            if (checked == LoginResult::ACCOUNT_LOCKED) {
                error_->setText("アカウントがロックされています。しばらく時間を置いてから再度お試しください。");
                return;
            }
            if (checked != LoginResult::SUCCESS) {
                error_->setText("現在のパスワードが正しくありません。");
                return;
            }
        }
        overlay.show();
        const HashedPassword hashed = hash_password(new_password.toStdString());
        with_retry(cfg, [&](Connection& conn) {
            UserRepo::update_password(conn, user_id, hashed.hash, hashed.salt, false);
            AuthAuditRepo::log(conn, user_id,
                               force_ ? AuthEvent::FORCED_PASSWORD_CHANGE_COMPLETED : AuthEvent::PASSWORD_CHANGED,
                               AuthDetail{{"forced", force_}});
        });
        overlay.hide();
        log_pw.info("パスワード変更完了: user_id=%lld", static_cast<long long>(user_id));
        // An idle sign-out inside the box takes this screen down: then nothing
        // of it is used and the login stays.
        const StillHere still_here(this);
        dialogs::show_info(this, "完了", "パスワードを変更しました。");
        if (!still_here()) return;
        if (force_) {
            // The user enters the system only now.
            const auto& current = get_current_session();
            if (!current) throw std::runtime_error("セッションが無効です。再ログインしてください。");
            const UserSession signed_in = *current;
            app_->after_login(signed_in);
        } else {
            app_->navigate_home();
        }
    } catch (const std::exception& e) {
        overlay.hide();
        log_pw.exception(e, "パスワード変更エラー");
        error_->setText(QString::fromUtf8("エラー: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace talvern::ui
