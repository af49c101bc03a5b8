#pragma once
// The landing screen of legal staff and legal managers: seven count cards
// over the case table, every count including sensitive cases.
#include "ui/lists/card_home.h"

namespace talvern::ui {

class HomeLegalFrame : public CardHomeFrame {
    Q_OBJECT
public:
    explicit HomeLegalFrame(App* app, QWidget* parent = nullptr);
    // Re-reads the card counts and the list with the current filter.
    void refresh() override;
};

}  // namespace talvern::ui
