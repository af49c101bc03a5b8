#include "ui/widgets/dept_edit_dialog.h"

#include "core/access/auth.h"
#include "ui/shell/theme.h"

#include "core/access/admin_service.h"
#include "core/access/auth_repository.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "ui/shell/dialogs.h"
#include "ui/widgets/guarded_save.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace talvern::ui {

namespace {
const Logger log_dept("ui.dept_edit_dialog");

QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

DeptEditDialog::DeptEditDialog(QWidget* parent, ConfigPtr cfg, CreatedAction on_created)
    : QDialog(parent), cfg_(std::move(cfg)), on_created_(std::move(on_created)) {
    build();
}

DeptEditDialog::DeptEditDialog(QWidget* parent, ConfigPtr cfg, const Department& department, SavedAction on_saved)
    : QDialog(parent), cfg_(std::move(cfg)), editing_(department), on_saved_(std::move(on_saved)) {
    build();
}

void DeptEditDialog::build() {
    setObjectName("DeptEditDialog");
    setWindowTitle(editing_ ? "部署編集" : "部署追加");
    setModal(true);
    resize(360, 220);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    auto* form = new QFormLayout();
    column->addLayout(form);

    name_ = new QLineEdit(this);
    name_->setObjectName("dept_name");
    form->addRow("部署名:", name_);

    code_ = new QLineEdit(this);
    code_->setObjectName("dept_code");
    form->addRow("部署コード:", code_);

    if (editing_) {
        name_->setText(qs(editing_->department_name));
        code_->setText(qs(editing_->department_code));
        code_->setReadOnly(true);
        active_ = new QCheckBox("有効", this);
        active_->setObjectName("dept_active");
        active_->setChecked(editing_->is_active);
        form->addRow(QString(), active_);
    } else {
        auto* hint = theme::plain_label("※ 空欄の場合は自動生成されます", this);
        hint->setObjectName("dept_code_hint");
        hint->setStyleSheet("color: grey;");
        form->addRow(QString(), hint);
    }

    error_ = theme::plain_label(QString(), this);
    error_->setObjectName("dept_error");
    error_->setStyleSheet("color: red;");
    error_->setWordWrap(true);
    error_->setMaximumWidth(300);
    column->addWidget(error_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    auto* save = new QPushButton("保存", this);
    save->setObjectName("dept_save");
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &DeptEditDialog::save);
    auto* cancel = new QPushButton("キャンセル", this);
    cancel->setObjectName("dept_cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

QString DeptEditDialog::error_text() const { return error_->text(); }

void DeptEditDialog::save() {
    error_->clear();
    const std::string name = name_->text().trimmed().toStdString();
    if (name.empty()) {
        error_->setText("部署名を入力してください。");
        return;
    }
    const bool name_changed = !editing_ || editing_->department_name != name;
    std::optional<std::int64_t> created_id;
    const bool saved = run_guarded_save(this, error_, log_dept, "部署保存エラー", [&] {
        with_retry(*cfg_, [&](Connection& conn) {
            const auto& session = get_current_session();
            if (session)
                require_acting_admin(conn, session->user_id);
            else if (UserRepo::count_active_admins(conn) > 0)
                // Without a session only the first-run setup adds departments,
                // and only until an administrator exists (set up on another PC).
                throw AdminRefusal("セットアップは既に完了しています。ログイン画面からログインしてください。");
            // The checks run while this write holds the database's write lock,
            // so no other PC can take the name or the code in between.
            if (editing_) {
                // Writing back the copy read when the dialog opened would undo
                // another administrator's change (a closed department re-opened,
                // a rename lost, two departments of one name).
                const auto stored = DepartmentRepo::get(conn, editing_->id);
                if (!stored || stored->department_name != editing_->department_name ||
                    stored->is_active != editing_->is_active)
                    throw AdminRefusal("他の管理者がこの部署を変更しました。一覧を読み込み直してから編集してください。");
            }
            if (name_changed && DepartmentRepo::exists_by_name(*cfg_, name))
                throw AdminRefusal("同名の部署「" + name + "」が既に存在します。");
            if (editing_) {
                Department d = *editing_;
                d.department_name = name;
                d.is_active = active_->isChecked();
                DepartmentRepo::update(conn, d);
                return;
            }
            Department d;
            d.department_name = name;
            d.department_code = code_->text().trimmed().toStdString();
            if (d.department_code.empty()) {
                d.department_code = DepartmentRepo::generate_next_code(*cfg_);
            } else if (DepartmentRepo::exists_by_code(*cfg_, d.department_code)) {
                throw AdminRefusal("部署コード「" + d.department_code + "」は既に使用されています。");
            }
            d.is_active = true;
            created_id = DepartmentRepo::insert(conn, d);
        });
    });
    if (!saved) return;
    if (created_id) {
        log_dept.info("部署作成: id=%lld", static_cast<long long>(*created_id));
        if (on_created_) on_created_(*created_id);
    } else if (on_saved_) {
        on_saved_();
    }
    accept();
}

}  // namespace talvern::ui
