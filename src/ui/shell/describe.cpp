#include "ui/shell/describe.h"

#include "ui/widgets/painted_rows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>

namespace talvern::ui {

namespace {

// Texts on one line: line breaks become " / " so each widget stays one line
// (tables put their rows on lines of their own).
QString one_line(QString text) {
    text.replace("\r\n", "\n");
    text.replace('\n', " / ");
    text.replace(QChar(0x2029), " / ");
    return text.trimmed();
}

QString label_text(const QLabel& label) {
    if (label.textFormat() == Qt::PlainText) return one_line(label.text());
    if (label.textFormat() == Qt::RichText || Qt::mightBeRichText(label.text())) {
        QTextDocument doc;
        doc.setHtml(label.text());
        return one_line(doc.toPlainText());
    }
    return one_line(label.text());
}

QString tabs_text(const QTabBar& bar) {
    QStringList parts;
    for (int i = 0; i < bar.count(); ++i) {
        if (!bar.isTabVisible(i)) continue;
        QString caption = one_line(bar.tabText(i));
        parts << (i == bar.currentIndex() ? "*" + caption : caption);
    }
    return "tabs [" + parts.join(" | ") + "]";
}

QString cell(const QAbstractItemModel& model, const QModelIndex& index) {
    return one_line(model.data(index, Qt::DisplayRole).toString()).replace('\t', ' ');
}

// A model's rows as a person reads them: the row count, the headings when
// a heading bar shows them, then up to `max_rows` rows of cells.
QString rows_text(const QAbstractItemModel& model, const QModelIndex& root, bool headed, int max_rows) {
    int columns = model.columnCount(root);
    int rows = model.rowCount(root);
    QStringList lines;
    lines << QString("%1 rows").arg(rows);
    if (headed) {
        QStringList headings;
        for (int c = 0; c < columns; ++c)
            headings << one_line(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        lines << "| " + headings.join('\t');
    }
    for (int r = 0; r < rows && r < max_rows; ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) cells << cell(model, model.index(r, c, root));
        lines << "| " + cells.join('\t');
    }
    if (rows > max_rows) lines << QString("| … (%1 more)").arg(rows - max_rows);
    return lines.join('\n');
}

QString view_text(const QAbstractItemView& view, int max_rows) {
    const QAbstractItemModel* model = view.model();
    if (!model) return {};
    // Only tables and trees with a visible header bar have headings a person reads.
    const QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<const QTableView*>(&view)) header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<const QTreeView*>(&view)) header = tree->header();
    return rows_text(*model, view.rootIndex(), header && !header->isHidden(), max_rows);
}

// Widgets whose children are their own inner parts (a combo box's popup, a
// table's headers and viewport, an entry's buttons): they are described as one.
bool describes_its_children(const QWidget& w) {
    return qobject_cast<const QAbstractItemView*>(&w) || qobject_cast<const QComboBox*>(&w) ||
           qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QAbstractSpinBox*>(&w) ||
           qobject_cast<const QTextEdit*>(&w) || qobject_cast<const QPlainTextEdit*>(&w) ||
           qobject_cast<const QTabBar*>(&w) || qobject_cast<const QAbstractButton*>(&w);
}

void describe(const QWidget& w, const QWidget& root, int depth, int max_rows, QStringList& out) {
    if (qobject_cast<const QScrollBar*>(&w) || qobject_cast<const QSizeGrip*>(&w)) return;
    // A tab widget's own bar is described on the tab widget's line.
    if (auto* bar = qobject_cast<const QTabBar*>(&w); bar && qobject_cast<const QTabWidget*>(w.parentWidget())) return;
    QString line = QString(depth * 2, ' ') + w.metaObject()->className();
    if (!w.objectName().isEmpty() && !w.objectName().startsWith("qt_")) line += " #" + w.objectName();
    QString text = describe_widget_text(w, max_rows);
    QString indent(depth * 2 + 2, ' ');
    if (!text.isEmpty()) {
        QStringList parts = text.split('\n');
        line += ": " + parts.takeFirst();
        for (const QString& p : parts) line += "\n" + indent + p;
    }
    out << line;
    if (describes_its_children(w)) return;
    for (QObject* child : w.children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        if (!cw || cw->isWindow() || !cw->isVisibleTo(&root)) continue;
        describe(*cw, root, depth + 1, max_rows, out);
    }
}

}  // namespace

QString describe_widget_text(const QWidget& w, int max_rows) {
    if (auto* label = qobject_cast<const QLabel*>(&w)) return label_text(*label);
    if (auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        QString text = one_line(button->text());
        if (button->isCheckable() && !qobject_cast<const QTabBar*>(button->parentWidget()))
            text = (button->isChecked() ? "[x] " : "[ ] ") + text;
        if (!button->isEnabled()) text += " (無効)";
        return text.trimmed();
    }
    if (auto* combo = qobject_cast<const QComboBox*>(&w)) return "[" + one_line(combo->currentText()) + "]";
    if (auto* edit = qobject_cast<const QLineEdit*>(&w)) {
        if (edit->echoMode() == QLineEdit::Password || edit->echoMode() == QLineEdit::PasswordEchoOnEdit)
            return "[" + QString(edit->text().size(), '*') + "]";
        if (edit->text().isEmpty() && !edit->placeholderText().isEmpty())
            return "[] (" + one_line(edit->placeholderText()) + ")";
        return "[" + one_line(edit->text()) + "]";
    }
    if (auto* text = qobject_cast<const QTextEdit*>(&w)) return "[" + one_line(text->toPlainText()) + "]";
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(&w)) return "[" + one_line(plain->toPlainText()) + "]";
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(&w)) return "[" + spin->text() + "]";
    if (auto* bar = qobject_cast<const QProgressBar*>(&w)) return QString("%1%").arg(bar->value());
    if (auto* tabs = qobject_cast<const QTabWidget*>(&w)) return tabs_text(*tabs->tabBar());
    if (auto* bar = qobject_cast<const QTabBar*>(&w)) return tabs_text(*bar);
    if (auto* menus = qobject_cast<const QMenuBar*>(&w)) {
        QStringList titles;
        for (QAction* a : menus->actions())
            if (a->isVisible() && !a->isSeparator()) titles << QString(a->text()).remove('&');
        return "menus [" + titles.join(" | ") + "]";
    }
    if (auto* group = qobject_cast<const QGroupBox*>(&w)) {
        QString title = one_line(group->title());
        if (group->isCheckable()) title = (group->isChecked() ? "[x] " : "[ ] ") + title;
        return title;
    }
    if (auto* view = qobject_cast<const QAbstractItemView*>(&w)) return view_text(*view, max_rows);
    if (auto* rows = qobject_cast<const PaintedRows*>(&w))
        return rows->model() ? rows_text(*rows->model(), {}, false, max_rows) : QString();
    return {};
}

QString describe_widget_tree(const QWidget& root, int max_rows) {
    QStringList out;
    describe(root, root, 0, max_rows, out);
    return out.join('\n') + '\n';
}

}  // namespace talvern::ui
