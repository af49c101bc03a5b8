#pragma once
// The entry screen of the manual capture mode: four role cards; choosing one
// shows that role's home without anybody signing in.
#include "ui/widgets/themed_widgets.h"
#include "ui/shell/screen.h"

#include <QColor>
#include <QFrame>

#include <functional>
#include <vector>

class QLabel;

namespace talvern::ui {

// One clickable role card. Object names: the card "role_card_<key>", inside
// "RoleCardInner", "RoleAccent", "RoleContent", "RoleBadge", "RoleIcon",
// "RoleText", "RoleTitle", "RoleSubtitle", "RoleArrow".
class RoleCard : public HoverCard {
    Q_OBJECT
public:
    struct Look {
        const char* key;
        const char* icon;
        const char* title;
        const char* subtitle;
        const char* accent;
        const char* icon_colour;
    };
    RoleCard(QWidget* parent, const Look& look, std::function<void()> on_click);

protected:
    void on_hover_changed(bool hover) override;

private:
    Look look_;
    QFrame* badge_ = nullptr;
    QLabel* icon_ = nullptr;
    QWidget* text_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* arrow_ = nullptr;
};

class RoleSelectFrame : public Screen {
    Q_OBJECT
public:
    explicit RoleSelectFrame(App* app, QWidget* parent = nullptr);
    const std::vector<RoleCard*>& cards() const { return cards_; }

private:
    void choose(const std::string& key);

    std::vector<RoleCard*> cards_;
};

}  // namespace talvern::ui
