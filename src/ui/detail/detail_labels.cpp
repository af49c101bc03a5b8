#include "ui/detail/detail_labels.h"

#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace talvern::ui {

struct DetailLabel::Measures {
    static constexpr int HFW_SLOTS = 4;
    QSize size_hint;
    QSize minimum_hint;
    int hfw_width[HFW_SLOTS] = {-1, -1, -1, -1};
    int hfw_height[HFW_SLOTS] = {};
    int hfw_next = 0;
    // The text on one line, laid out for painting; none for a text of
    // several lines or with tabs, which QLabel lays out itself.
    std::unique_ptr<QTextLayout> line;
};

namespace {
struct InputsHash {
    size_t operator()(const DetailLabel::Inputs& in) const {
        const QMargins& m = in.margins;
        return qHashMulti(0, in.text, in.font, m.left(), m.top(), m.right(), m.bottom(), in.margin, in.alignment,
                          in.wrap, in.minimum.width(), in.minimum.height(), in.maximum.width(), in.maximum.height());
    }
};

// Above this many texts a store starts again; labels keep what they hold.
constexpr size_t MAX_KEPT_MEASURES = 4096;

// What `store` keeps for `key`, made by `make` when it holds none yet.
template <class Store, class Make>
const typename Store::mapped_type& kept(Store& store, typename Store::key_type key, Make make) {
    if (auto it = store.find(key); it != store.end()) return it->second;
    if (store.size() >= MAX_KEPT_MEASURES) store.clear();
    return store.emplace(std::move(key), make()).first->second;
}

// One UI thread measures and paints; the stores are not shared with others.
std::unordered_map<DetailLabel::Inputs, std::shared_ptr<DetailLabel::Measures>, InputsHash>& measure_store() {
    static std::unordered_map<DetailLabel::Inputs, std::shared_ptr<DetailLabel::Measures>, InputsHash> store;
    return store;
}

struct ExtentKey {
    QString text;
    QFont font;
    int flags;
    QRect box;
    bool operator==(const ExtentKey&) const = default;
};
struct ExtentKeyHash {
    size_t operator()(const ExtentKey& k) const {
        return qHashMulti(0, k.text, k.font, k.flags, k.box.x(), k.box.y(), k.box.width(), k.box.height());
    }
};
std::unordered_map<ExtentKey, QSize, ExtentKeyHash>& extent_store() {
    static std::unordered_map<ExtentKey, QSize, ExtentKeyHash> store;
    return store;
}

struct HeaderKey {
    QString title;
    QFont font;
    int orientation;
    const QStyle* style;
    bool operator==(const HeaderKey&) const = default;
};
struct HeaderKeyHash {
    size_t operator()(const HeaderKey& k) const {
        return qHashMulti(0, k.title, k.font, k.orientation, reinterpret_cast<quintptr>(k.style));
    }
};
std::unordered_map<HeaderKey, QSize, HeaderKeyHash>& header_store() {
    static std::unordered_map<HeaderKey, QSize, HeaderKeyHash> store;
    return store;
}
}  // namespace

void DetailLabel::forget_measures() {
    measure_store().clear();
    extent_store().clear();
    header_store().clear();
}

DetailHeader::DetailHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {}

QSize DetailHeader::sectionSizeFromContents(int logical_index) const {
    const QAbstractItemModel* m = model();
    // Under a style sheet the size may depend on rules that select this very widget.
    if (!m || isSortIndicatorShown() || style() != QApplication::style() || !qApp->styleSheet().isEmpty())
        return QHeaderView::sectionSizeFromContents(logical_index);
    // A title with a size, font or icon of its own from the model is measured as QHeaderView does.
    for (int role : {Qt::SizeHintRole, Qt::FontRole, Qt::DecorationRole})
        if (m->headerData(logical_index, orientation(), role).isValid())
            return QHeaderView::sectionSizeFromContents(logical_index);
    return kept(header_store(),
                {m->headerData(logical_index, orientation(), Qt::DisplayRole).toString(), font(),
                 static_cast<int>(orientation()), style()},
                [&] { return QHeaderView::sectionSizeFromContents(logical_index); });
}

