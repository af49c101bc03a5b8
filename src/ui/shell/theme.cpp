#include "ui/shell/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>

namespace talvern::ui::theme {

QColor color(const char* token) { return QColor(QString::fromLatin1(token)); }

QFont font(int point_size, bool bold) {
    QFont f = QApplication::font();
    f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

QFont font(FontToken token) { return font(token.size, token.bold); }

namespace {

QString sel(const char* widget, const char* style) {
    return QStringLiteral("%1[%2=\"%3\"]").arg(QLatin1String(widget), QLatin1String(STYLE_PROPERTY), QLatin1String(style));
}

QString inline_list_qss() {
    QString out;
    for (const char* view : {"QTreeView", "QTableView", "QListView"}) {
        const QString s = sel(view, STYLE_INLINE_LIST);
        out += QStringLiteral(
                   "%1 { background-color: %2; alternate-background-color: %3; color: %4; border: none;"
                   " font-size: %5pt; font-weight: normal; selection-background-color: %6; selection-color: %7; }\n"
                   "%1::item { height: %8px; border: none; }\n"
                   "%1::item:selected { background-color: %6; color: %7; }\n"
                   "%1 QHeaderView { background-color: %9; border: none; }\n"
                   "%1 QHeaderView::section { background-color: %9; color: %10; font-size: %11pt;"
                   " font-weight: bold; border: none; padding: 4px 6px; }\n"
                   // The heading keeps its colours under the pointer.
                   "%1 QHeaderView::section:hover { background-color: %9; color: %10; }\n")
                   .arg(s, QLatin1String(CLR_TBL_ROW_EVEN), QLatin1String(CLR_TBL_ROW_ODD), QLatin1String(CLR_TEXT))
                   .arg(FONT_TBL_BODY.size)
                   .arg(QLatin1String(CLR_TBL_SELECT), QLatin1String(CLR_TBL_SELECT_FG))
                   .arg(TBL_ROW_HEIGHT)
                   .arg(QLatin1String(CLR_TBL_HDR_BG), QLatin1String(CLR_TBL_HDR_FG))
                   .arg(FONT_TBL_HDR.size);
    }
    return out;
}

struct NotebookLook {
    const char* style;
    const char* background;
    int tab_font_size;
    Spacing tab_padding;
};
const NotebookLook kNotebooks[] = {
    {STYLE_HOME_NOTEBOOK, CLR_BG, 11, {16, 6}},
    {STYLE_ANALYSIS_NOTEBOOK, "#F8FAFC", 10, {14, 5}},
};

QString notebook_qss(const NotebookLook& look) {
    const QString s = sel("QTabWidget", look.style);
    return QStringLiteral(
               "%1 { background-color: %2; border: none; }\n"
               "%1::pane { background-color: %2; border: none; }\n"
               "%1::tab-bar { top: 4px; }\n"
               "%1 > QTabBar { background-color: %2; }\n"
               "%1 > QTabBar::tab { background-color: %2; color: %3; font-size: %4pt;"
               " padding: %5px %6px; border: none; }\n"
               "%1 > QTabBar::tab:selected { background-color: #FFFFFF; color: %7; }\n"
               "%1 > QTabBar::tab:hover:!selected { background-color: %8; color: %7; }\n")
        .arg(s, QLatin1String(look.background), QLatin1String(CLR_MUTED))
        .arg(look.tab_font_size)
        .arg(look.tab_padding.y)
        .arg(look.tab_padding.x)
        .arg(QLatin1String(CLR_TEXT), QLatin1String(CLR_DIVIDER));
}

const NotebookLook& notebook_look(const char* style) {
    for (const auto& look : kNotebooks)
        if (QLatin1String(look.style) == QLatin1String(style)) return look;
    return kNotebooks[0];
}

QString page_qss() {
    return QStringLiteral("%1 { background-color: %2; }\n").arg(sel("QWidget", STYLE_PAGE), QLatin1String(CLR_BG));
}

}  // namespace

namespace {
// Entries show the accent colour while they have the focus.
QString entry_focus_qss() {
    return QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %1; }\n")
        .arg(QLatin1String(CLR_ACCENT));
}
}  // namespace

QString style_sheet() {
    QString out = page_qss() + inline_list_qss();
    for (const auto& look : kNotebooks) out += notebook_qss(look);
    return out + entry_focus_qss();
}

void give_entry_focus_look(QWidget* entry) {
    if (!entry) return;
    const QString own = entry->styleSheet();
    // A sheet of the entry's own that draws a border decides the border
    // itself, in every state; otherwise the focus rule comes first, so that
    // the entry's own rules still win wherever they say something.
    const QString rule = entry_focus_qss();
    const QString sheet = own.contains(QLatin1String("border")) || own.startsWith(rule) ? own : rule + own;
    // Set even when unchanged: a line edit takes what its sheet says of its
    // password character only at a change of style, and a sheet set before
    // the first polish under a parent with a sheet of its own brings none.
    if (!sheet.isEmpty()) entry->setStyleSheet(sheet);
}

namespace {
bool is_entry(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o) ||
           qobject_cast<const QTextEdit*>(o);
}

// The program's look, as widgets are first polished. Every label shows its
// text as written: screens make their labels with plain_label, and this is
// the net under it, so that a label made any other way still never renders a
// user's markup (an <img> pointing at another host would be fetched with the
// viewer's credentials). Entries get their focus colour here too: a style
// sheet on the whole application would put every widget of every screen
// through the style sheet machinery at each polish, size question and paint,
// for the sake of the few entries.
//
// A widget keeps the application's palette and font unless it was given its
// own: a tinted band or pane colours itself, not the outlines of the scroll
// bars, boxes and buttons inside it, and a heading's font stays its own.
// Only a widget that did inherit something is reset, when it is polished or
// when its parent changes later.
void keep_application_palette(QWidget* w) {
    if (w->testAttribute(Qt::WA_SetPalette)) return;
    QPalette own = QApplication::palette(w);
    if (w->palette() == own) return;
    // Every role marked as the widget's own, so that nothing of the
    // parent's is resolved into it.
    own.setResolveMask(~QPalette::ResolveMask(0));
    w->setPalette(own);
}

void keep_application_font(QWidget* w) {
    if (w->testAttribute(Qt::WA_SetFont)) return;
    QFont own = QApplication::font(w);
    if (w->font() == own) return;
    own.setResolveMask(QFont::AllPropertiesResolved);
    w->setFont(own);
}

class ThemeNet : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Polish && type != QEvent::PaletteChange && type != QEvent::FontChange) ||
            !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        auto* w = static_cast<QWidget*>(watched);
        if (type != QEvent::Polish) {
            // What a polished widget inherits later is put back the same way.
            if (w->testAttribute(Qt::WA_WState_Polished) && !w->isWindow()) {
                if (type == QEvent::PaletteChange) keep_application_palette(w);
                else keep_application_font(w);
            }
            return QObject::eventFilter(watched, event);
        }
        if (!w->isWindow()) {
            keep_application_palette(w);
            keep_application_font(w);
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && label->textFormat() == Qt::AutoText)
            label->setTextFormat(Qt::PlainText);
        else if (is_entry(w))
            give_entry_focus_look(w);
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

