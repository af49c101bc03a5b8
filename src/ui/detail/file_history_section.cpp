/*
 * Shows the case's files as groups of painted rows. load sorts the indices of the case's file list
 * by kind into up to four groups. add_group gives each group a heading, followed by either a grey
 * placeholder or a FileGroupView over a FileHistoryModel of those indices. The model answers each
 * column per role and marks the last row of a group as the latest. A click on the open cell emits
 * open_requested with that row's record, which the section passes to frame_.open_file. Every model
 * in the section reads the one vector that shared_part returns.
 */
#include "ui/detail/file_history_section.h"

#include "core/foundation/strings.h"
#include "ui/detail/detail_frame.h"
#include "ui/shell/theme.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace talvern::ui {

namespace {
constexpr const char* GREY = "#9E9E9E";
constexpr const char* VERSION_COLOUR = "#5C6BC0";
constexpr const char* LATEST_COLOUR = "#2E7D32";
constexpr int ROW_HEIGHT = 26;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QString kilobytes(std::int64_t bytes) {
    // Rounds half away from zero: 1536 bytes is 1.5 and shows "2 KB", while 500 bytes is about
    // 0.49 and shows "0 KB".
    return QString("%1 KB").arg(static_cast<long long>(std::llround(static_cast<double>(bytes) / 1024.0)));
}

// ---- model -----------------------------------------------------------------------------

FileHistoryModel::FileHistoryModel(std::shared_ptr<const std::vector<FileRecord>> files, std::vector<std::size_t> rows,
                                   QObject* parent)
    // The rows show no headings; the titles name the columns for readers of the model.
    : RecordTableModel(std::move(files), std::move(rows), {"ファイル名", "版", "サイズ", "登録日時", "登録者", "最新", "操作"}, parent) {}

QVariant FileHistoryModel::data(const QModelIndex& index, int role) const {
    const FileRecord* rec = at(index);
    if (!rec) return {};
    const FileRecord& f = *rec;
    // The latest mark depends on position: the model keeps rows in the order given, so the last
    // row of each group is marked whatever its version number.
    const bool latest = index.row() == rowCount() - 1;
    const auto column = static_cast<Column>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case Name: return qs(f.original_name);
                // A version of 0 or below shows nothing; version 3 shows "v3".
                case Version: return f.version > 0 ? QString("v%1").arg(f.version) : QString();
                case Size: return kilobytes(f.file_size);
                case UploadedAt: return detail_widgets::minutes(f.uploaded_at);
                case UploadedBy: return "by " + qs(f.uploaded_by);
                case Latest: return latest ? QString::fromUtf8(S::DETAIL_LABEL_FILES_LATEST) : QString();
                case Open: return QString::fromUtf8(S::DETAIL_BTN_OPEN_FILE);
                default: return {};
            }
        // Raw values for each column: numbers, the time to the second, the bare uploader name, and
        // the file id under the open column. Columns without a raw form fall back to their display
        // text.
        case Qt::UserRole:
            switch (column) {
                case Version: return f.version;
                case Size: return static_cast<qlonglong>(f.file_size);
                case UploadedAt: return f.uploaded_at ? qs(f.uploaded_at->format_seconds()) : QString();
                case UploadedBy: return qs(f.uploaded_by);
                case Latest: return latest;
                case Open: return static_cast<qlonglong>(f.id);
                default: return data(index, Qt::DisplayRole);
            }
        case Qt::ForegroundRole:
            switch (column) {
                case Version: return theme::color(VERSION_COLOUR);
                case Size:
                case UploadedAt:
                case UploadedBy: return theme::color(GREY);
                case Latest: return theme::color(LATEST_COLOUR);
                default: return {};
            }
        case Qt::FontRole:
            if (column == Version) return theme::font(9);
            if (column == Latest) return theme::font(9, true);
            return {};
        case Qt::TextAlignmentRole:
            // Sizes are aligned right so the KB figures line up. Every other column aligns left,
            // including cells with no value.
            if (column == Size) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            return column == Name ? qs(f.original_name) : QVariant();
        default: return {};
    }
}

// ---- view ------------------------------------------------------------------------------