QSize text_extent(const QFont& font, int flags, const QString& text, const QRect& box) {
    return kept(extent_store(), {text, font, flags, box},
                [&] { return QFontMetrics(font).boundingRect(box, flags, text).size(); });
}

DetailButton::DetailButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QSize DetailButton::sizeHint() const {
    if (!icon().isNull() || menu()) return QPushButton::sizeHint();
    // QPushButton's own steps for a text button, with the text measured once.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString shown = text().isEmpty() ? QStringLiteral("XXXX") : text();
    // As QFontMetrics::size measures it.
    const QSize contents = text_extent(font(), Qt::TextShowMnemonic | Qt::TextLongestVariant, shown, QRect());
    option.rect.setSize(contents);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

DetailRadio::DetailRadio(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

QSize DetailRadio::sizeHint() const {
    if (!icon().isNull()) return QRadioButton::sizeHint();
    // QRadioButton's own steps for a text button, with the text measured once.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    QSize contents(0, 0);
    if (!text().isEmpty()) {
        // As QStyle::itemTextRect measures it for a button it takes as disabled.
        contents = text_extent(font(), Qt::TextShowMnemonic, text(), QRect());
        if (style()->styleHint(QStyle::SH_EtchDisabledText)) contents += QSize(1, 1);
    }
    return style()->sizeFromContents(QStyle::CT_RadioButton, &option, contents, this);
}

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
    if (measures_ && now == measured_for_) return;
    measures_ = kept(measure_store(), now, [] { return std::make_shared<Measures>(); });
    measured_for_ = std::move(now);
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
    auto& layout = measures_->line;
    layout = std::make_unique<QTextLayout>(measured_for_.text, measured_for_.font);
    layout->setCacheEnabled(true);  // keeps the shaped glyphs for paintEvent
    layout->beginLayout();
    QTextLine line = layout->createLine();
    // The font's leading above the line, on a whole pixel, as QPainter's
    // text in a rectangle has it.
    line.setPosition(QPointF(0, std::ceil(std::max<qreal>(0, QFontMetricsF(measured_for_.font).leading()))));
    layout->endLayout();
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
    Measures& m = *measures_;
    if (m.size_hint.isValid()) return;
    if (!measured_for_.wrap && !measured_for_.text.isEmpty()) {
        // Unwrapped text needs its whole width and height at least.
        m.size_hint = m.minimum_hint = measure_block();
    } else {
        m.size_hint = QLabel::sizeHint();
        m.minimum_hint = QLabel::minimumSizeHint();
    }
}

void DetailLabel::paintEvent(QPaintEvent* event) {
    if (!cacheable() || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    fill_hints();
    const QTextLayout* layout = measures_->line.get();
    if (!layout) {
        QLabel::paintEvent(event);
        return;
    }
    // Where and in which colour QLabel would draw the same text.
    QStyleOption option;
    option.initFrom(this);
    const QRect inside = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Placed as QPainter::drawText places a line in a rectangle: by its
    // exact width and height, so that half pixels round the same way.
    const QTextLine line = layout->lineAt(0);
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
    layout->draw(&painter, at);
}

QSize DetailLabel::sizeHint() const {
    if (!cacheable()) return QLabel::sizeHint();
    fill_hints();
    return measures_->size_hint;
}

QSize DetailLabel::minimumSizeHint() const {
    if (!cacheable()) return QLabel::minimumSizeHint();
    fill_hints();
    return measures_->minimum_hint;
}

int DetailLabel::heightForWidth(int width) const {
    if (!cacheable() || !wordWrap()) return QLabel::heightForWidth(width);
    refresh();
    Measures& m = *measures_;
    for (int i = 0; i < Measures::HFW_SLOTS; ++i)
        if (m.hfw_width[i] == width) return m.hfw_height[i];
    const int height = QLabel::heightForWidth(width);
    m.hfw_width[m.hfw_next] = width;
    m.hfw_height[m.hfw_next] = height;
    m.hfw_next = (m.hfw_next + 1) % Measures::HFW_SLOTS;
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
    const bool wide = text_extent(label->font(), Qt::TextExpandTabs, label->text(), QRect(0, 0, 4 * width, 2000)).width() > width;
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
