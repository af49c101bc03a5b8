#pragma once
// Which sections the case detail screen shows, top to bottom, for the role it
// works in and the case's status. The review view ("legal",
// "legal_manager", "approver") and the requester's short view ("sales")
// have their own orders.
#include "ui/detail/case_view.h"

#include <vector>

namespace talvern::ui {

enum class DetailSectionId {
    // Both views (the requester view shows the short form of the case data).
    Meta,                 // 基本情報 and the overdue mark
    RiskSummary,          // リスク概要
    DecisionMemo,         // 稟議書 (editable in the requester view)
    // Review view.
    ResubmissionBand,     // the latest re-submission, for legal roles
    Checklist,            // 提出物
    WorkingFile,          // 今使うファイル（ワークスペース） and 原文契約書
    FileHistory,          // ファイル履歴 and the add button
    ReturnForm,           // 修正版を返却する
    ReturnedContent,      // 法務からの返却内容
    StatusChange,         // ステータス変更
    StaleMemoWarning,     // the approver's warning that the memo is out of date
    Decision,             // 決裁
    StatusHistory,        // ステータス履歴
    // Requester view.
    NextStep,             // 次にすること
    FileToUse,            // 今使うべきファイル
    ReturnsAndQuestions,  // 差戻し・確認事項
    ResubmissionForm,     // 契約書の再提出
};

// The sections of a found case, in screen order.
std::vector<DetailSectionId> plan_detail_sections(const CaseView& view);

// Object name of a section's widget ("section_meta", ...), for tests and
// for talvern-screens --describe.
const char* section_object_name(DetailSectionId id);

// The legal return form is offered to the legal roles on open cases, and in
// READY_FOR_APPROVAL to the legal manager only (whose "営業へ差戻し" uses it).
bool offers_return_form(const CaseView& view);
// The status change section: legal roles, open cases; legal staff not once
// the case waits for the approver.
bool offers_status_change(const CaseView& view);

}  // namespace talvern::ui
