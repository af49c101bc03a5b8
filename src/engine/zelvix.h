#pragma once
// Zelvix risk assessment: questionnaire answers → score, level and active
// tags, from one rules table kept as data (zelvix_rules.cpp).
#include "engine/engine_db.h"

#include <map>
#include <string>
#include <vector>

namespace mirevo::zelvix {

struct Check {
    std::string check_id;
    std::string label;
    int points;  // taken off the score once the check is done
};

struct Tag {
    std::string key;
    std::string label;
    std::vector<Check> checks;
};

// One answer that raises risk: when `question` has `answer`, `tag` becomes
// active with `points`.
struct Rule {
    std::string question;
    std::string answer;
    std::string tag;
    int points;
};

struct Level {
    int min_score;
    std::string name;
};

const std::vector<Tag>& tags();
const std::vector<Rule>& rules();
const std::vector<Level>& levels();  // ascending by min_score
const Tag* find_tag(const std::string& key);

std::string level_for(int score);

json build_answers(const json& args);       // contract_type, our_role, common_answers, type_answers
json evaluate(const json& answers);         // score, level, active_tags (with their checks)
json parse_result(const json& result);      // null, or score, level, active_tags
// Score minus the points of the given checks of the given tags, never below 0.
// A check mitigates its own tag's risk only: the checks of a tag take off at
// most the points the tag added to the score, as given in `tag_points` (a tag
// that fired at reduced points, such as an "unknown" answer, has checks worth
// more than it added). A tag not named there is taken off in full.
int reduced_score(int score, const std::vector<std::string>& tag_keys, const std::vector<std::string>& check_ids,
                  const std::map<std::string, int>& tag_points = {});

}  // namespace mirevo::zelvix
