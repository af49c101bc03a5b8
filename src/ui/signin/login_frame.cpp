#include "ui/signin/login_frame.h"

#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/access/setup_record.h"
#include "core/foundation/log.h"
#include "ui/widgets/themed_widgets.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/signin/sign_in_widgets.h"
#include "ui/shell/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace talvern::ui {

using namespace theme;

namespace {
const Logger log_login("ui.login_frame");

constexpr int CARD_WIDTH = 420;
constexpr int SIDE_MARGIN = 40;
constexpr int FIELD_GAP = 14;

std::string join_codes(const std::vector<std::string>& codes) {
    std::string out;
    for (const auto& c : codes) out += (out.empty() ? "" : ",") + c;
    return out;
}
}  // namespace

LoginFrame::LoginFrame(App* app, QWidget* parent) : Screen(app, parent) {
    style_page(this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addStretch(1);

    QFrame* card = sign_in::make_card(this, "LoginCard", CARD_WIDTH, SIDE_MARGIN, 36, 32);
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    page->addWidget(card, 0, Qt::AlignHCenter);
    page->addStretch(1);

    const auto centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // The configured name, else the one typed at the first-run setup.
    const QString company = QString::fromStdString(shown_company_name(app->cfg()));
    if (!company.isEmpty()) {
        auto* l = sign_in::make_label(card, company, theme::font(FONT_MUTED), CLR_MUTED, centred);
        l->setObjectName("company_name");
        column->addWidget(l);
        column->addSpacing(4);
    }
    column->addWidget(sign_in::make_label(card, "Mirevo", theme::font(24, true), CLR_ACCENT, centred));
    column->addSpacing(2);
    column->addWidget(sign_in::make_label(card, "法務依頼管理システム", theme::font(FONT_MUTED), CLR_MUTED, centred));
    column->addSpacing(PAD_SEC);

    login_id_ = sign_in::add_labelled_entry(column, card, "ログインID", "login_id");
    column->addSpacing(FIELD_GAP);
    password_ = sign_in::add_labelled_entry(column, card, "パスワード", "password", true);

    column->addSpacing(6);
    show_password_ = new QCheckBox("パスワードを表示", card);
    show_password_->setObjectName("show_password");
    show_password_->setFont(theme::font(FONT_MUTED));
    show_password_->setCursor(Qt::PointingHandCursor);
    show_password_->setStyleSheet(QStringLiteral("QCheckBox { color: %1; border: none; }").arg(CLR_MUTED));
    connect(show_password_, &QCheckBox::toggled, this, [this](bool on) { sign_in::set_masked(password_, !on); });
    column->addWidget(show_password_, 0, Qt::AlignLeft);

    error_ = new sign_in::ErrorBand(card, CARD_WIDTH - 2 * SIDE_MARGIN - 20, FIELD_GAP);
    column->addWidget(error_);

    column->addSpacing(PAD_SEC);
    login_button_ = make_primary_button(card, "ログイン", [this] { do_login(); });
    login_button_->setObjectName("login_button");
    login_button_->setMinimumHeight(login_button_->sizeHint().height() + 2);
    column->addWidget(login_button_);

    connect(login_id_, &QLineEdit::returnPressed, this, [this] { do_login(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { do_login(); });
}

void LoginFrame::focus_login_id() { login_id_->setFocus(Qt::OtherFocusReason); }

QString LoginFrame::error_text() const { return error_->message(); }

void LoginFrame::do_login() {
    error_->clear();
    const std::string login_id = login_id_->text().trimmed().toStdString();
    // The password is taken exactly as typed: blanks are part of it.
    const std::string password = password_->text().toStdString();
    if (login_id.empty() || password.empty()) {
        error_->set_message("ログインIDとパスワードを入力してください。");
        return;
    }

    const AppConfig& cfg = app_->cfg();
    AuthResult result;
    std::optional<User> user;
    try {
        result = authenticate(cfg, login_id, password);
        if (result.result == LoginResult::SUCCESS && result.session) user = UserRepo::get_by_login_id(cfg, login_id);
    } catch (const std::exception& e) {
        log_login.exception(e, "ログインエラー");
        dialogs::show_error(this, "エラー", QString::fromUtf8("ログインに失敗しました。\n") + QString::fromUtf8(e.what()));
        return;
    }

    if (result.result == LoginResult::SUCCESS && result.session) {
        const UserSession session = *result.session;
        set_current_session(session);
        log_login.info("ログイン成功: %s (roles=%s)", login_id.c_str(), join_codes(session.role_codes).c_str());
        if (user && user->force_password_change) {
            app_->show_password_change(true);
            return;
        }
        app_->after_login(session);
        return;
    }
    if (result.result == LoginResult::ACCOUNT_LOCKED) {
        error_->set_message("アカウントがロックされています。しばらく時間を置いてから再度お試しください。");
        return;
    }
    // A disabled account gets the words of a wrong password: the screen does
    // not tell which login IDs exist.
    error_->set_message("ログインIDまたはパスワードが正しくありません。");
}

}  // namespace talvern::ui
