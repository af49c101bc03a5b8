#pragma once
// First-run setup: the company name, the initial departments and the first
// system administrator, written together in one transaction.
#include "ui/widgets/dept_edit_dialog.h"
#include "ui/shell/screen.h"

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace talvern::ui {

namespace sign_in {
class ErrorBand;
}


class SetupFrame : public Screen {
    Q_OBJECT
public:
    explicit SetupFrame(App* app, QWidget* parent = nullptr);

    // One check box per department offered, in the order shown.
    struct DeptEntry {
        std::string code;
        std::string name;
        QCheckBox* check;
    };
    const std::vector<DeptEntry>& departments() const { return departments_; }
    QString error_text() const;
    // The department dialog while it is open.
    DeptEditDialog* dept_dialog() const { return dept_dialog_; }

    void open_add_department();
    void submit();

private:
    void add_department_check(const std::string& code, const std::string& name);
    void on_department_created(std::int64_t department_id);

    QLineEdit* company_ = nullptr;
    QLineEdit* display_name_ = nullptr;
    QLineEdit* login_id_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QVBoxLayout* dept_column_ = nullptr;
    QWidget* dept_box_ = nullptr;
    sign_in::ErrorBand* error_ = nullptr;
    std::vector<DeptEntry> departments_;
    QPointer<DeptEditDialog> dept_dialog_;
};

}  // namespace talvern::ui
