#include "ui/detail/working_file_section.h"

#include "core/cases/file_choice.h"
#include "core/foundation/strings.h"
#include "ui/detail/detail_frame.h"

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

void WorkingFileSection::load(const CaseView& view) {
    add_heading("今使うファイル（ワークスペース）");
    using namespace detail_widgets;

    if (auto working = choose_working_file(view.files)) {
        QFrame* b = band(this, WORKING_BAND, "working_file_band");
        auto* row = static_cast<QHBoxLayout*>(b->layout());
        auto* kind = label(b, "[" + qs(FileKind::label(working->kind)) + "]", WORKING_KIND, 0, true);
        kind->setObjectName("working_file_kind");
        row->addWidget(kind);
        QString name = "  " + qs(working->original_name);
        if (working->version > 0) name += QString(" v%1").arg(working->version);
        auto* name_label = label(b, name, nullptr, 0, true);
        name_label->setObjectName("working_file_name");
        row->addWidget(name_label);
        row->addStretch(1);
        FileRecord file = *working;
        row->addWidget(button(b, QString::fromUtf8(S::DETAIL_BTN_OPEN_FILE), "working_file_open",
                              [this, file] { frame_.open_file(file); }));
        row->addWidget(button(b, QString::fromUtf8(S::DETAIL_BTN_OPEN_FOLDER), "working_file_open_folder",
                              [this] { frame_.open_case_folder(); }));
        column()->addWidget(b);
    } else {
        auto* none = label(this, "  " + QString::fromUtf8(S::DETAIL_LABEL_FILES_NONE), NONE_COLOUR);
        none->setObjectName("working_file_none");
        column()->addWidget(none);
    }

    column()->addWidget(label(this, QString::fromUtf8(S::DETAIL_LABEL_ORIGINAL_SOURCE), SOURCE_COLOUR, 0, true));
    if (auto source = choose_source_contract(view.files)) {
        QFrame* b = band(this, SOURCE_BAND, "source_contract_band");
        auto* row = static_cast<QHBoxLayout*>(b->layout());
        row->addWidget(label(b, "[原文]", SOURCE_COLOUR, 0, true));
        auto* name_label = label(b, "  " + qs(source->original_name));
        name_label->setObjectName("source_contract_name");
        row->addWidget(name_label);
        row->addStretch(1);
        FileRecord file = *source;
        row->addWidget(button(b, QString::fromUtf8(S::DETAIL_BTN_OPEN_FILE), "source_contract_open",
                              [this, file] { frame_.open_file(file); }));
        column()->addWidget(b);
    } else {
        auto* none = label(this, "  " + QString::fromUtf8(S::DETAIL_LABEL_ORIGINAL_SOURCE_NONE), NONE_COLOUR);
        none->setObjectName("source_contract_none");
        column()->addWidget(none);
    }
}

}  // namespace talvern::ui
