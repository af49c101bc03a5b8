// The questionnaire tables the review engine reads codes from, and the
// extension rule of the attachment check.
#include "core/services/risk_questionnaire.h"

#include <gtest/gtest.h>

using namespace talvern;

namespace {

std::vector<std::string> codes(const std::vector<risk::Choice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.code);
    return out;
}

TEST(RiskQuestionnaire, EachContractTypeHasItsEngineTypeRolesAndQuestions) {
    struct Case {
        const char* type;
        const char* engine_type;
        std::vector<std::string> roles;
        std::vector<std::string> questions;
    } cases[] = {
        {"nda", "nda", {"discloser", "recipient", "mutual", "unknown"},
         {"nda_personal_data", "nda_third_party_share", "nda_highly_sensitive"}},
        {"outsource_contract", "work", {"orderer", "contractor", "unknown"},
         {"work_acceptance_required", "work_custom_spec", "work_on_site_or_system"}},
        {"outsource_quasi_delegation", "service", {"client", "vendor", "unknown"},
         {"service_subcontracting", "service_system_access", "service_data_handling"}},
        {"sales_basic_agreement", "sale", {"buyer", "seller", "unknown"}, {}},
        {"license_agreement", "other", {"vendor", "client", "unknown"}, {}},
        {"saas_review", "other", {"client", "vendor", "unknown"}, {}},
        {"dev_maintenance", "service", {"client", "vendor", "unknown"},
         {"service_subcontracting", "service_system_access", "service_data_handling"}},
        {"dpa", "other", {"client", "vendor", "unknown"}, {}},
        // A type added to the configuration later: the engine's catch-all.
        {"joint_venture", "other", {"unknown"}, {}},
        {"NDA", "other", {"unknown"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(risk::engine_type_for(c.type), c.engine_type);
        EXPECT_EQ(codes(risk::our_role_options(c.type)), c.roles);
        std::vector<std::string> keys;
        for (const auto& q : risk::type_questions(c.engine_type)) {
            keys.push_back(q.key);
            EXPECT_EQ(codes(q.options), (std::vector<std::string>{"yes", "no", "unknown"}));
            EXPECT_EQ(q.preselected, "unknown");
        }
        EXPECT_EQ(keys, c.questions);
    }
    EXPECT_EQ(risk::our_role_options("license_agreement").front().label, "ライセンサー");
    EXPECT_EQ(risk::our_role_options("nda").back().label, "不明");
}

TEST(RiskQuestionnaire, CommonQuestionsInOrderEachStartingAtItsLastOption) {
    struct Expected {
        const char* key;
        std::vector<std::string> options;
    } expected[] = {
        {"template_owner", {"ours", "theirs", "both", "unknown"}},
        {"counterparty_power", {"ours_stronger", "balanced", "they_stronger", "unknown"}},
        {"signing_urgency", {"today", "within_3_business_days", "within_1_week", "no_rush", "unknown"}},
        {"deal_value_band", {"lt_1m", "1m_to_10m", "10m_to_30m", "ge_30m", "unknown"}},
        {"unknown_exists", {"yes", "no"}},
    };
    const auto& questions = risk::common_questions();
    ASSERT_EQ(questions.size(), std::size(expected));
    for (size_t i = 0; i < questions.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(questions[i].key, expected[i].key);
        EXPECT_EQ(codes(questions[i].options), expected[i].options);
        EXPECT_EQ(questions[i].preselected, expected[i].options.back());
    }
    EXPECT_EQ(questions[0].text, "契約書のひな形はどちら作成？");
}

}  // namespace
