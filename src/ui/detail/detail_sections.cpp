/*
 * Maps each section id to the widget that builds it. The case-data, file and history sections are
 * constructed here directly. Every review-cycle and requester-view section is handed to
 * make_cycle_section with its own id, and the context panel is likewise built by the cycle code.
 */
#include "ui/detail/detail_sections.h"

#include "ui/detail/cycle_sections.h"
#include "ui/detail/detail_frame.h"
#include "ui/detail/checklist_section.h"
#include "ui/detail/detail_section.h"
#include "ui/detail/file_history_section.h"
#include "ui/detail/meta_section.h"
#include "ui/detail/status_change_section.h"
#include "ui/detail/status_history_section.h"
#include "ui/detail/working_file_section.h"

namespace talvern::ui {

DetailSection* make_detail_section(DetailSectionId id, DetailFrame& frame, QWidget* parent) {
    // There is no default, so an id listed in no case leaves the switch and reaches the nullptr
    // below.
    switch (id) {
        // ---- case data, files and history ----
        case DetailSectionId::Meta: return new MetaSection(frame, parent);
        case DetailSectionId::Checklist: return new ChecklistSection(frame, parent);
        case DetailSectionId::WorkingFile: return new WorkingFileSection(frame, parent);
        case DetailSectionId::FileHistory: return new FileHistorySection(frame, parent);
        case DetailSectionId::StatusChange: return new StatusChangeSection(frame, parent);
        case DetailSectionId::StatusHistory: return new StatusHistorySection(frame, parent);

        // The sections of the review cycle (cycle_sections.cpp):
        case DetailSectionId::RiskSummary: return make_cycle_section(id, frame, parent);
        case DetailSectionId::ResubmissionBand: return make_cycle_section(id, frame, parent);
        case DetailSectionId::DecisionMemo: return make_cycle_section(id, frame, parent);
        // The return form registers its return for "営業へ差戻し"
        // (frame.set_legal_return_handler).
        case DetailSectionId::ReturnForm: return make_cycle_section(id, frame, parent);
        case DetailSectionId::ReturnedContent: return make_cycle_section(id, frame, parent);
        case DetailSectionId::StaleMemoWarning: return make_cycle_section(id, frame, parent);
        // The decision decides through frame.change_status.
        case DetailSectionId::Decision: return make_cycle_section(id, frame, parent);
        // The requester view's own sections:
        case DetailSectionId::NextStep: return make_cycle_section(id, frame, parent);             // 次にすること
        case DetailSectionId::FileToUse: return make_cycle_section(id, frame, parent);            // 今使うべきファイル
        case DetailSectionId::ReturnsAndQuestions: return make_cycle_section(id, frame, parent);  // 差戻し・確認事項
        case DetailSectionId::ResubmissionForm: return make_cycle_section(id, frame, parent);     // 契約書の再提出
    }
    // Reached for an id with no case above, including a value outside the enumerators. For the
    // caller this means a section that is not built yet.
    return nullptr;
}

// The context panel (risk card and memo preview).
QWidget* make_context_panel(DetailFrame& frame, QWidget* parent) { return make_cycle_context_panel(frame, parent); }

}  // namespace talvern::ui
