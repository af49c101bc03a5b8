/*
 * Builds the themed pieces shared by the screens: an application header bar, palette helpers,
 * clickable hover cards and buttons styled by kind. The header goes at the top of its parent's
 * layout, and the signed-in user's name is found through the App widget above it. HoverCard is a
 * framed box whose event filter sits on itself and on each of its inner widgets, so enter, leave
 * and left presses anywhere in the card reach one place. SummaryCard builds on it and recolours
 * itself on hover and when made active. ThemedButton takes its colours, padding and font from a
 * table indexed by its kind and applies them as one style sheet.
 */
#include "ui/widgets/themed_widgets.h"
#include "ui/shell/theme.h"

#include "ui/shell/app.h"

#include <QBoxLayout>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace talvern::ui {

using namespace theme;

namespace {


// The object name lets style sheets and findChild address each part of the header.
QLabel* header_label(QWidget* parent, const char* name, const QString& text, const QFont& f, const char* fg) {
    auto* l = theme::plain_label(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(f);
    set_foreground(l, color(fg));
    return l;
}

QString header_user_name(const QWidget* parent, const App* app) {
    // When no App is given, the parent chain is walked up to the first App widget. If none is
    // found, the name is empty and the header shows no user.
    for (const QWidget* w = parent; !app && w; w = w->parentWidget()) app = qobject_cast<const App*>(w);
    return app ? QString::fromStdString(app->current_user()) : QString();
}

}  // namespace

// ---- header ----

AppHeader::AppHeader(QWidget* parent, const QString& subtitle, const QString& user_name) : QFrame(parent) {
    setObjectName("AppHeader");
    setFixedHeight(HDR_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    set_background(this, color(CLR_HDR_BG));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(PAD_WIN);
    row->addWidget(header_label(this, "HeaderBrand", QStringLiteral("Mirevo"), theme::font(FONT_HDR_BRAND), CLR_HDR_FG));
    row->addSpacing(6);
    row->addWidget(header_label(this, "HeaderDot", QString::fromUtf8("·"), theme::font(11), CLR_HDR_SUB));
    row->addSpacing(6);
    subtitle_ = header_label(this, "HeaderSubtitle", subtitle, theme::font(FONT_HDR_SUB), CLR_HDR_SUB);
    row->addWidget(subtitle_);
    row->addStretch(1);
    // The user label and its trailing gap exist only for a non-empty name, which is why user_name
    // checks user_ before reading it.
    if (!user_name.isEmpty()) {
        user_ = header_label(this, "HeaderUser", user_name, theme::font(FONT_HDR_USER), CLR_HDR_SUB);
        row->addWidget(user_);
        row->addSpacing(PAD_WIN);
    }
}

QString AppHeader::subtitle() const { return subtitle_->text(); }
QString AppHeader::user_name() const { return user_ ? user_->text() : QString(); }

AppHeader* build_app_header(QWidget* parent, const QString& subtitle, const App* app) {
    auto* header = new AppHeader(parent, subtitle, header_user_name(parent, app));
    if (!parent) return header;
    // A box layout gets the header at index 0, above what it already holds. A parent without a
    // layout gets a new margin-free vertical one. Any other layout gets the header appended
    // wherever that layout puts new widgets. Without a parent, the caller places the header.
    if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
        box->insertWidget(0, header);
    } else if (!parent->layout()) {
        auto* column = new QVBoxLayout(parent);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(header);
    } else {
        parent->layout()->addWidget(header);
    }
    return header;
}

AppHeader* build_app_header(QWidget* parent, const App* app) {
    return build_app_header(parent, QString::fromUtf8(DEFAULT_HEADER_SUBTITLE), app);
}

QFrame* build_app_footer(QWidget* parent, const QString& /*user_name*/) {
    // The footer is an empty, hidden frame; the user name is not used.
    auto* footer = new QFrame(parent);
    footer->setObjectName("AppFooter");
    footer->hide();
    return footer;
}

void set_background(QWidget* w, const QColor& c) {
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    // Without auto fill, a plain widget or frame does not paint its Window colour, so the colour
    // would not show.
    w->setAutoFillBackground(true);
}

void set_foreground(QWidget* w, const QColor& c) {
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    // Both roles are set because labels draw with WindowText, while text editors and item text
    // draw with Text.
    pal.setColor(QPalette::Text, c);
    w->setPalette(pal);
}

// ---- cards ----

HoverCard::HoverCard(QWidget* parent, int width, int height, int stripe_width, const Names& names,
                     std::function<void()> on_click)
    : QFrame(parent), on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);  // the one-pixel gap shows the border colour
    outer->setSpacing(0);

    inner_ = new QFrame(this);
    inner_->setObjectName(QString::fromLatin1(names.inner));
    // The inner frame has a fixed size, so with the margin the whole card is width + 2 by height +
    // 2 pixels.
    inner_->setFixedSize(width, height);
    outer->addWidget(inner_);

    row_ = new QHBoxLayout(inner_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    stripe_ = new QFrame(inner_);
    stripe_->setObjectName(QString::fromLatin1(names.stripe));
    stripe_->setFixedWidth(stripe_width);
    row_->addWidget(stripe_);

    content_ = new QFrame(inner_);
    content_->setObjectName(QString::fromLatin1(names.content));
    row_->addWidget(content_, 1);
    // Without the filter, inner widgets would take enter, leave and press events themselves.
    // Subclasses add their own inner widgets with watch.
    watch({this, inner_, stripe_, content_});
}

