#pragma once
// The login screen: login ID and password on a white card, a show-password
// toggle, and the Return key in either field doing what the button does.
#include "ui/shell/screen.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace talvern::ui {

namespace sign_in {
class ErrorBand;
}

class LoginFrame : public Screen {
    Q_OBJECT
public:
    explicit LoginFrame(App* app, QWidget* parent = nullptr);
    // Puts the keyboard focus into the login-ID field.
    void focus_login_id();
    // The message of the error band, empty while it is hidden.
    QString error_text() const;

private:
    void do_login();

    QLineEdit* login_id_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* show_password_ = nullptr;
    QPushButton* login_button_ = nullptr;
    sign_in::ErrorBand* error_ = nullptr;
};

}  // namespace talvern::ui
