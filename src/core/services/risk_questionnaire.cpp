/*
 * Holds the fixed tables behind the risk questionnaire and the lookups that read them. A caller
 * first turns a contract type into an engine type with engine_type_for, which falls back to
 * "other", then asks type_questions for that engine type's extra questions. our_role_options reads
 * the role table by contract type and appends the 不明 choice. common_questions returns the five
 * questions asked for every case. The tables are namespace-scope constants built once, and both
 * question lookups return references into them rather than copies.
 */
#include "core/services/risk_questionnaire.h"

#include <map>

namespace talvern::risk {

namespace {

// Contract type → the engine's contract type.
const std::map<std::string, std::string> ENGINE_TYPE = {
    {"nda", "nda"},
    {"outsource_contract", "work"},
    {"outsource_quasi_delegation", "service"},
    {"sales_basic_agreement", "sale"},
    {"license_agreement", "other"},
    {"saas_review", "other"},
    {"dev_maintenance", "service"},
    {"dpa", "other"},
};

// Shared by the three contract types whose roles are simply client and vendor; each map entry
// below holds its own copy.
const std::vector<Choice> CLIENT_VENDOR = {{"委託者", "client"}, {"受託者", "vendor"}};

// Contract type → our possible roles, before 不明 is added.
const std::map<std::string, std::vector<Choice>> OUR_ROLE_OPTIONS = {
    {"nda", {{"開示側", "discloser"}, {"受領側", "recipient"}, {"双方", "mutual"}}},
    {"outsource_contract", {{"発注者", "orderer"}, {"受注者", "contractor"}}},
    {"outsource_quasi_delegation", CLIENT_VENDOR},
    {"sales_basic_agreement", {{"買主", "buyer"}, {"売主", "seller"}}},
    {"license_agreement", {{"ライセンサー", "vendor"}, {"ライセンシー", "client"}}},
    {"saas_review", {{"利用者", "client"}, {"提供者", "vendor"}}},
    {"dev_maintenance", CLIENT_VENDOR},
    {"dpa", CLIENT_VENDOR},
};

// The 不明 label paired with the UNKNOWN code; it is appended to role lists and ends most common
// questions.
const Choice UNKNOWN_CHOICE{"不明", UNKNOWN};

// The preselected code is the last option's code, so option order decides the default. For
// template_owner that is "unknown"; for unknown_exists, which has no 不明 choice, it is "no".
// options must not be empty, since back() on an empty vector is undefined.
Question common(std::string key, std::string text, std::vector<Choice> options) {
    std::string last = options.back().code;
    return {std::move(key), std::move(text), std::move(options), std::move(last)};
}

const std::vector<Question> COMMON_QUESTIONS = {
    common("template_owner", "契約書のひな形はどちら作成？",
           {{"当社", "ours"}, {"相手方", "theirs"}, {"双方協議", "both"}, UNKNOWN_CHOICE}),
    common("counterparty_power", "交渉力バランスは？",
           {{"当社が優位", "ours_stronger"}, {"対等", "balanced"}, {"相手方が優位", "they_stronger"}, UNKNOWN_CHOICE}),
    common("signing_urgency", "締結の緊急度は？",
           {{"当日", "today"},
            {"3営業日以内", "within_3_business_days"},
            {"1週間以内", "within_1_week"},
            {"急ぎではない", "no_rush"},
            UNKNOWN_CHOICE}),
    common("deal_value_band", "取引金額の規模は？",
           {{"100万円未満", "lt_1m"},
            {"100万〜1000万", "1m_to_10m"},
            {"1000万〜3000万", "10m_to_30m"},
            {"3000万以上", "ge_30m"},
            UNKNOWN_CHOICE}),
    common("unknown_exists", "不明・未確認事項はある？", {{"ある", "yes"}, {"ない", "no"}}),
};

// Unlike common(), the default here is fixed as UNKNOWN, which is also the last option.
Question yes_no(std::string key, std::string text) {
    return {std::move(key), std::move(text), {{"はい", "yes"}, {"いいえ", "no"}, UNKNOWN_CHOICE}, UNKNOWN};
}

// Engine contract type → its additional questions.
const std::map<std::string, std::vector<Question>> TYPE_QUESTIONS = {
    {"nda",
     {yes_no("nda_personal_data", "個人情報を含む？"), yes_no("nda_third_party_share", "第三者への開示がある？"),
      yes_no("nda_highly_sensitive", "高度な機密（技術情報等）を含む？")}},
    {"service",
     {yes_no("service_subcontracting", "再委託の予定がある？"),
      yes_no("service_system_access", "当社システムへのアクセスがある？"),
      yes_no("service_data_handling", "成果物に個人情報・機密情報を含む？")}},
    {"work",
     {yes_no("work_acceptance_required", "検収・受入テストが必要？"),
      yes_no("work_custom_spec", "仕様がカスタム（個別設計）？"),
      yes_no("work_on_site_or_system", "当社施設・システムでの作業がある？")}},
};

}  // namespace

// Unmapped types, including an empty string, become "other", which has no TYPE_QUESTIONS entry, so
// they get no extra questions.
std::string engine_type_for(const std::string& contract_type) {
    auto it = ENGINE_TYPE.find(contract_type);
    return it == ENGINE_TYPE.end() ? "other" : it->second;
}

std::vector<Choice> our_role_options(const std::string& contract_type) {
    std::vector<Choice> out;
    // Copies the table's list so that appending does not touch the table; an unmapped type leaves
    // out empty.
    if (auto it = OUR_ROLE_OPTIONS.find(contract_type); it != OUR_ROLE_OPTIONS.end()) out = it->second;
    bool has_unknown = false;
    // No role table here holds UNKNOWN, so every result gains 不明 at its end, e.g.
    // outsource_contract gives orderer, contractor, unknown. The check keeps it single if a table
    // lists it.
    for (const auto& c : out) has_unknown = has_unknown || c.code == UNKNOWN;
    if (!has_unknown) out.push_back(UNKNOWN_CHOICE);
    return out;
}

const std::vector<Question>& common_questions() { return COMMON_QUESTIONS; }

const std::vector<Question>& type_questions(const std::string& engine_type) {
    // A function-local static gives a reference that stays valid for types without questions, such
    // as "sale" or "other".
    static const std::vector<Question> none;
    auto it = TYPE_QUESTIONS.find(engine_type);
    return it == TYPE_QUESTIONS.end() ? none : it->second;
}

}  // namespace talvern::risk