void HoverCard::watch(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets) w->installEventFilter(this);
}

bool HoverCard::pointer_inside() const {
    // A card that is not on the screen cannot be under the pointer.
    if (!isVisible()) return false;
    // The check uses the card's rectangle in screen coordinates, so a point over any of its
    // children counts as inside.
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    return area.contains(QCursor::pos());
}

bool HoverCard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            // Entering any watched widget sets the hover state, even when it is already set.
            hovered_ = true;
            on_hover_changed(true);
            break;
        case QEvent::Leave:
            // Moving between the card's own widgets keeps the hover colours.
            if (!pointer_inside()) {
                hovered_ = false;
                on_hover_changed(false);
            }
            break;
        case QEvent::MouseButtonPress:
            // Only a left press on a card with an action is taken; other presses go on to the
            // widget.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && on_click_) {
                click();
                // Returns at once, touching no member, because the action may have destroyed the
                // card.
                return true;
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

void HoverCard::click() {
    if (!on_click_) return;
    // The action may rebuild the screen and destroy this card: call a copy.
    auto action = on_click_;
    action();
}

SummaryCard::SummaryCard(QWidget* parent, const QString& label, const QString& count, const QColor& card_bg,
                         const QColor& accent, int width, int height, std::function<void()> on_click)
    : HoverCard(parent, width, height, CARD_STRIPE_W, {"CardInner", "CardStripe", "CardContent"}, std::move(on_click)),
      card_bg_(card_bg),
      accent_(accent) {
    setObjectName("SummaryCard");
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(0);

    count_ = theme::plain_label(count, content_);
    count_->setObjectName("CardCount");
    count_->setAlignment(Qt::AlignCenter);
    count_->setFont(theme::font(FONT_COUNT));
    set_foreground(count_, accent_);
    column->addWidget(count_, 1);

    label_ = theme::plain_label(label, content_);
    label_->setObjectName("CardLabel");
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(theme::font(FONT_MUTED));
    set_foreground(label_, color(CLR_MUTED));
    column->addWidget(label_);

    watch({count_, label_});
    // The colours are applied at once, so the card shows its resting look before any hover.
    apply(resting_colours());
}

void SummaryCard::set_count(const QString& count) { count_->setText(count); }
QString SummaryCard::count() const { return count_->text(); }

SummaryCard::Colours SummaryCard::resting_colours() const {
    // An active card uses the active background and border, with the accent as its stripe. An
    // inactive card paints its stripe in the card background, so the stripe cannot be seen.
    if (active_) return {color(CLR_CARD_ACTIVE), color(CLR_BORDER_ACTIVE), accent_};
    return {card_bg_, color(CLR_BORDER), card_bg_};
}

// Hover colours ignore the active state. Leaving the card restores whichever resting colours
// active_ selects.
SummaryCard::Colours SummaryCard::hover_colours() const { return {color(CLR_CARD_HOV), color(CLR_BORDER_HOV), accent_}; }

void SummaryCard::set_active(bool active) {
    active_ = active;
    // While the pointer is over the card the hover colours stay, and the new resting colours show
    // on the next leave.
    if (!pointer_inside()) apply(resting_colours());
}

void SummaryCard::on_hover_changed(bool hover) { apply(hover ? hover_colours() : resting_colours()); }

void SummaryCard::apply(const Colours& c) {
    shown_ = c;
    // The card's own background is the border colour, visible only through the one-pixel margin
    // around the inner frame.
    set_background(this, c.border);
    for (QWidget* w : {static_cast<QWidget*>(inner_), static_cast<QWidget*>(content_), static_cast<QWidget*>(count_),
                       static_cast<QWidget*>(label_)})
        set_background(w, c.background);
    set_background(stripe_, c.stripe);
}

