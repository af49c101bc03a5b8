/*
 * Builds the status history section from a read-only table model over the case's shared history
 * entries and a table with a comment panel below it. The model gives display text (formatted time,
 * status labels, shortened comment) and, under Qt::UserRole, the raw stored value of each column.
 * load sets up the table, sizes it to at most eight rows and wires the selection model so that a
 * new current row fills the panel through show_comment, which reads the full entry back from the
 * model by row.
 */
#include "ui/detail/status_history_section.h"

#include "core/foundation/strings.h"
#include "ui/detail/detail_frame.h"
#include "ui/shell/theme.h"
#include "ui/widgets/themed_widgets.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace talvern::ui {

namespace {
constexpr int MAX_VISIBLE_ROWS = 8;
// The limit of history_comment_summary, in Unicode code points.
constexpr int COMMENT_CUT = 40;
constexpr int ROW_HEIGHT = 24;
// Pixel widths in Column order; load indexes this array for every column up to ColumnCount, so it
// needs at least five entries.
constexpr int COLUMN_WIDTHS[] = {140, 120, 120, 80, 200};
constexpr const char* PANEL_BACKGROUND = "#F8F9FA";
constexpr const char* PANEL_TEXT = "#212121";
constexpr const char* GREY = "#9E9E9E";
constexpr int PANEL_WRAP = 600;

QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

QString history_comment_summary(const std::string& comment) {
    QString text = qs(comment);
    // CRLF is folded first so that a Windows line break becomes a single " / " and no stray '\r'
    // is left.
    text.replace("\r\n", "\n");
    text.replace('\n', " / ");
    // Counted in characters, not UTF-16 units.
    const QList<uint> chars = text.toUcs4();
    // Example: a one-line comment of 45 characters returns its first 40 plus "…", 41 in all, and
    // one of exactly 40 comes back unchanged. Cutting code points keeps a character outside the
    // BMP from being split between its two UTF-16 halves.
    if (chars.size() <= COMMENT_CUT) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), COMMENT_CUT) + "…";
}

// ---- model -----------------------------------------------------------------------------

StatusHistoryModel::StatusHistoryModel(std::shared_ptr<const std::vector<StatusEntry>> entries, QObject* parent)
    : RecordTableModel(std::move(entries), {"日時", "変更前", "変更後", "操作者", "コメント（概要）"}, parent) {}

QVariant StatusHistoryModel::data(const QModelIndex& index, int role) const {
    const StatusEntry* rec = at(index);
    // When at() gives no record for the index, every role gets an empty QVariant.
    if (!rec) return {};
    const StatusEntry& e = *rec;
    const auto column = static_cast<Column>(index.column());
    if (role == Qt::DisplayRole) {
        switch (column) {
            case ChangedAt: return detail_widgets::minutes(e.changed_at);
            // An entry with no old status shows S::LABEL_NONE instead of a status label.
            case OldStatus: return e.old_status ? qs(Status::label(*e.old_status)) : QString::fromUtf8(S::LABEL_NONE);
            case NewStatus: return qs(Status::label(e.new_status));
            case ChangedBy: return qs(e.changed_by);
            case Comment: return history_comment_summary(e.comment);
            default: return {};
        }
    }
    // UserRole carries the unformatted values: the time with seconds, status codes rather than
    // labels and the whole comment, with empty text where a value is missing.
    if (role == Qt::UserRole) {
        switch (column) {
            case ChangedAt: return e.changed_at ? qs(e.changed_at->format_seconds()) : QString();
            case OldStatus: return e.old_status ? qs(*e.old_status) : QString();
            case NewStatus: return qs(e.new_status);
            case ChangedBy: return qs(e.changed_by);
            case Comment: return qs(e.comment);
            default: return {};
        }
    }
    return {};
}

// ---- section ---------------------------------------------------------------------------

void StatusHistorySection::load(const CaseView& view) {
    add_heading(QString::fromUtf8(S::DETAIL_LABEL_HISTORY));
    model_ = new StatusHistoryModel(shared_part(view, &CaseView::history), this);
    table_ = new QTableView(this);
    table_->setObjectName("history_table");
    // Set up as the table sets up its own header: a selected row shows in the titles.
    auto* titles = new DetailHeader(Qt::Horizontal, table_);
    titles->setSectionsClickable(true);
    titles->setHighlightSections(true);
    table_->setHorizontalHeader(titles);
    // Headers first, then the model: rows are never measured one by one.
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (int c = 0; c < StatusHistoryModel::ColumnCount; ++c) table_->setColumnWidth(c, COLUMN_WIDTHS[c]);
    // The comment column takes any width left over beyond its 200 pixels.
    table_->horizontalHeader()->setStretchLastSection(true);
    // As many rows as there are entries, but at most eight; the rest scroll.
    const int visible = std::min(model_->rowCount(), MAX_VISIBLE_ROWS);
    const int header = table_->horizontalHeader()->sizeHint().height();
    // Example: 3 entries, a 30-pixel header and a 1-pixel frame give 30 + 72 + 2 = 104 pixels; 20
    // entries are capped at 8 rows, giving 30 + 192 + 2 = 224, and the rest scroll.
    table_->setFixedHeight(header + visible * ROW_HEIGHT + 2 * table_->frameWidth());
    column()->addWidget(table_);

    detail_ = text_label(this, "（履歴を選択するとコメント全文を表示します）", GREY);
    detail_->setObjectName("history_comment_detail");
    detail_->setMaximumWidth(PANEL_WRAP);
    detail_->setAutoFillBackground(true);
    detail_->setMargin(6);
    set_background(detail_, theme::color(PANEL_BACKGROUND));
    column()->addWidget(detail_);

    // The selection model exists only after setModel, so this connection must come after it. When
    // the current index is cleared, currentRowChanged passes an invalid index, and the panel then
    // keeps its last text.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) show_comment(current.row());
            });
}

void StatusHistorySection::show_comment(int row) {
    const StatusEntry& e = model_->record(row);
    // The colour is set on both branches because the previous row may have left the panel grey or
    // dark.
    if (e.comment.empty()) {
        detail_->setText("（コメントなし）");
        set_foreground(detail_, theme::color(GREY));
    } else {
        detail_->setText(qs(e.comment));
        wrap_at(detail_, PANEL_WRAP);
        set_foreground(detail_, theme::color(PANEL_TEXT));
    }
}

}  // namespace talvern::ui
