#pragma once
// ファイル履歴: the case's files in up to four groups (submitted originals,
// legal revisions, counterparty drafts, formatted copies), each a table in
// load order whose last row carries the latest mark; under them the button
// that adds files while the case is open.
#include "ui/detail/detail_section.h"

#include "ui/detail/record_table_model.h"
#include "ui/widgets/painted_rows.h"

#include <vector>

namespace talvern::ui {

// One group's files. Not sortable (the load order is the order); raw values
// under Qt::UserRole.
class FileHistoryModel : public RecordTableModel<FileRecord> {
public:
    enum Column { Name, Version, Size, UploadedAt, UploadedBy, Latest, Open, ColumnCount };
    // The files at `rows` of `files`, in that order.
    FileHistoryModel(std::shared_ptr<const std::vector<FileRecord>> files, std::vector<std::size_t> rows,
                     QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// The rows of one group: no headings, no grid, as tall as its rows (the
// workspace scrolls, not the list). Clicking the "開く" cell opens the file.
// Drawn by one widget: a case may have hundreds of versions in three groups.
class FileGroupView : public PaintedRows {
    Q_OBJECT
public:
    FileGroupView(FileHistoryModel* model, QWidget* parent);
    FileHistoryModel* files() const { return model_; }

signals:
    void open_requested(const FileRecord& file);

private:
    FileHistoryModel* model_;
};

class FileHistorySection : public DetailSection {
    Q_OBJECT
public:
    using DetailSection::DetailSection;
    void load(const CaseView& view) override;

private:
    void add_group(const char* object_name, const QString& title, const char* colour, bool bold,
                   const std::shared_ptr<const std::vector<FileRecord>>& files, std::vector<std::size_t> rows,
                   const QString& empty_text);
};

// "12 KB": bytes divided by 1024, rounded to a whole number.
QString kilobytes(std::int64_t bytes);

}  // namespace talvern::ui
