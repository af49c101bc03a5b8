#include "ui/detail/cycle_widgets.h"

#include "core/foundation/strings.h"
#include "ui/shell/theme.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>

namespace talvern::ui {

QLabel* text_label(QWidget* parent, const QString& text, const char* color, int point_size, bool bold, int wrap) {
    auto* l = new QLabel(text, parent);
    if (color) paint_label(l, color);
    if (point_size > 0) {
        l->setFont(theme::font(point_size, bold));
    } else if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    if (wrap > 0) {
        l->setWordWrap(true);
        l->setMaximumWidth(wrap);
        // Nested layouts do not always ask a wrapped label for its height at
        // the width it gets: reserve the lines it needs at the wrap width.
        l->setMinimumHeight(l->heightForWidth(wrap));
    }
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QLabel* section_heading(QWidget* parent, const QString& text) { return text_label(parent, text, nullptr, 11, true); }

QFrame* framed_band(QWidget* parent, const char* object_name, const char* background, const char* border,
                    int border_px) {
    auto* f = new QFrame(parent);
    f->setObjectName(object_name);
    QString css = QString("QFrame#%1 { background: %2;").arg(object_name, background);
    if (border && border_px > 0) css += QString(" border: %1px solid %2;").arg(border_px).arg(border);
    f->setStyleSheet(css + " }");
    return f;
}

void paint_label(QLabel* label, const char* color, const char* background) {
    QString css = QString("color: %1;").arg(color);
    if (background) css += QString(" background: %1;").arg(background);
    label->setStyleSheet(css);
}

QWidget* open_button(QWidget* parent, const SectionHost& host, const FileRecord& file) {
    auto* b = new QPushButton(QString::fromUtf8(S::DETAIL_BTN_OPEN_FILE), parent);
    b->setObjectName("openFileButton");
    b->setProperty("storedPath", qs(file.stored_path));
    b->setMaximumWidth(60);
    auto open = host.open_file;
    QObject::connect(b, &QPushButton::clicked, b, [open, file] {
        if (open) open(file);
    });
    return b;
}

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
    : QLabel(text, parent), color_(color), hover_color_(hover_color), on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QString("color: %1;").arg(color_));
}

void ClickableLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) click();
    QLabel::mousePressEvent(e);
}

void ClickableLabel::enterEvent(QEnterEvent* e) {
    setStyleSheet(QString("color: %1;").arg(hover_color_));
    QLabel::enterEvent(e);
}

void ClickableLabel::leaveEvent(QEvent* e) {
    setStyleSheet(QString("color: %1;").arg(color_));
    QLabel::leaveEvent(e);
}

}  // namespace talvern::ui
