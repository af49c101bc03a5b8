#include "engine/zelvix.h"

#include <algorithm>
#include <map>
#include <set>

namespace mirevo::zelvix {

namespace {
json answers_object(const json& args, const char* key) {
    if (!args.contains(key) || args[key].is_null()) return json::object();
    const json& v = args[key];
    if (!v.is_object()) throw EngineFailure(std::string(key) + " はマッピングである必要があります");
    for (auto it = v.begin(); it != v.end(); ++it)
        if (!it.value().is_string()) throw EngineFailure(std::string(key) + "." + it.key() + " は文字列である必要があります");
    return v;
}

json tag_json(const Tag& t, int points) {
    json checks = json::array();
    for (const auto& c : t.checks) checks.push_back({{"check_id", c.check_id}, {"label", c.label}, {"points", c.points}});
    return {{"key", t.key}, {"label", t.label}, {"points", points}, {"checks", checks}};
}
}  // namespace

const Tag* find_tag(const std::string& key) {
    for (const auto& t : tags())
        if (t.key == key) return &t;
    return nullptr;
}

std::string level_for(int score) {
    std::string name = levels().front().name;
    for (const auto& l : levels())
        if (score >= l.min_score) name = l.name;
    return name;
}

json build_answers(const json& args) {
    json common = answers_object(args, "common_answers");
    json typed = answers_object(args, "type_answers");
    std::string role = arg_text(args, "our_role");
    json out = {{"contract_type", arg_text(args, "contract_type")}, {"our_role", role.empty() ? "unknown" : role}};
    for (const json* part : {&common, &typed}) {
        for (auto it = part->begin(); it != part->end(); ++it) {
            if (it.key() == "contract_type" || it.key() == "our_role")
                throw EngineFailure("回答のキーが予約語と重複しています: " + it.key());
            out[it.key()] = it.value();
        }
    }
    return out;
}

json evaluate(const json& answers) {
    if (!answers.is_object()) throw EngineFailure("回答はマッピングである必要があります");
    std::map<std::string, int> active;  // tag → points (the highest rule that fired)
    for (const auto& r : rules()) {
        auto it = answers.find(r.question);
        if (it == answers.end() || !it->is_string() || it->get<std::string>() != r.answer) continue;
        int& p = active[r.tag];
        p = std::max(p, r.points);
    }
    int score = 0;
    json list = json::array();
    for (const auto& t : tags()) {  // table order keeps the output stable
        auto it = active.find(t.key);
        if (it == active.end()) continue;
        score += it->second;
        list.push_back(tag_json(t, it->second));
    }
    score = std::min(score, 100);
    return {{"score", score},
            {"level", level_for(score)},
            {"active_tags", list},
            {"contract_type", answers.value("contract_type", "")},
            {"our_role", answers.value("our_role", "")}};
}

json parse_result(const json& raw) {
    json result = raw;
    if (raw.is_string()) {
        result = json::parse(raw.get<std::string>(), nullptr, false);
        if (result.is_discarded()) return nullptr;
    }
    if (!result.is_object() || !result.contains("score") || !result["score"].is_number()) return nullptr;
    json out;
    double s = result["score"].get<double>();
    if (s == static_cast<double>(static_cast<long long>(s)))
        out["score"] = static_cast<long long>(s);
    else
        out["score"] = s;
    std::string level = result.contains("level") && result["level"].is_string() ? result["level"].get<std::string>() : "";
    out["level"] = level.empty() ? level_for(static_cast<int>(s)) : level;
    json tags_out = json::array();
    if (result.contains("active_tags") && result["active_tags"].is_array()) {
        for (const auto& t : result["active_tags"]) {
            if (t.is_string()) {
                tags_out.push_back(t);
            } else if (t.is_object()) {
                json tag = t;
                std::string key = t.value("key", "");
                if (!t.contains("label") || !t["label"].is_string()) {
                    const Tag* known = find_tag(key);
                    tag["label"] = known ? known->label : key;
                }
                tags_out.push_back(tag);
            }
        }
    }
    out["active_tags"] = tags_out;
    return out;
}

int reduced_score(int score, const std::vector<std::string>& tag_keys, const std::vector<std::string>& check_ids,
                  const std::map<std::string, int>& tag_points) {
    std::set<std::string> ids(check_ids.begin(), check_ids.end());
    std::set<std::string> seen_tags;
    int off = 0;
    for (const auto& key : tag_keys) {
        if (!seen_tags.insert(key).second) continue;
        const Tag* t = find_tag(key);
        if (!t) continue;
        int tag_off = 0;
        for (const auto& c : t->checks)
            if (ids.count(c.check_id)) tag_off += c.points;
        if (auto added = tag_points.find(key); added != tag_points.end())
            tag_off = std::min(tag_off, std::max(0, added->second));
        off += tag_off;
    }
    return std::max(0, score - off);
}

}  // namespace mirevo::zelvix
