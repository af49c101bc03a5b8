#include "ui/shell/render.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

namespace talvern::ui {

bool render_to_png(QWidget& widget, const QString& path) {
    if (!widget.isVisible()) widget.show();
    // Let pending layout and polish events settle so the picture is what a
    // user would see.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QPixmap image = widget.grab();
    if (image.isNull()) return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    return image.save(path, "PNG");
}

void close_modal_boxes(const std::function<void(QWidget*)>& seen) {
    // Bounded: a box that will not close must not hold the tool forever.
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
        QWidget* box = QApplication::activeModalWidget();
        if (seen) seen(box);
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
        else box->hide();
    }
}

}  // namespace talvern::ui
