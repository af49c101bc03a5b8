#include "ui/signin/role_select_frame.h"

#include "ui/widgets/themed_widgets.h"
#include "ui/shell/app.h"
#include "ui/signin/sign_in_widgets.h"
#include "ui/shell/theme.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace talvern::ui {

using namespace theme;
using sign_in::set_background;
using sign_in::set_foreground;

namespace {
constexpr const char* ARROW_REST = "#C4CEDF";

const RoleCard::Look ROLES[] = {
    {"requester", "✉", "担当者", "案件提出・法務返却確認・再提出・進捗確認", CLR_ROLE_REQUESTER, CLR_ICON_REQUESTER},
    {"legal", "⚖", "法務", "受付・レビュー・返却・承認回付・ステータス管理", CLR_ROLE_LEGAL, CLR_ICON_LEGAL},
    {"approver", "✔", "決裁者", "承認待ち確認・承認・条件付承認・差戻し", CLR_ROLE_APPROVER, CLR_ICON_APPROVER},
    {"auditor", "◎", "監査", "ステータス履歴・差分確認・証跡・監査パック", CLR_ROLE_AUDITOR, CLR_ICON_AUDITOR},
};

QLabel* card_label(QWidget* parent, const char* name, const QString& text, const QFont& f, const char* fg) {
    auto* l = theme::plain_label(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(f);
    set_foreground(l, color(fg));
    return l;
}
}  // namespace

// ---- card ----

RoleCard::RoleCard(QWidget* parent, const Look& look, std::function<void()> on_click)
    : HoverCard(parent, ROLE_CARD_W, ROLE_CARD_H, ROLE_ACCENT_W, {"RoleCardInner", "RoleAccent", "RoleContent"},
                std::move(on_click)),
      look_(look) {
    setObjectName(QStringLiteral("role_card_%1").arg(QLatin1String(look.key)));
    auto* content_row = new QHBoxLayout(content_);
    content_row->setContentsMargins(16, 14, 12, 14);
    content_row->setSpacing(14);

    badge_ = new QFrame(content_);
    badge_->setObjectName("RoleBadge");
    badge_->setFixedSize(ROLE_ICON_SIZE, ROLE_ICON_SIZE);
    auto* badge_box = new QVBoxLayout(badge_);
    badge_box->setContentsMargins(0, 0, 0, 0);
    icon_ = card_label(badge_, "RoleIcon", QString::fromUtf8(look.icon), theme::font(FONT_ROLE_ICON), look.icon_colour);
    icon_->setAlignment(Qt::AlignCenter);
    badge_box->addWidget(icon_);
    content_row->addWidget(badge_, 0, Qt::AlignVCenter);

    text_ = new QWidget(content_);
    text_->setObjectName("RoleText");
    auto* text_column = new QVBoxLayout(text_);
    text_column->setContentsMargins(0, 0, 0, 0);
    text_column->setSpacing(2);
    title_ = card_label(text_, "RoleTitle", QString::fromUtf8(look.title), theme::font(FONT_CARD_TITLE), CLR_TEXT);
    subtitle_ = card_label(text_, "RoleSubtitle", QString::fromUtf8(look.subtitle), theme::font(FONT_CARD_SUB), CLR_MUTED);
    text_column->addStretch(1);
    text_column->addWidget(title_);
    text_column->addWidget(subtitle_);
    text_column->addStretch(1);
    content_row->addWidget(text_, 1);

    arrow_ = card_label(inner_, "RoleArrow", QString::fromUtf8("›"), theme::font(FONT_ROLE_ARROW), ARROW_REST);
    arrow_->setContentsMargins(0, 0, 16, 0);
    row_->addWidget(arrow_);

    watch({badge_, icon_, text_, title_, subtitle_, arrow_});
    on_hover_changed(false);
}

void RoleCard::on_hover_changed(bool hover) {
    const QColor background = color(hover ? CLR_ROLE_CARD_HOV : CLR_ROLE_CARD_BG);
    set_background(this, color(hover ? CLR_ROLE_CARD_BORDER_HOV : CLR_ROLE_CARD_BORDER));
    for (QWidget* w : {static_cast<QWidget*>(inner_), static_cast<QWidget*>(content_), text_,
                       static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_), static_cast<QWidget*>(arrow_)})
        set_background(w, background);
    // The accent bar, the badge and its icon keep the role's colours.
    for (QWidget* w : {static_cast<QWidget*>(stripe_), static_cast<QWidget*>(badge_), static_cast<QWidget*>(icon_)})
        set_background(w, color(look_.accent));
    set_foreground(arrow_, color(hover ? CLR_TEXT : ARROW_REST));
}

// ---- screen ----

RoleSelectFrame::RoleSelectFrame(App* app, QWidget* parent) : Screen(app, parent) {
    style_page(this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    build_app_header(this, app);
    build_app_footer(this, QString::fromStdString(app->current_user()));

    auto* body = new QWidget(this);
    body->setObjectName("role_select_body");
    style_page(body);
    page->addWidget(body, 1);
    auto* body_column = new QVBoxLayout(body);
    body_column->setContentsMargins(PAD_WIN, PAD_WIN, PAD_WIN, PAD_WIN);
    body_column->addStretch(1);

    auto* column_widget = new QWidget(body);
    auto* column = new QVBoxLayout(column_widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = sign_in::make_label(column_widget, "利用する立場を選択してください", theme::font(16, true), CLR_TEXT);
    title->setObjectName("role_select_title");
    column->addWidget(title);
    column->addSpacing(4);
    column->addWidget(sign_in::make_label(column_widget, "選択後もメニューの「ロール変更」から切り替えできます",
                                          theme::font(FONT_MUTED), CLR_MUTED));
    column->addSpacing(24);
    bool first = true;
    for (const auto& look : ROLES) {
        if (!first) column->addSpacing(ROLE_CARD_GAP);
        first = false;
        const std::string key = look.key;
        auto* card = new RoleCard(column_widget, look, [this, key] { choose(key); });
        cards_.push_back(card);
        column->addWidget(card, 0, Qt::AlignLeft);
    }
    body_column->addWidget(column_widget, 0, Qt::AlignHCenter);
    body_column->addStretch(1);
}

void RoleSelectFrame::choose(const std::string& key) {
    // The legal card asks which legal role through the role switcher.
    if (key == "legal") app_->show_legal_role_select();
    else app_->set_role_and_navigate(key);
}

}  // namespace talvern::ui
