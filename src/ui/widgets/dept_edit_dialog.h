#pragma once
// The department dialog: creates a department, or edits the name and active
// flag of one (its code never changes). Saving writes to the database at
// once; after a creation the new department's ID goes to the creation action.
#include "core/access/auth_models.h"
#include "core/foundation/config.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace talvern::ui {

class DeptEditDialog : public QDialog {
    Q_OBJECT
public:
    using CreatedAction = std::function<void(std::int64_t department_id)>;
    using SavedAction = std::function<void()>;

    // Creation form ("部署追加").
    DeptEditDialog(QWidget* parent, ConfigPtr cfg, CreatedAction on_created = {});
    // Edit form ("部署編集") of an existing department.
    DeptEditDialog(QWidget* parent, ConfigPtr cfg, const Department& department, SavedAction on_saved = {});

    bool editing() const { return editing_.has_value(); }
    // Validates and writes; closes the dialog on success. The error line tells
    // what stopped it otherwise.
    void save();
    QString error_text() const;

private:
    void build();

    ConfigPtr cfg_;
    std::optional<Department> editing_;
    CreatedAction on_created_;
    SavedAction on_saved_;
    QLineEdit* name_ = nullptr;
    QLineEdit* code_ = nullptr;
    QCheckBox* active_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace talvern::ui
