/*
 * Decides from a CaseView which detail sections appear and in what order, and gives each section
 * its widget object name. The two offers_ predicates gate the return form and status change
 * sections of the review view.
 */
#include "ui/detail/section_plan.h"

namespace talvern::ui {

bool offers_return_form(const CaseView& view) {
    const std::string& s = view.status();
    if (!view.legal_role() || s == Status::COMPLETED) return false;
    // Example: legal staff on a READY_FOR_APPROVAL case gets false and the legal manager gets
    // true; any other open status gives true to every legal role.
    return s != Status::READY_FOR_APPROVAL || view.detail_role == DetailRole::LEGAL_MANAGER;
}

bool offers_status_change(const CaseView& view) {
    const std::string& s = view.status();
    if (!view.legal_role() || s == Status::COMPLETED) return false;
    // For every input this gives the same outcome as offers_return_form: legal roles on open
    // cases, and in READY_FOR_APPROVAL the legal manager only.
    return view.detail_role == DetailRole::LEGAL_MANAGER || s != Status::READY_FOR_APPROVAL;
}

std::vector<DetailSectionId> plan_detail_sections(const CaseView& view) {
    using Id = DetailSectionId;
    std::vector<Id> out;
    // A case that was not found gets no sections at all, not even Meta.
    if (!view.found()) return out;
    const std::string& s = view.status();
    if (view.requester_view()) {
        out = {Id::Meta, Id::NextStep, Id::FileToUse, Id::RiskSummary, Id::ReturnsAndQuestions, Id::DecisionMemo};
        // The requester's order is fixed; only the re-submission form drops out once the case is
        // COMPLETED.
        if (s != Status::COMPLETED) out.push_back(Id::ResubmissionForm);
        return out;
    }
    // Both the stale memo warning and the decision section depend on this flag, so the warning
    // always sits directly above the decision.
    const bool approver_decides = view.detail_role == DetailRole::APPROVER && s == Status::READY_FOR_APPROVAL;
    out.push_back(Id::Meta);
    if (view.legal_role() && view.has_resubmission()) out.push_back(Id::ResubmissionBand);
    out.insert(out.end(), {Id::RiskSummary, Id::Checklist, Id::WorkingFile, Id::FileHistory, Id::DecisionMemo});
    if (offers_return_form(view)) out.push_back(Id::ReturnForm);
    if (!view.notes.empty() || view.has_legal_revision()) out.push_back(Id::ReturnedContent);
    if (offers_status_change(view)) out.push_back(Id::StatusChange);
    if (approver_decides && view.memo_stale) out.push_back(Id::StaleMemoWarning);
    if (approver_decides) out.push_back(Id::Decision);
    // Status history closes every review-view plan, whatever the role.
    out.push_back(Id::StatusHistory);
    return out;
}

const char* section_object_name(DetailSectionId id) {
    switch (id) {
        case DetailSectionId::Meta: return "section_meta";
        case DetailSectionId::RiskSummary: return "section_risk_summary";
        case DetailSectionId::DecisionMemo: return "section_decision_memo";
        case DetailSectionId::ResubmissionBand: return "section_resubmission_band";
        case DetailSectionId::Checklist: return "section_checklist";
        case DetailSectionId::WorkingFile: return "section_working_file";
        case DetailSectionId::FileHistory: return "section_file_history";
        case DetailSectionId::ReturnForm: return "section_return_form";
        case DetailSectionId::ReturnedContent: return "section_returned_content";
        case DetailSectionId::StatusChange: return "section_status_change";
        case DetailSectionId::StaleMemoWarning: return "section_stale_memo_warning";
        case DetailSectionId::Decision: return "section_decision";
        case DetailSectionId::StatusHistory: return "section_status_history";
        case DetailSectionId::NextStep: return "section_next_step";
        case DetailSectionId::FileToUse: return "section_file_to_use";
        case DetailSectionId::ReturnsAndQuestions: return "section_returns_and_questions";
        case DetailSectionId::ResubmissionForm: return "section_resubmission_form";
    }
    // Reached only for a value outside the enumerators, since every listed one returns inside the
    // switch.
    return "section_unknown";
}

}  // namespace talvern::ui
