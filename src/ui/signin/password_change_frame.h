#pragma once
// Password change: forced after a first login (no current password asked, no
// way back) or chosen from the menu (current password asked, can be
// cancelled).
#include "ui/shell/screen.h"

class QLabel;
class QLineEdit;

namespace talvern::ui {

class PasswordChangeFrame : public Screen {
    Q_OBJECT
public:
    PasswordChangeFrame(App* app, bool force = false, QWidget* parent = nullptr);
    bool forced() const { return force_; }
    QString error_text() const;
    void submit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_block();

    bool force_;
    QWidget* block_ = nullptr;
    QLineEdit* current_ = nullptr;  // normal mode only
    QLineEdit* new_password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace talvern::ui
