#include "core/cases/models.h"

#include <algorithm>

namespace talvern {

namespace {
struct StatusDef {
    const char* code;
    const char* label;
    const char* color;
};
const StatusDef kStatuses[] = {
    {"RECEIVED", "受付", "green"},
    {"IN_REVIEW", "レビュー中", "green"},
    {"LEGAL_QUESTION", "確認中（追加情報待ち）", "#FFC107"},
    {"REQUESTER_WAITING", "営業対応待ち", "#1565C0"},
    {"LEGAL_MANAGER_REVIEW", "法務責任者承認待ち", "#9C27B0"},
    {"READY_FOR_APPROVAL", "決裁依頼中", "#E65100"},
    {"COMPLETED", "完了", "gray"},
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}
}  // namespace

namespace Status {
const std::vector<std::string>& ALL() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (const auto& s : kStatuses) v.emplace_back(s.code);
        return v;
    }();
    return all;
}
std::string label(const std::string& code) {
    for (const auto& s : kStatuses)
        if (code == s.code) return s.label;
    return code;
}
std::string color(const std::string& code) {
    for (const auto& s : kStatuses)
        if (code == s.code) return s.color;
    return "gray";
}
}  // namespace Status

const std::vector<std::string>& BOTTLENECK() {
    static const std::vector<std::string> v = {Status::LEGAL_QUESTION, Status::REQUESTER_WAITING};
    return v;
}
bool is_bottleneck_status(const std::string& code) { return contains(BOTTLENECK(), code); }

const TransitionTable& ALLOWED_TRANSITIONS() {
    using namespace Status;
    static const TransitionTable table = {
        {RECEIVED, {IN_REVIEW, LEGAL_MANAGER_REVIEW, LEGAL_QUESTION, REQUESTER_WAITING, COMPLETED}},
        {IN_REVIEW, {LEGAL_QUESTION, LEGAL_MANAGER_REVIEW, REQUESTER_WAITING}},
        {LEGAL_QUESTION, {IN_REVIEW, REQUESTER_WAITING}},
        {REQUESTER_WAITING, {IN_REVIEW, LEGAL_QUESTION}},
        {LEGAL_MANAGER_REVIEW, {READY_FOR_APPROVAL, IN_REVIEW, REQUESTER_WAITING}},
        {READY_FOR_APPROVAL, {COMPLETED, REQUESTER_WAITING}},
        {COMPLETED, {}},
    };
    return table;
}

const std::vector<std::string>& allowed_transitions(const std::string& from) {
    static const std::vector<std::string> none;
    for (const auto& [status, next] : ALLOWED_TRANSITIONS())
        if (status == from) return next;
    return none;
}

bool is_transition_allowed(const std::string& old_status, const std::string& new_status) {
    return contains(allowed_transitions(old_status), new_status);
}

namespace FileKind {
const std::vector<std::string>& ALL() {
    static const std::vector<std::string> v = {ORIGINAL, LEGAL_REVISION, COUNTERPARTY, FORMATTED};
    return v;
}
std::string label(const std::string& kind) {
    if (kind == ORIGINAL) return "営業提出原本";
    if (kind == LEGAL_REVISION) return "法務修正版";
    if (kind == COUNTERPARTY) return "相手方再提示版";
    if (kind == FORMATTED) return "整形済み（参考）";
    return kind;
}
}  // namespace FileKind

const std::vector<std::string>& ORIGINAL_KINDS() {
    static const std::vector<std::string> v = {FileKind::ORIGINAL, "incoming_draft"};
    return v;
}
bool is_original_kind(const std::string& kind) { return contains(ORIGINAL_KINDS(), kind); }

namespace ContractType {
const std::vector<std::string>& ALL() {
    static const std::vector<std::string> v = {NDA, OUTSOURCE_CONTRACT, OUTSOURCE_QUASI_DELEGATION, SALES_BASIC_AGREEMENT,
                                               LICENSE_AGREEMENT, SAAS_REVIEW, DEV_MAINTENANCE, DPA};
    return v;
}
}  // namespace ContractType

const std::vector<std::string>& DPA_TRIGGER_TYPES() {
    static const std::vector<std::string> v = {ContractType::OUTSOURCE_CONTRACT, ContractType::OUTSOURCE_QUASI_DELEGATION,
                                               ContractType::SAAS_REVIEW, ContractType::DEV_MAINTENANCE};
    return v;
}
bool is_dpa_trigger_type(const std::string& code) { return contains(DPA_TRIGGER_TYPES(), code); }

bool is_overdue_deadline(std::string_view eta_mode, const std::optional<Date>& eta_date, const Date& today) {
    return eta_mode == "fixed" && eta_date.has_value() && *eta_date < today;
}

std::string lamp_color_of(std::string_view status, bool overdue) {
    if (status != Status::COMPLETED && overdue) return Status::COLOR_OVERDUE;
    return Status::color(std::string(status));
}

bool Request::is_overdue() const { return is_overdue_deadline(eta_mode, eta_date, clock::today()); }

std::string Request::lamp_color() const { return lamp_color_of(status, is_overdue()); }

}  // namespace talvern
