#include "ui/detail/detail_labels.h"

#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QFontMetrics>

namespace talvern::ui {

DetailLabel::DetailLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

bool DetailLabel::plain_block() const {
    return textFormat() == Qt::PlainText && !wordWrap() && indent() < 0 && frameWidth() == 0 && !text().isEmpty() &&
           !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) &&
           pixmap().isNull() && !buddy();
}

QSize DetailLabel::measure() const {
    // A style may still set the font or margins: measure what will be shown.
    ensurePolished();
    const QString shown = text();
    const QFont f = font();
    const QMargins margins = contentsMargins();
    const int alignment = static_cast<int>(this->alignment());
    if (shown != measured_text_ || f != measured_font_ || margins != measured_margins_ || margin() != measured_margin_ ||
        alignment != measured_alignment_) {
        // Centring only moves the text; the size is the same without it.
        const int flags = (alignment & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextExpandTabs;
        const QRect box = QFontMetrics(f).boundingRect(QRect(0, 0, 2000, 2000), flags, shown);
        const int extra = 2 * margin();
        measured_ = QSize(box.width() + extra + margins.left() + margins.right(),
                          box.height() + extra + margins.top() + margins.bottom());
        measured_text_ = shown;
        measured_font_ = f;
        measured_margins_ = margins;
        measured_margin_ = margin();
        measured_alignment_ = alignment;
    }
    return measured_.expandedTo(minimumSize());
}

QSize DetailLabel::sizeHint() const { return plain_block() ? measure() : QLabel::sizeHint(); }

// Unwrapped text needs its whole width and height at least.
QSize DetailLabel::minimumSizeHint() const { return plain_block() ? measure() : QLabel::minimumSizeHint(); }

QLabel* text_label(QWidget* parent, const QString& text, const char* color, int point_size, bool bold, int wrap) {
    auto* l = new DetailLabel(text, parent);
    if (point_size > 0) {
        l->setFont(theme::font(point_size, bold));
    } else if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    if (color) paint_label(l, color);
    if (wrap > 0) wrap_at(l, wrap);
    return l;
}

QLabel* section_heading(QWidget* parent, const QString& text) { return text_label(parent, text, nullptr, 11, true); }

void paint_label(QLabel* label, const char* color, const char* background) {
    if (!label) return;
    if (color) set_foreground(label, theme::color(color));
    if (background) set_background(label, theme::color(background));
}

void wrap_at(QLabel* label, int width) {
    const QString text = label->text();
    const bool wide = text.contains('\n') || label->fontMetrics().horizontalAdvance(text) > width;
    label->setWordWrap(wide);
    if (wide) {
        label->setMaximumWidth(width);
        label->setMinimumHeight(label->heightForWidth(width));
    } else {
        label->setMinimumHeight(0);
    }
}

QLabel* selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace talvern::ui