FileGroupView::FileGroupView(FileHistoryModel* model, QWidget* parent)
    : PaintedRows(model, ROW_HEIGHT, parent), model_(model) {
    // The view takes ownership of the model, so the model is deleted with the view.
    model->setParent(this);
    // Field widths in characters, as the rows were laid out in text. The
    // name takes what the pane leaves (up to its field of 32 characters it
    // rarely needs more); the other fields keep their widths.
    const QFontMetrics fm(font());
    // Widths are counted in advances of the digit zero. With a 7-pixel advance, for example, the
    // time column is 16*7+8 = 120 pixels.
    const int ch = fm.horizontalAdvance('0');
    set_cell_padding(3);
    set_stretch_column(FileHistoryModel::Name, 2 * ch);
    set_column_width(FileHistoryModel::Version, 5 * ch);
    set_column_width(FileHistoryModel::Size, 8 * ch + 8);
    set_column_width(FileHistoryModel::UploadedAt, 16 * ch + 8);
    set_column_width(FileHistoryModel::UploadedBy, 14 * ch);
    set_column_width(FileHistoryModel::Latest, 6 * ch);
    set_column_width(FileHistoryModel::Open, 6 * ch + 12);
    set_button_column(FileHistoryModel::Open);
    // The cap adds the fixed columns' widths to a name field of 32 characters plus 8 pixels. The
    // widget grows no wider than that, so the name column stops stretching there.
    setMaximumWidth(32 * ch + 8 + 5 * ch + 8 * ch + 8 + 16 * ch + 8 + 14 * ch + 6 * ch + 6 * ch + 12);

    connect(this, &PaintedRows::clicked, this, [this](const QModelIndex& index) {
        // Clicks on other columns are ignored. record(row) maps the row back to its FileRecord in
        // the shared list.
        if (index.column() == FileHistoryModel::Open) emit open_requested(model_->record(index.row()));
    });
}

// ---- section ---------------------------------------------------------------------------

void FileHistorySection::add_group(const char* object_name, const QString& title, const char* colour, bool bold,
                                   const std::shared_ptr<const std::vector<FileRecord>>& files,
                                   std::vector<std::size_t> rows, const QString& empty_text) {
    // A bold heading takes the body font size; a plain one passes 0 and keeps the default size.
    auto* heading = text_label(this, title, colour, bold ? theme::FONT_BODY.size : 0, bold);
    heading->setObjectName(QString(object_name) + "_label");
    column()->addWidget(heading);
    // An empty group still shows its heading, followed by an indented grey placeholder and no
    // view.
    if (rows.empty()) {
        auto* none = text_label(this, "    " + empty_text, GREY);
        none->setObjectName(QString(object_name) + "_none");
        column()->addWidget(none);
        return;
    }
    // The model takes over the index list and shares the file vector rather than copying it.
    auto* view = new FileGroupView(new FileHistoryModel(files, std::move(rows)), this);
    view->setObjectName(object_name);
    // The section is the connection's context, so the connection ends when the section is
    // destroyed.
    connect(view, &FileGroupView::open_requested, this, [this](const FileRecord& f) { frame_.open_file(f); });
    column()->addWidget(view);
}

void FileHistorySection::load(const CaseView& view) {
    add_heading("ファイル履歴");
    // When view is the frame's own case, shared_part returns a pointer into it rather than a copy.
    const std::shared_ptr<const std::vector<FileRecord>> files = shared_part(view, &CaseView::files);
    std::vector<std::size_t> originals, revisions, counterparty, formatted;
    for (std::size_t i = 0; i < files->size(); ++i) {
        const std::string& kind = (*files)[i].kind;
        // Each file goes to the first kind it matches. A file of any other kind joins no group and
        // is not shown.
        if (is_original_kind(kind)) originals.push_back(i);
        else if (kind == FileKind::LEGAL_REVISION) revisions.push_back(i);
        else if (kind == FileKind::COUNTERPARTY) counterparty.push_back(i);
        else if (kind == FileKind::FORMATTED) formatted.push_back(i);
    }
    const bool legal = view.legal_role();
    const QString none = QString::fromUtf8(S::DETAIL_LABEL_FILES_NONE);
    // The originals group always appears, even when it is empty.
    add_group("files_original", QString::fromUtf8(S::DETAIL_LABEL_FILES_ORIGINAL), "#1565C0", true,
              files, std::move(originals), none);
    // Revisions appear when there are any, and for a legal viewer even when there are none. The
    // counterparty and formatted groups appear only to a legal viewer, and only when they are not
    // empty.
    if (!revisions.empty() || legal)
        add_group("files_revision", QString::fromUtf8(S::DETAIL_LABEL_FILES_REVISION), "#2E7D32", true,
                  files, std::move(revisions), QString::fromUtf8(S::DETAIL_LABEL_FILES_REVISION_NONE));
    if (!counterparty.empty() && legal)
        add_group("files_counterparty", "▸ 相手方再提示版（再レビュー対象）", "#B71C1C", true, files, std::move(counterparty),
                  none);
    if (!formatted.empty() && legal)
        add_group("files_formatted", "▸ 整形済みファイル（参考）", GREY, false, files, std::move(formatted), none);

    // Files can be added at every status except completed.
    if (view.status() != Status::COMPLETED) {
        auto* add = detail_widgets::button(this, QString::fromUtf8(S::DETAIL_BTN_ADD_FILE), "btn_add_file",
                                           [this] { frame_.add_files(); });
        column()->addWidget(add, 0, Qt::AlignLeft);
    }
}

}  // namespace talvern::ui
