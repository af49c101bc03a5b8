#pragma once
// A read-only table of text rows for the small tables of the screens (an
// audit's histories, the cross-tabulations, the authentication log): fixed
// columns with a heading, a width and an alignment; rows of cells with an
// optional text and background colour. Shown in a tree view with the shared
// table look, sized to a number of visible rows.
#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

class QAbstractItemView;
class QFont;
class QTreeView;
class QWidget;

namespace talvern::ui {

struct TextColumn {
    QString heading;
    int width = 100;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Text the column must show whole (such as a time stamp); widens the
    // column beyond `width` where the font needs it.
    QString fit = {};
};

// The width a column needs for `width` pixels and its `fit` text in `font`.
int column_width(const QFont& font, int width, const QString& fit);

struct TextRow {
    QStringList cells;
    QColor foreground;  // invalid: the table's text colour
    QColor background;  // invalid: the table's background
};

class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(std::vector<TextColumn> columns, QObject* parent = nullptr);

    void set_rows(std::vector<TextRow> rows);
    const std::vector<TextRow>& rows() const { return rows_; }
    const std::vector<TextColumn>& columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<TextColumn> columns_;
    std::vector<TextRow> rows_;
};

struct TextTableLook {
    int visible_rows = 6;  // 0: no fixed height, the view takes the room it is given
    bool selectable = false;
    int min_column_width = 20;
};

// A tree view over the model with the shared table look, the columns' widths,
// a vertical scroll bar as needed, and the height of `visible_rows` rows.
QTreeView* make_text_table(QWidget* parent, TextTableModel* model, const TextTableLook& look);
// Sets the view's height to show `rows` rows below its headings.
void set_visible_rows(QTreeView* view, int rows);
// Paints each row's BackgroundRole colour, which the shared table style sheet
// would otherwise paint over (selected rows keep the selection colour).
void show_row_backgrounds(QAbstractItemView* view);

}  // namespace talvern::ui
