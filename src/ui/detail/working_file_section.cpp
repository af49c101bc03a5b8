/*
 * Builds the section that shows the case's current working file and, under its own heading, the
 * source contract. Each appears as a coloured band with an open button, or as a grey line when
 * choose_working_file or choose_source_contract finds nothing. load picks the files and formats
 * their text, and add_band and add_none lay out the rows, naming each widget from the band's name.
 */
#include "ui/detail/working_file_section.h"

#include "core/cases/file_choice.h"
#include "core/foundation/strings.h"
#include "ui/detail/detail_frame.h"
#include "ui/shell/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvern::ui {

namespace {
constexpr const char* WORKING_BAND = "#E3F2FD";
constexpr const char* WORKING_KIND = "#1565C0";
constexpr const char* SOURCE_BAND = "#F3E5F5";
constexpr const char* SOURCE_COLOUR = "#6A1B9A";
constexpr const char* NONE_COLOUR = "#9E9E9E";

QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void WorkingFileSection::add_band(const char* name, const char* background, QLabel* tag, const QString& file_text,
                                  const FileRecord& file, bool with_folder) {
    using namespace detail_widgets;
    QFrame* b = band(this, background, (std::string(name) + "_band").c_str());
    // The static_cast relies on band() giving its frame a horizontal row layout.
    auto* row = static_cast<QHBoxLayout*>(b->layout());
    // The tag is created with the section as parent and is moved into the band here.
    tag->setParent(b);
    row->addWidget(tag);
    auto* text = text_label(b, file_text, nullptr, with_folder ? theme::FONT_BODY.size : 0, with_folder);
    text->setObjectName(QString(name) + "_name");
    text->setWordWrap(true);
    // Stretch 1 lets the text take the spare width, which pushes the buttons to the right end.
    row->addWidget(text, 1);
    row->addWidget(button(b, QString::fromUtf8(S::DETAIL_BTN_OPEN_FILE), (std::string(name) + "_open").c_str(),
                          [this, file] { frame_.open_file(file); }));
    if (with_folder)
        row->addWidget(button(b, QString::fromUtf8(S::DETAIL_BTN_OPEN_FOLDER), (std::string(name) + "_open_folder").c_str(),
                              [this] { frame_.open_case_folder(); }));
    column()->addWidget(b);
}

void WorkingFileSection::add_none(const char* name, const char* text) {
    auto* none = text_label(this, "  " + QString::fromUtf8(text), NONE_COLOUR);
    none->setObjectName(QString(name) + "_none");
    column()->addWidget(none);
}

void WorkingFileSection::load(const CaseView& view) {
    using namespace detail_widgets;
    add_heading("今使うファイル（ワークスペース）");
    if (auto working = choose_working_file(view.files)) {
        auto* kind = text_label(this, "[" + qs(FileKind::label(working->kind)) + "]", WORKING_KIND, theme::FONT_BODY.size, true);
        kind->setObjectName("working_file_kind");
        QString name = "  " + qs(working->original_name);
        // A version of 0 or less adds nothing; version 3 appends " v3".
        if (working->version > 0) name += QString(" v%1").arg(working->version);
        add_band("working_file", WORKING_BAND, kind, name, *working, true);
    } else {
        add_none("working_file", S::DETAIL_LABEL_FILES_NONE);
    }

    column()->addWidget(text_label(this, QString::fromUtf8(S::DETAIL_LABEL_ORIGINAL_SOURCE), SOURCE_COLOUR, theme::FONT_BODY.size, true));
    if (auto source = choose_source_contract(view.files))
        add_band("source_contract", SOURCE_BAND, text_label(this, "[原文]", SOURCE_COLOUR, theme::FONT_BODY.size, true),
                 "  " + qs(source->original_name), *source, false);
    else
        add_none("source_contract", S::DETAIL_LABEL_ORIGINAL_SOURCE_NONE);
}

}  // namespace talvern::ui
