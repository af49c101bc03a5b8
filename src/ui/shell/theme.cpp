#include "ui/shell/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStyleFactory>
#include <QTabWidget>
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

QString style_sheet() {
    QString out = page_qss() + inline_list_qss();
    for (const auto& look : kNotebooks) out += notebook_qss(look);
    // Entries show the accent colour while they have the focus.
    out += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %1; }\n")
               .arg(QLatin1String(CLR_ACCENT));
    return out;
}

namespace {
// Every label of the program shows its text as written. Screens make their
// labels with plain_label; this filter is the net under it, so that a label
// made any other way still never renders a user's markup (an <img> pointing at
// another host would be fetched with the viewer's credentials).
class PlainTextLabels : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish)
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

void apply_app_theme(QApplication& app) {
    if (QStyle* flat = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(flat);
    app.setStyleSheet(style_sheet());
    if (!app.findChild<QObject*>(QStringLiteral("plain_text_labels"), Qt::FindDirectChildrenOnly)) {
        auto* filter = new PlainTextLabels(&app);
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