SummaryCard* make_summary_card(QWidget* parent, const QString& label, const QString& count, const QColor& card_bg,
                               const QColor& accent, int width, int height, std::function<void()> on_click) {
    return new SummaryCard(parent, label, count, card_bg, accent, width, height, std::move(on_click));
}

// ---- buttons ----

namespace {

struct ButtonLook {
    const char* object_name;
    const char* fg;
    const char* hover;
    const char* border;  // nullptr: none
    Spacing pad;
    FontToken font;
};

const ButtonLook& look_of(ThemedButton::Kind kind) {
    // The table is indexed by the kind's integer value, so its rows must follow the order of the
    // Kind enumerators. pad holds the horizontal padding first and the vertical second.
    static const ButtonLook looks[] = {
        {"PrimaryButton", CLR_BTN_PRI_FG, CLR_BTN_PRI_HOV, nullptr, {20, 6}, FONT_BTN_PRI},
        {"SecondaryButton", CLR_BTN_SEC_FG, CLR_BTN_SEC_HOV, CLR_BTN_SEC_BORDER, {16, 5}, FONT_BTN_SEC},
        {"GhostButton", CLR_BTN_GHOST_FG, CLR_BTN_GHOST_HOV, nullptr, {8, 4}, FONT_BTN_SEC},
    };
    return looks[static_cast<int>(kind)];
}

QColor rest_background_of(ThemedButton::Kind kind, const QWidget* parent) {
    switch (kind) {
        case ThemedButton::Kind::Primary: return color(CLR_BTN_PRI_BG);
        case ThemedButton::Kind::Secondary: return color(CLR_BTN_SEC_BG);
        case ThemedButton::Kind::Ghost: break;
    }
    // Read once: the ghost button sits on whatever its parent shows.
    if (!parent) return color("#FFFFFF");
    // The colour of whichever role the parent paints its background with is used. An invalid
    // colour falls back to white.
    QColor bg = parent->palette().color(parent->backgroundRole());
    return bg.isValid() ? bg : color("#FFFFFF");
}

}  // namespace

ThemedButton::ThemedButton(Kind kind, QWidget* parent, const QString& text, std::function<void()> action)
    : QPushButton(text, parent), kind_(kind), rest_bg_(rest_background_of(kind, parent)) {
    const ButtonLook& look = look_of(kind);
    setObjectName(QString::fromLatin1(look.object_name));
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(look.font));
    setFlat(true);
    // A look without a border gets "none"; the secondary look gets a one-pixel solid line.
    const QString border = look.border ? QStringLiteral("1px solid %1").arg(QLatin1String(look.border)) : QStringLiteral("none");
    // Placeholders fill in order: %1 rest background, %2 text colour (used twice), %3 border, %4
    // vertical padding, %5 horizontal padding, %6 size, %7 weight, %8 hover background, %9
    // disabled text. For the primary look with pad {20, 6}, the padding reads "6px 20px".
    setStyleSheet(QStringLiteral(
                      "QPushButton { background-color: %1; color: %2; border: %3; padding: %4px %5px;"
                      " font-size: %6pt; font-weight: %7; }\n"
                      "QPushButton:hover, QPushButton:pressed { background-color: %8; color: %2; }\n"
                      "QPushButton:disabled { color: %9; }\n")
                      .arg(rest_bg_.name(QColor::HexRgb).toUpper(), QLatin1String(look.fg), border)
                      .arg(look.pad.y)
                      .arg(look.pad.x)
                      .arg(look.font.size)
                      .arg(look.font.bold ? QStringLiteral("bold") : QStringLiteral("normal"),
                           QLatin1String(look.hover), QLatin1String(CLR_MUTED)));
    // The clicked signal's checked flag is dropped. A button without an action only emits clicked.
    if (action) connect(this, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

ThemedButton* make_primary_button(QWidget* parent, const QString& text, std::function<void()> action) {
    return new ThemedButton(ThemedButton::Kind::Primary, parent, text, std::move(action));
}
ThemedButton* make_secondary_button(QWidget* parent, const QString& text, std::function<void()> action) {
    return new ThemedButton(ThemedButton::Kind::Secondary, parent, text, std::move(action));
}
ThemedButton* make_ghost_button(QWidget* parent, const QString& text, std::function<void()> action) {
    return new ThemedButton(ThemedButton::Kind::Ghost, parent, text, std::move(action));
}

}  // namespace talvern::ui
