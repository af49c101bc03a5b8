// The Zelvix rules table: which answers raise risk, by how many points, and
// which improvement checks take points off again. Changing the assessment
// means changing this data only.
#include "engine/zelvix.h"

namespace mirevo::zelvix {

const std::vector<Tag>& tags() {
    static const std::vector<Tag> t = {
        {"their_template", "相手方ひな形",
         {{"tt_redline_key_clauses", "責任制限・解除・準拠法などの主要条項を確認し赤入れした", 6},
          {"tt_compare_own_template", "当社ひな形との差分を確認した", 4}}},
        {"weak_position", "交渉力が相手方優位",
         {{"wp_fallback_agreed", "譲歩できる範囲（落としどころ）を社内で合意した", 5},
          {"wp_escalation_plan", "交渉が難航した場合の上申先を決めた", 3}}},
        {"urgent_signing", "締結が急ぎ",
         {{"us_priority_clauses", "最低限確認すべき条項を法務と合意した", 5},
          {"us_post_sign_review", "締結後に条件を見直す時期を決めた", 3}}},
        {"large_deal", "取引金額が大きい",
         {{"ld_liability_cap", "損害賠償額の上限を設定した", 6},
          {"ld_payment_terms", "支払条件・与信を確認した", 4}}},
        {"open_unknowns", "不明・未確認事項あり",
         {{"ou_list_unknowns", "不明事項を一覧にして相手方へ確認した", 6}}},
        {"personal_data", "個人情報を含む",
         {{"pd_scope_defined", "個人情報の範囲と利用目的を特定した", 5},
          {"pd_security_clause", "安全管理措置の条項を入れた", 3}}},
        {"third_party_disclosure", "第三者への開示あり",
         {{"tp_disclosure_scope", "開示先の範囲と同等の守秘義務を定めた", 6}}},
        {"high_confidentiality", "高度な機密情報",
         {{"hc_marking_rule", "秘密情報の指定・表示方法を定めた", 4},
          {"hc_return_destroy", "返還・破棄の義務を定めた", 3}}},
        {"subcontracting", "再委託あり",
         {{"sc_prior_consent", "再委託には事前承諾が必要と定めた", 6}}},
        {"system_access", "当社システムへのアクセスあり",
         {{"sa_access_control", "アクセス権限と操作記録の取り決めをした", 6}}},
        {"data_handling", "成果物に個人情報・機密情報",
         {{"dh_handling_rules", "取扱い・返還のルールを定めた", 6}}},
        {"acceptance_test", "検収・受入テストが必要",
         {{"at_criteria_defined", "検収基準と期間を定めた", 6}}},
        {"custom_spec", "仕様がカスタム",
         {{"cs_spec_fixed", "仕様書を契約の一部として確定した", 4},
          {"cs_change_procedure", "仕様変更の手続を定めた", 3}}},
        {"on_site_work", "当社施設・システムでの作業あり",
         {{"os_rules_agreed", "入館・作業ルールの遵守義務を定めた", 6}}},
    };
    return t;
}

const std::vector<Rule>& rules() {
    static const std::vector<Rule> r = {
        // Common questions.
        {"template_owner", "theirs", "their_template", 15},
        {"template_owner", "unknown", "their_template", 8},
        {"counterparty_power", "they_stronger", "weak_position", 15},
        {"counterparty_power", "unknown", "weak_position", 8},
        {"signing_urgency", "today", "urgent_signing", 15},
        {"signing_urgency", "within_3_business_days", "urgent_signing", 10},
        {"signing_urgency", "within_1_week", "urgent_signing", 5},
        {"deal_value_band", "ge_30m", "large_deal", 15},
        {"deal_value_band", "10m_to_30m", "large_deal", 10},
        {"deal_value_band", "unknown", "large_deal", 5},
        {"unknown_exists", "yes", "open_unknowns", 10},
        // Type questions: "yes" adds the full points, "unknown" half of them.
        {"nda_personal_data", "yes", "personal_data", 10},
        {"nda_personal_data", "unknown", "personal_data", 5},
        {"nda_third_party_share", "yes", "third_party_disclosure", 10},
        {"nda_third_party_share", "unknown", "third_party_disclosure", 5},
        {"nda_highly_sensitive", "yes", "high_confidentiality", 10},
        {"nda_highly_sensitive", "unknown", "high_confidentiality", 5},
        {"service_subcontracting", "yes", "subcontracting", 10},
        {"service_subcontracting", "unknown", "subcontracting", 5},
        {"service_system_access", "yes", "system_access", 10},
        {"service_system_access", "unknown", "system_access", 5},
        {"service_data_handling", "yes", "data_handling", 10},
        {"service_data_handling", "unknown", "data_handling", 5},
        {"work_acceptance_required", "yes", "acceptance_test", 10},
        {"work_acceptance_required", "unknown", "acceptance_test", 5},
        {"work_custom_spec", "yes", "custom_spec", 10},
        {"work_custom_spec", "unknown", "custom_spec", 5},
        {"work_on_site_or_system", "yes", "on_site_work", 10},
        {"work_on_site_or_system", "unknown", "on_site_work", 5},
    };
    return r;
}

const std::vector<Level>& levels() {
    static const std::vector<Level> l = {{0, "green"}, {20, "yellow"}, {40, "orange"}, {60, "red"}};
    return l;
}

}  // namespace mirevo::zelvix
