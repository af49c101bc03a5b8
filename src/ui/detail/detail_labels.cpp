#include "ui/detail/detail_labels.h"

#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QFontMetrics>

namespace talvern::ui {

DetailLabel::DetailLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

DetailLabel::Inputs DetailLabel::inputs() const {
    return {text(),      font(),     contentsMargins(), margin(), static_cast<int>(alignment()),
            wordWrap(), minimumSize(), maximumSize()};
}

bool DetailLabel::cacheable() const {
    return textFormat() == Qt::PlainText && indent() < 0 && frameWidth() == 0 && pixmap().isNull() && !buddy() &&
           !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
}

void DetailLabel::refresh() const {
    // A style may still set the font or margins: measure what will be shown.
    ensurePolished();
    Inputs now = inputs();
    if (now == measured_for_) return;
    measured_for_ = std::move(now);
    size_hint_ = minimum_hint_ = QSize();
    for (int& w : hfw_width_) w = -1;
}

QSize DetailLabel::measure_block() const {
    // Centring only moves the text; the size is the same without it.
    const int flags = (measured_for_.alignment & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextExpandTabs;
    const QRect box = QFontMetrics(measured_for_.font).boundingRect(QRect(0, 0, 2000, 2000), flags, measured_for_.text);
    const QMargins& m = measured_for_.margins;
    const int extra = 2 * measured_for_.margin;
    return QSize(box.width() + extra + m.left() + m.right(), box.height() + extra + m.top() + m.bottom())
        .expandedTo(measured_for_.minimum);
}

void DetailLabel::fill_hints() const {
    refresh();
    if (size_hint_.isValid()) return;
    if (!measured_for_.wrap && !measured_for_.text.isEmpty()) {
        // Unwrapped text needs its whole width and height at least.
        size_hint_ = minimum_hint_ = measure_block();
    } else {
        size_hint_ = QLabel::sizeHint();
        minimum_hint_ = QLabel::minimumSizeHint();
    }
}

QSize DetailLabel::sizeHint() const {
    if (!cacheable()) return QLabel::sizeHint();
    fill_hints();
    return size_hint_;
}

QSize DetailLabel::minimumSizeHint() const {
    if (!cacheable()) return QLabel::minimumSizeHint();
    fill_hints();
    return minimum_hint_;
}

int DetailLabel::heightForWidth(int width) const {
    if (!cacheable() || !wordWrap()) return QLabel::heightForWidth(width);
    refresh();
    for (int i = 0; i < HFW_SLOTS; ++i)
        if (hfw_width_[i] == width) return hfw_height_[i];
    const int height = QLabel::heightForWidth(width);
    hfw_width_[hfw_next_] = width;
    hfw_height_[hfw_next_] = height;
    hfw_next_ = (hfw_next_ + 1) % HFW_SLOTS;
    return height;
}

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
    // Lines broken in the text itself need no wrapping; only a line wider
    // than `width` does.
    const QRect box = label->fontMetrics().boundingRect(QRect(0, 0, 4 * width, 2000), Qt::TextExpandTabs, label->text());
    const bool wide = box.width() > width;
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
