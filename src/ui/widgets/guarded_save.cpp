#include "ui/widgets/guarded_save.h"

#include "core/access/admin_service.h"
#include "core/foundation/log.h"
#include "core/services/folder_manager.h"
#include "ui/shell/dialogs.h"

#include <QLabel>

namespace talvern::ui {

bool run_guarded_save(QWidget* overlay_parent, QLabel* error_line, const Logger& log, const char* failure_log,
                      const std::function<void()>& work) {
    error_line->clear();
    dialogs::SavingOverlay overlay(overlay_parent);
    try {
        overlay.show();
        work();
    } catch (const AdminRefusal& r) {
        overlay.hide();
        error_line->setText(QString::fromUtf8(r.what()));
        return false;
    } catch (const std::exception& e) {
        overlay.hide();
        log.exception(e, "%s", failure_log);
        error_line->setText(QString::fromUtf8("エラー: ") + QString::fromUtf8(e.what()));
        return false;
    }
    overlay.hide();
    return true;
}

void report_write_failure(QWidget* parent, const QString& failure, const std::exception& error) {
    if (dynamic_cast<const SaveOutcomeUnknown*>(&error)) {
        dialogs::show_warning(parent, QString::fromUtf8("警告"), QString::fromUtf8(error.what()));
        return;
    }
    dialogs::show_error(parent, failure + "\n" + QString::fromUtf8(error.what()));
}

}  // namespace talvern::ui
