#pragma once
// The texts of the case screen's compact risk summary, built from the review
// engine's risk result: the tag line and the improvement label (the scores
// the case would reach with the checks declared by sales and adopted by legal).
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace talvern {

// The labels of the first three tags (a mapping's "label", else the tag as
// text) joined by " / ", then " 他N件" for the rest; empty without tags.
std::string risk_tag_line(const nlohmann::json& active_tags);

// "→ 営業42 / 法務35点" from the engine's saved actions and adopted checks:
// the projected score when any check is declared or adopted, the confirmed
// score when any is adopted. Empty when neither, or when the engine cannot
// tell (each engine call is guarded).
std::string improvement_label(const std::string& case_id, double score, const std::vector<std::string>& tag_keys,
                              const std::map<std::string, int>& tag_points = {});

}  // namespace talvern
