/*
 * Holds shared builders for the case screen's sections: framed bands, the open-file button, layout
 * clearing, memo status badges, and ClickableLabel, a label that behaves like a link. Colours are
 * hex strings passed through theme::color or paint_label. ClickableLabel repaints itself on enter
 * and leave and runs its callback on a left press.
 */
#include "ui/detail/cycle_widgets.h"

#include "core/foundation/strings.h"
#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>

namespace talvern::ui {

QFrame* framed_band(QWidget* parent, const char* object_name, const char* background, const char* border,
                    int border_px) {
    auto* f = new QFrame(parent);
    f->setObjectName(object_name);
    if (!border || border_px <= 0) {
        // A plain background needs no style sheet, which would be worked out
        // for the band and every widget in it.
        set_background(f, theme::color(background));
        return f;
    }
    // arg(object_name, background) fills %1 and %2 in one call. With name "Band", background
    // "#FFF", border "#CCC" and 1 px, the sheet reads QFrame#Band { background: #FFF; border: 1px
    // solid #CCC; }.
    f->setStyleSheet(QString("QFrame#%1 { background: %2; border: %3px solid %4; }")
                         .arg(object_name, background)
                         .arg(border_px)
                         .arg(border));
    return f;
}

QWidget* open_button(QWidget* parent, const SectionHost& host, const FileRecord& file) {
    auto* b = new DetailButton(QString::fromUtf8(S::DETAIL_BTN_OPEN_FILE), parent);
    b->setObjectName("openFileButton");
    b->setProperty("storedPath", qs(file.stored_path));
    b->setMaximumWidth(60);
    // The callback is copied out of host and the record is captured by value, so the button still
    // works after both are gone. An empty open_file makes the click do nothing.
    auto open = host.open_file;
    QObject::connect(b, &QPushButton::clicked, b, [open, file] {
        if (open) open(file);
    });
    return b;
}

// Keeps taking index 0 until takeAt returns null, so every item goes whatever the count. Widgets
// are hidden and deleted later, nested layouts are emptied recursively, and each layout item is
// deleted at once.
void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clear_layout(inner);
        delete item;
    }
}

MemoStatusStyle memo_status_style(const std::string& status, const char* other_color) {
    if (status == "draft") return {QString::fromUtf8("下書き"), "#1565C0", "#E3F2FD"};
    if (status == "final") return {QString::fromUtf8("確定済"), "#166534", "#E8F5E9"};
    return {qs(status), other_color, "#F5F5F5"};
}

ClickableLabel::ClickableLabel(QWidget* parent, const QString& text, const char* color, const char* hover_color,
                               std::function<void()> on_click)
    : DetailLabel(text, parent), color_(color), hover_color_(hover_color), on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
    paint_label(this, color_);
}

// Fires on the press rather than the release, then lets QLabel handle the event as usual.
void ClickableLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) click();
    QLabel::mousePressEvent(e);
}

void ClickableLabel::enterEvent(QEnterEvent* e) {
    paint_label(this, hover_color_);
    QLabel::enterEvent(e);
}

void ClickableLabel::leaveEvent(QEvent* e) {
    paint_label(this, color_);
    QLabel::leaveEvent(e);
}

}  // namespace talvern::ui
