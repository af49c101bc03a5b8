#pragma once
// The landing screen of approvers: four count cards over the case table; the
// cases waiting for approval are selected by default.
#include "ui/lists/card_home.h"

namespace talvern::ui {

class HomeApproverFrame : public CardHomeFrame {
    Q_OBJECT
public:
    explicit HomeApproverFrame(App* app, QWidget* parent = nullptr);
    // Re-reads the card counts (following the approval route) and the list.
    void refresh() override;
};

}  // namespace talvern::ui
