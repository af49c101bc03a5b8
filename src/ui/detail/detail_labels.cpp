#include "ui/detail/detail_labels.h"

#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace talvern::ui {

DetailLabel::DetailLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

DetailLabel::~DetailLabel() = default;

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
    line_.reset();
}

namespace {
// Text that QLabel breaks or spreads itself: several lines, or tabs.
bool one_plain_line(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x2028 || u == 0x2029) return false;
    }
    return true;
}
}  // namespace

QSize DetailLabel::measure_line() const {
    if (!one_plain_line(measured_for_.text)) return {};
    line_ = std::make_unique<QTextLayout>(measured_for_.text, measured_for_.font);
    line_->setCacheEnabled(true);  // keeps the shaped glyphs for paintEvent
    line_->beginLayout();
    QTextLine line = line_->createLine();
    // The font's leading above the line, on a whole pixel, as QPainter's
    // text in a rectangle has it.
    line.setPosition(QPointF(0, std::ceil(std::max<qreal>(0, QFontMetricsF(measured_for_.font).leading()))));
    line_->endLayout();
    return QSize(static_cast<int>(std::ceil(line.naturalTextWidth())),
                 static_cast<int>(std::ceil(line.y() + line.ascent() + line.descent())));
}

QSize DetailLabel::measure_block() const {
    // Centring only moves the text; the size is the same without it.
    QSize box = measure_line();
    if (!box.isValid()) {
        const int flags = (measured_for_.alignment & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextExpandTabs;
        box = QFontMetrics(measured_for_.font).boundingRect(QRect(0, 0, 2000, 2000), flags, measured_for_.text).size();
    }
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

void DetailLabel::paintEvent(QPaintEvent* event) {
    if (!cacheable() || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    fill_hints();
    if (!line_) {
        QLabel::paintEvent(event);
        return;
    }
    // Where and in which colour QLabel would draw the same text.
    QStyleOption option;
    option.initFrom(this);
    const QRect inside = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Placed as QPainter::drawText places a line in a rectangle: by its
    // exact width and height, so that half pixels round the same way.
    const QTextLine line = line_->lineAt(0);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    QPointF at(inside.topLeft());
    const qreal height = line.y() + line.ascent() + line.descent();  // unrounded, as drawText centres it
    if (align & Qt::AlignRight) at.rx() += inside.width() - line.horizontalAdvance();
    else if (align & Qt::AlignHCenter) at.rx() += (inside.width() - line.horizontalAdvance()) / 2;
    if (align & Qt::AlignBottom) at.ry() += inside.height() - height;
    else if (align & Qt::AlignVCenter) at.ry() += (inside.height() - height) / 2;
    QPainter painter(this);
    painter.setPen(option.palette.color(foregroundRole()));
    painter.setClipRect(inside);
    line_->draw(&painter, at);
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
