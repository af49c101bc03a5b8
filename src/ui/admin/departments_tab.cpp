/*
 * Lists every department in a table whose row keys are the department ids, and opens one
 * department dialog at a time, for a new department or for the row activated. The dialog's
 * callback reads the list again after a save.
 */
#include "ui/admin/departments_tab.h"

#include "core/access/auth_repository.h"
#include "core/foundation/log.h"
#include "ui/admin/admin_frame.h"
#include "ui/shell/app.h"
#include "ui/widgets/dept_edit_dialog.h"
#include "ui/widgets/text_table.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {
const Logger log_depts("ui.admin.departments");
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

DepartmentsTab::DepartmentsTab(QWidget* parent, App* app) : QWidget(parent), app_(app) {
    auto* column = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout();
    column->addLayout(tools);
    add_tool_button(this, tools, "+ 部署追加", "depts_create", [this] { open_dept_dialog(std::nullopt); });
    add_tool_button(this, tools, "更新", "depts_reload", [this] { reload(); });
    tools->addStretch(1);

    table_ = new TextTable(this, {"部署コード", "部署名", "状態"}, {120, 200, 60}, 10);
    table_->setObjectName("depts_table");
    // The row's key, the department id, comes with the signal.
    connect(table_, &TextTable::row_activated, this, [this](qint64 id) { open_dept_dialog(id); });
    column->addWidget(table_, 1);
}

void DepartmentsTab::reload() {
    std::vector<Department> depts;
    try {
        depts = DepartmentRepo::list_all(app_->cfg());
    } catch (const std::exception& e) {
        report_load_failure(this, log_depts, "部署一覧", e);
        // On a failed read the table keeps the rows it already shows.
        return;
    }
    std::vector<QStringList> rows;
    std::vector<qint64> keys;
    for (const auto& d : depts) {
        rows.push_back({qs(d.department_code), qs(d.department_name), d.is_active ? "有効" : "無効"});
        keys.push_back(d.id);
    }
    // Keys run parallel to rows, so the key at a row's position is that department's id.
    table_->set_rows(std::move(rows), std::move(keys));
}

void DepartmentsTab::open_dept_dialog(std::optional<std::int64_t> department_id) {
    // dialog_ is a QPointer and the dialog deletes itself on close, so a closed dialog leaves it
    // null and a new one may open.
    if (dialog_ && dialog_->isVisible()) {
        dialog_->raise();
        return;
    }
    DeptEditDialog* dlg = nullptr;
    if (department_id) {
        std::optional<Department> dept;
        try {
            for (const auto& d : DepartmentRepo::list_all(app_->cfg()))
                if (d.id == *department_id) dept = d;
        } catch (const std::exception& e) {
            report_load_failure(this, log_depts, "部署", e);
            return;
        }
        // A department no longer in the list is not edited; the table is read again instead.
        if (!dept) {
            reload();
            return;
        }
        dlg = new DeptEditDialog(this, app_->cfg_ptr(), *dept, [this] { reload(); });
    } else {
        dlg = new DeptEditDialog(this, app_->cfg_ptr(), [this](std::int64_t) { reload(); });
    }
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dlg;
    dlg->open();
}

}  // namespace talvern::ui
