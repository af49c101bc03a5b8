#pragma once
// 今使うファイル（ワークスペース）: the file to work on now, and below it the
// source contract (原文契約書) the revisions are compared with.
#include "ui/detail/detail_section.h"

class QLabel;

namespace talvern::ui {

class WorkingFileSection : public DetailSection {
    Q_OBJECT
public:
    using DetailSection::DetailSection;
    void load(const CaseView& view) override;

private:
    // A band: the tag, the file's text, "開く" and, for the working file,
    // "案件フォルダを開く". Object names start with `name`.
    void add_band(const char* name, const char* background, QLabel* tag, const QString& file_text,
                  const FileRecord& file, bool with_folder);
    void add_none(const char* name, const char* text);
};

}  // namespace talvern::ui