namespace {
// Scroll bars drawn flat in the theme's colours: a plain groove, a plain
// handle, the arrows on the groove. Fusion fills its groove and handle with
// gradients, and the raster engine hands a gradient fill of a tall bar to
// worker threads, line by line, at every paint of every bar: on opening a
// screen that costs more than painting the rest of it. Plain fills are drawn
// directly.
class ThemeStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        painter->fillRect(bar->rect, color(SCROLL_GROOVE));
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const bool enabled = bar->state & State_Enabled;
        const bool sunken = bar->state & State_Sunken;
        const bool over = bar->state & State_MouseOver;
        for (const SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            const QRect r = proxy()->subControlRect(control, bar, part, widget);
            if (!r.isValid()) continue;
            if (enabled && (bar->activeSubControls & part) && (sunken || over))
                painter->fillRect(r, color(sunken ? SCROLL_HANDLE : SCROLL_HOVER_BACK));
            QStyleOption arrow(*bar);
            arrow.rect = r;
            arrow.state = bar->state & State_Enabled;
            PrimitiveElement shape;
            if (part == SC_ScrollBarSubLine) shape = horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp;
            else shape = horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown;
            proxy()->drawPrimitive(shape, &arrow, painter, widget);
        }
        const QRect slider = proxy()->subControlRect(control, bar, SC_ScrollBarSlider, widget);
        if (!enabled || bar->minimum >= bar->maximum || !slider.isValid()) return;
        const bool on_handle = bar->activeSubControls & SC_ScrollBarSlider;
        const char* shade = on_handle && sunken ? SCROLL_HANDLE_DOWN : on_handle && over ? SCROLL_HANDLE_HOVER
                                                                                          : SCROLL_HANDLE;
        // A little air along the groove's sides.
        const QRect handle = horizontal ? slider.adjusted(0, 2, 0, -2) : slider.adjusted(2, 0, -2, 0);
        painter->fillRect(handle, color(shade));
    }

private:
    static constexpr const char* SCROLL_GROOVE = "#F1F3F6";
    static constexpr const char* SCROLL_HOVER_BACK = "#E2E6EC";
    static constexpr const char* SCROLL_HANDLE = "#C3CAD4";
    static constexpr const char* SCROLL_HANDLE_HOVER = "#A7B0BD";
    static constexpr const char* SCROLL_HANDLE_DOWN = "#8C96A5";
};
}  // namespace

void apply_app_theme(QApplication& app) {
    if (QStyle* flat = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(new ThemeStyle(flat));
    // The named styles travel with the widgets that use them (style_page,
    // style_inline_list, style_notebook); the application carries no sheet.
    app.setStyleSheet(QString());
    if (!app.findChild<QObject*>(QStringLiteral("plain_text_labels"), Qt::FindDirectChildrenOnly)) {
        auto* filter = new ThemeNet(&app);
        filter->setObjectName(QStringLiteral("plain_text_labels"));
        app.installEventFilter(filter);
    }
}

void style_inline_list(QAbstractItemView* view) {
    if (!view) return;
    view->setProperty(STYLE_PROPERTY, QString::fromLatin1(STYLE_INLINE_LIST));
    view->setFont(font(FONT_TBL_BODY));
    view->setFrameShape(QFrame::NoFrame);
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        tree->setUniformRowHeights(true);
        tree->header()->setFont(font(FONT_TBL_HDR));
    }
    // The view's own sheet gives the look without the application sheet too.
    view->setStyleSheet(inline_list_qss());
}

void style_notebook(QTabWidget* notebook, const char* style) {
    if (!notebook) return;
    const NotebookLook& look = notebook_look(style);
    notebook->setProperty(STYLE_PROPERTY, QString::fromLatin1(look.style));
    notebook->setDocumentMode(true);
    notebook->setStyleSheet(notebook_qss(look));
}

void style_page(QWidget* page) {
    if (!page) return;
    page->setProperty(STYLE_PROPERTY, QString::fromLatin1(STYLE_PAGE));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, color(CLR_BG));
    page->setPalette(pal);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

}  // namespace talvern::ui::theme
