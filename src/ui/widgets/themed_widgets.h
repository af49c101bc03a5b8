#pragma once
// Widgets the themed screens share: the navy header bar, the clickable count
// card of the homes and the three button styles.
#include "ui/shell/theme.h"

#include <QFrame>
#include <QPushButton>
#include <QString>

#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QLabel;

namespace talvern::ui {

class App;

inline constexpr const char* DEFAULT_HEADER_SUBTITLE = "法務受付管理システム";

// The header bar: brand word, a dot, the subtitle, and at the right the name
// of the signed-in user (read once, when the bar is built; none while nobody
// is signed in). Object names: "AppHeader", "HeaderBrand", "HeaderDot",
// "HeaderSubtitle", "HeaderUser".
class AppHeader : public QFrame {
    Q_OBJECT
public:
    AppHeader(QWidget* parent, const QString& subtitle, const QString& user_name);
    QString subtitle() const;
    // Empty when no name is shown.
    QString user_name() const;

private:
    QLabel* subtitle_ = nullptr;
    QLabel* user_ = nullptr;
};

// Builds the header and places it at the top of the parent (in the parent's
// box layout, or in a new vertical layout when it has none). The user name
// comes from `app`, else from the main window found among the parent's
// ancestors. Screens pass their own app reference: while a screen is being
// built it is not inside the window yet.
AppHeader* build_app_header(QWidget* parent, const QString& subtitle = QString::fromUtf8(DEFAULT_HEADER_SUBTITLE),
                            const App* app = nullptr);
AppHeader* build_app_header(QWidget* parent, const App* app);

// No screen has a footer bar: an empty, hidden frame that is not placed.
QFrame* build_app_footer(QWidget* parent, const QString& user_name);

// Widget colours through the palette (works with or without a style sheet).
void set_background(QWidget* w, const QColor& c);
void set_foreground(QWidget* w, const QColor& c);  // text of labels and fields

// A clickable card: a one-pixel border around an inner frame of exactly the
// given size, an accent stripe at its left and a content area beside it.
// Moving the pointer between the card's own widgets keeps the hover look;
// only leaving the outer frame for real ends it. Subclasses recolour in
// on_hover_changed and register their own widgets with watch().
class HoverCard : public QFrame {
    Q_OBJECT
public:
    struct Names {
        const char* inner;
        const char* stripe;
        const char* content;
    };
    HoverCard(QWidget* parent, int width, int height, int stripe_width, const Names& names,
              std::function<void()> on_click);
    bool hovered() const { return hovered_; }
    // The pointer is inside the outer frame (x <= px < x + w, y <= py < y + h).
    bool pointer_inside() const;
    // Runs the card's action as a click would (the capture mode's scenes use it).
    void click();

protected:
    virtual void on_hover_changed(bool hover) = 0;
    void watch(std::initializer_list<QWidget*> widgets);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QFrame* inner_ = nullptr;
    QFrame* stripe_ = nullptr;
    QFrame* content_ = nullptr;
    QHBoxLayout* row_ = nullptr;

private:
    std::function<void()> on_click_;
    bool hovered_ = false;
};

// The clickable count card of the homes. The outer frame draws a one-pixel
// border around the inner frame of exactly the given size; a stripe at the
// left shows the accent colour while the card is hovered or selected.
// Object names: the outer frame "SummaryCard" (callers usually rename it),
// inside "CardInner", "CardStripe", "CardContent", "CardCount", "CardLabel".
class SummaryCard : public HoverCard {
    Q_OBJECT
public:
    struct Colours {
        QColor background;
        QColor border;
        QColor stripe;
        bool operator==(const Colours&) const = default;
    };

    SummaryCard(QWidget* parent, const QString& label, const QString& count, const QColor& card_bg,
                const QColor& accent, int width, int height, std::function<void()> on_click);

    void set_count(const QString& count);
    QString count() const;
    // Selects or deselects the card. While the pointer is over the card the
    // hover colours stay until it leaves.
    void set_active(bool active);
    bool active() const { return active_; }
    // The colours the card shows now.
    Colours colours() const { return shown_; }
    Colours resting_colours() const;
    Colours hover_colours() const;

protected:
    void on_hover_changed(bool hover) override;

private:
    void apply(const Colours& c);

    QLabel* count_ = nullptr;
    QLabel* label_ = nullptr;
    QColor card_bg_;
    QColor accent_;
    bool active_ = false;
    Colours shown_;
};

SummaryCard* make_summary_card(QWidget* parent, const QString& label, const QString& count, const QColor& card_bg,
                               const QColor& accent, int width, int height, std::function<void()> on_click);

// The three button looks. Each darkens or tints its background under the
// pointer and while pressed; the text keeps its colour.
class ThemedButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { Primary, Secondary, Ghost };
    ThemedButton(Kind kind, QWidget* parent, const QString& text, std::function<void()> action);
    Kind kind() const { return kind_; }
    // Background at rest (the ghost button's is its parent's).
    QColor rest_background() const { return rest_bg_; }

private:
    Kind kind_;
    QColor rest_bg_;
};

// Object names "PrimaryButton", "SecondaryButton", "GhostButton"; not placed.
ThemedButton* make_primary_button(QWidget* parent, const QString& text, std::function<void()> action = {});
ThemedButton* make_secondary_button(QWidget* parent, const QString& text, std::function<void()> action = {});
// A text-link style button on its parent's background ("フィルタ解除").
ThemedButton* make_ghost_button(QWidget* parent, const QString& text, std::function<void()> action = {});

}  // namespace talvern::ui
