#pragma once
// The tab "承認経路設定": operation mode, approval flow, how the approver is
// assigned (by hand or one fixed approver) and whether the legal manager must
// approve. Choices that do not fit together are disabled as the mode and the
// flow change; "保存" checks and stores them, "リセット" reloads them.
//
// Object names: radio buttons "mode_<code>", "flow_<code>", "assign_<code>";
// "route_approver" (combo box), "route_require_manager", "route_error",
// "route_updated", "route_save", "route_reset".
#include "core/access/admin_service.h"
#include "core/access/auth_models.h"

#include <QWidget>

#include <map>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace talvern::ui {

class App;

class ApprovalRouteTab : public QWidget {
    Q_OBJECT
public:
    ApprovalRouteTab(QWidget* parent, App* app);
    // Reads the stored settings into the form (also "リセット").
    void load();
    void save();
    // Disables what the chosen mode and flow rule out and corrects the flow
    // and the assignment to fit; clears the error line.
    void apply_coupling();
    // The settings as the form holds them; empty texts where nothing is chosen.
    ApprovalSettings form_settings() const;
    QString error_text() const;

private:
    QRadioButton* add_choice(QButtonGroup* group, std::map<std::string, QRadioButton*>& buttons, const char* prefix,
                             const std::string& code, const char* text);
    static std::string chosen(const std::map<std::string, QRadioButton*>& buttons);

    App* app_;
    bool loaded_ = false;  // the stored route was read into the form
    RouteAsShown shown_;   // the stored route as read (none: there was none)
    QButtonGroup* mode_group_ = nullptr;
    QButtonGroup* flow_group_ = nullptr;
    QButtonGroup* assign_group_ = nullptr;
    std::map<std::string, QRadioButton*> mode_;
    std::map<std::string, QRadioButton*> flow_;
    std::map<std::string, QRadioButton*> assign_;
    QComboBox* approver_ = nullptr;
    QCheckBox* require_manager_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* updated_ = nullptr;
    bool coupling_ = false;
};

}  // namespace talvern::ui
