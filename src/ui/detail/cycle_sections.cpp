/*
 * Adapts the case screen's standalone widgets to its section plan. builder maps each
 * DetailSectionId to a function that makes the widget from the loaded CaseView, and
 * make_cycle_section wraps that function in a CycleSection. The widget is built only when the
 * frame calls load, with the section as its parent, and a null or hidden widget hides the whole
 * section. Sections that drive the context panel find it by type among the frame's children, and
 * make_cycle_context_panel builds that panel for the frame's current case and role.
 */
#include "ui/detail/cycle_sections.h"

#include "core/services/status_change.h"
#include "ui/detail/context_panel.h"
#include "ui/detail/cycle_widgets.h"
#include "ui/detail/decision_section.h"
#include "ui/detail/detail_frame.h"
#include "ui/detail/detail_section.h"
#include "ui/detail/memo_section.h"
#include "ui/detail/return_display.h"
#include "ui/detail/return_forms.h"
#include "ui/detail/risk_summary_section.h"

#include <QPointer>
#include <QVBoxLayout>

#include <functional>

namespace talvern::ui {

namespace {

// A section of the frame holding one of the standalone widgets, built when
// the frame loads the case. A builder that answers nothing hides the section.
class CycleSection : public DetailSection {
public:
    using Build = std::function<QWidget*(DetailFrame&, const CaseView&, QWidget* parent)>;
    CycleSection(DetailFrame& frame, QWidget* parent, Build build) : DetailSection(frame, parent), build_(std::move(build)) {}
    // A widget that comes back already hidden counts the same as none, so the section hides itself
    // instead of showing an empty frame.
    void load(const CaseView& view) override {
        QWidget* w = build_(frame_, view, this);
        if (w && !w->isHidden()) column()->addWidget(w);
        else hide();
    }

private:
    Build build_;
};

// The open-file callback captures a raw pointer to the frame, so the host must not outlive the
// frame. seen_history_id is the newest history row of this view, taken when the section is built.
SectionHost host_of(DetailFrame& frame, const CaseView& view) {
    DetailFrame* f = &frame;
    return {frame.app(), view.request_id, view.detail_role, [f](const FileRecord& file) { f->open_file(file); },
            newest_history_id(view.history)};
}

// Searches the frame's whole child tree for a ContextPanel and yields nullptr if there is none.
// The risk and memo sections receive whatever it returns.
ContextPanel* panel_of(DetailFrame& frame) { return frame.findChild<ContextPanel*>(); }

CycleSection::Build builder(DetailSectionId id) {
    using Id = DetailSectionId;
    switch (id) {
        case Id::RiskSummary:
            return [](DetailFrame& f, const CaseView& v, QWidget* p) -> QWidget* {
                return new RiskSummarySection(p, v.request_id, panel_of(f));
            };
        case Id::ResubmissionBand:
            return [](DetailFrame&, const CaseView& v, QWidget* p) { return make_resubmission_band(p, v.history, v.notes); };
        case Id::DecisionMemo:
            return [](DetailFrame& f, const CaseView& v, QWidget* p) -> QWidget* {
                return new MemoSection(p, f.cfg(), *v.request, v.detail_role, panel_of(f));
            };
        case Id::ReturnForm:
            return [](DetailFrame& f, const CaseView& v, QWidget* p) -> QWidget* {
                auto* form = new ReturnForm(p, host_of(f, v), v.status());
                // The legal manager's "営業へ差戻し" returns with this form's inputs.
                QPointer<ReturnForm> guard(form);
                f.set_legal_return_handler([guard] {
                    if (guard) guard->submit();
                });
                return form;
            };
        case Id::ReturnedContent:
            return [](DetailFrame&, const CaseView& v, QWidget* p) { return make_returned_content_section(p, v.notes, v.files); };
        case Id::StaleMemoWarning:
            return [](DetailFrame&, const CaseView& v, QWidget* p) { return make_stale_memo_warning(p, v.request_id); };
        case Id::Decision:
            return [](DetailFrame& f, const CaseView& v, QWidget* p) -> QWidget* {
                DetailFrame* frame = &f;
                return new DecisionSection(p, f.cfg(), v.request_id, v.detail_role,
                                           [frame](const std::string& target, const std::string& comment,
                                                   const StatusChangeStored& on_stored) {
                                               // The decision's status change runs through the
                                               // frame, captured by pointer, and its bool result
                                               // goes straight back to DecisionSection.
                                               return frame->change_status(target, comment, on_stored);
                                           });
            };
        case Id::NextStep:
            return [](DetailFrame&, const CaseView& v, QWidget* p) { return make_next_step_section(p, *v.request, v.files); };
        case Id::FileToUse:
            return [](DetailFrame& f, const CaseView& v, QWidget* p) {
                return make_file_to_use_section(p, host_of(f, v), v.files);
            };
        case Id::ReturnsAndQuestions:
            return [](DetailFrame& f, const CaseView& v, QWidget* p) {
                return make_send_back_section(p, host_of(f, v), v.history, v.notes, v.files);
            };
        case Id::ResubmissionForm:
            return [](DetailFrame& f, const CaseView& v, QWidget* p) -> QWidget* { return new ResubmitForm(p, host_of(f, v)); };
        // Ids not handled here yield an empty function, which make_cycle_section turns into
        // nullptr.
        default: return {};
    }
}

}  // namespace

DetailSection* make_cycle_section(DetailSectionId id, DetailFrame& frame, QWidget* parent) {
    auto build = builder(id);
    return build ? new CycleSection(frame, parent, std::move(build)) : nullptr;
}

QWidget* make_cycle_context_panel(DetailFrame& frame, QWidget* parent) {
    // Reads the request id and role from the frame at the moment the panel is made, and the panel
    // keeps its own copies.
    return new ContextPanel(parent, frame.cfg(), frame.view().request_id, frame.detail_role());
}

}  // namespace talvern::ui
