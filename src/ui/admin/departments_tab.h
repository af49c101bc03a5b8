#pragma once
// The tab "部署管理": every department with code, name and state;
// "+ 部署追加" and a double click open the department dialog.
// Object names: "depts_create", "depts_reload", "depts_table".
#include "ui/widgets/dept_edit_dialog.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace talvern::ui {

class App;
class TextTable;

class DepartmentsTab : public QWidget {
    Q_OBJECT
public:
    enum Column { Code, Name, State };

    DepartmentsTab(QWidget* parent, App* app);
    void reload();
    // The department dialog for a new department (none) or for this one.
    void open_dept_dialog(std::optional<std::int64_t> department_id);
    TextTable* table() const { return table_; }
    DeptEditDialog* dept_dialog() const { return dialog_; }

private:
    App* app_;
    TextTable* table_ = nullptr;
    QPointer<DeptEditDialog> dialog_;
};

}  // namespace talvern::ui
