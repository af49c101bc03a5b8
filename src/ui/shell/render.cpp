#include "ui/shell/render.h"

#include <QApplication>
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

}  // namespace talvern::ui
