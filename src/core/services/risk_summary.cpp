/*
 * Builds the two texts of the compact risk summary. risk_tag_line turns the engine's active tags
 * into one line, and improvement_label asks the mirevo engine for the scores reachable through
 * checks declared by sales and adopted by legal. The two functions do not depend on each other.
 */
#include "core/services/risk_summary.h"

#include "core/review/mirevo_engine.h"

#include <cmath>

namespace talvern {

std::string risk_tag_line(const nlohmann::json& active_tags) {
    if (!active_tags.is_array() || active_tags.empty()) return {};
    std::string out;
    size_t shown = 0;
    for (const auto& tag : active_tags) {
        // Stops after three labels; the rest are counted from the array size below, e.g. five tags
        // give "A / B / C 他2件".
        if (shown == 3) break;
        std::string label;
        if (tag.is_object() && tag.contains("label") && tag["label"].is_string())
            label = tag["label"].get<std::string>();
        else
            label = tag.is_string() ? tag.get<std::string>() : tag.dump();
        // shown is post-incremented, so the separator goes before every label but the first.
        out += (shown++ ? " / " : "") + label;
    }
    if (active_tags.size() > 3) out += " 他" + std::to_string(active_tags.size() - 3) + "件";
    return out;
}

std::string improvement_label(const std::string& case_id, double score, const std::vector<std::string>& tag_keys,
                              const std::map<std::string, int>& tag_points) {
    auto actions = mirevo::load_actions(case_id);
    auto adopted = mirevo::get_adopted_check_ids(case_id);
    // If either lookup comes back empty, the engine cannot tell, and no label is shown.
    if (!actions || !adopted) return {};
    std::vector<std::string> declared;
    for (const auto& a : *actions)
        if (a.sales_status == "done_declared") declared.push_back(a.check_id);
    if (declared.empty() && adopted->empty()) return {};
    // Rounded to the nearest whole point, e.g. 41.5 becomes 42. This base also stands in whenever
    // a simulation returns no value.
    const int base = static_cast<int>(std::lround(score));
    std::string label = "→ 営業" + std::to_string(mirevo::simulate_score(base, tag_keys, declared, tag_points).value_or(base));
    if (!adopted->empty())
        label += " / 法務" + std::to_string(mirevo::calculate_confirmed_score(base, tag_keys, *adopted, tag_points).value_or(base));
    return label + "点";
}

}  // namespace talvern
