// Improvement actions: the requester declares a check of an active risk tag
// done, legal accepts it, asks for more evidence or rejects it. Accepted
// checks lower the confirmed score; declared ones the projected score.
#include "engine/ops.h"
#include "engine/zelvix.h"

#include <algorithm>
#include <map>

namespace mirevo {

namespace {
// The column list ends in a space so that callers can append a WHERE or ORDER BY clause directly;
// actions_of uses it to read every action row of a case.
const char* kActionColumns =
    "SELECT id, case_id, tag_key, check_id, sales_status, sales_note, sales_declared_by, legal_status, legal_note, "
    "legal_reviewed_by, updated_at FROM case_zelvix_actions ";

// Collects the check_id of each action whose field equals value exactly. A missing field reads as
// "", so it never matches a non-empty value. The ids keep the order of the input, and duplicate
// check ids are kept.
std::vector<std::string> ids_where(const std::vector<json>& actions, const char* field, const char* value) {
    std::vector<std::string> out;
    for (const auto& a : actions)
        if (a.value(field, "") == value) out.push_back(a.value("check_id", ""));
    return out;
}

// The points each tag added to the score ("tag_points": key → points), when
// the caller gives them.
std::map<std::string, int> tag_points_arg(const json& args) {
    // An absent or non-object "tag_points" gives an empty map, so reduced_score gets no per-tag
    // points at all.
    std::map<std::string, int> out;
    if (!args.contains("tag_points") || !args["tag_points"].is_object()) return out;
    for (const auto& [key, points] : args["tag_points"].items())
        if (points.is_number()) out[key] = static_cast<int>(points.get<double>());
    return out;
}

// The score is required and must be a JSON number. A fractional score is truncated, so 71.9 is
// used as 71.
int score_arg(const json& args) {
    if (!args.contains("score") || !args["score"].is_number()) throw EngineFailure("score は数値である必要があります");
    return static_cast<int>(args["score"].get<double>());
}
}  // namespace

// The requester's side decides first: any sales_status other than done_declared yields 未対応, even
// if legal_status is accepted. Once the check is declared, a missing or unknown legal_status falls
// through to the "waiting for legal" label.
std::string check_state_label(const json& c) {
    std::string legal = c.value("legal_status", "pending");
    if (c.value("sales_status", "none") != "done_declared") return "未対応";
    if (legal == "accepted") return "法務確認済";
    if (legal == "need_more_evidence") return "追加資料待ち";
    if (legal == "rejected") return "法務却下";
    return "営業対応済（法務確認待ち）";
}

std::vector<json> actions_of(Db& db, const std::string& case_id) {
    // Rows come back ordered by id, so every caller sees the actions in the order they were
    // stored.
    return db.rows(std::string(kActionColumns) + "WHERE case_id = ? ORDER BY id", case_id);
}

json op_load_actions(const json& args) {
    SessionLocal s;
    return actions_of(s.db(), arg_text(args, "case_id", true));
}

json op_adopted_check_ids(const json& args) {
    SessionLocal s;
    // Only checks that legal accepted count as adopted; declared but unreviewed checks are left
    // out.
    return ids_where(actions_of(s.db(), arg_text(args, "case_id", true)), "legal_status", "accepted");
}

json op_action_summary(const json& args) {
    SessionLocal s;
    auto actions = actions_of(s.db(), arg_text(args, "case_id", true));
    // Each count is taken over the same row list. total counts every stored action, whatever its
    // state.
    return {{"legal_accepted", ids_where(actions, "legal_status", "accepted").size()},
            {"sales_declared", ids_where(actions, "sales_status", "done_declared").size()},
            {"total", actions.size()}};
}

json op_actions_for_cases(const json& args) {
    SessionLocal s;
    constexpr const char* cols = "SELECT case_id, check_id, sales_status, legal_status FROM case_zelvix_actions ";
    // With "all" set, the case_ids list is ignored and the rows of every case are returned.
    if (args.value("all", false)) return s.db().rows(std::string(cols) + "ORDER BY case_id, id");
    json ids = arg_text_list(args, "case_ids");
    // The id list is bound as one JSON array text, and SQLite's json_each expands it into rows, so
    // any number of ids needs a single parameter. An empty list matches no rows.
    return s.db().rows(std::string(cols) + "WHERE case_id IN (SELECT value FROM json_each(?)) ORDER BY case_id, id",
                       ids.dump());
}

namespace {
// With the check as the caller's screen showed it ("seen"), a check stored
// differently since (another user's declaration or review) is refused. Runs
// inside the write transaction, so nothing can change between the two.
void require_check_unchanged(Db& db, const std::string& case_id, const std::string& check_id, const json& args) {
    // Without a "seen" object there is nothing to compare against, so the write goes ahead without
    // the conflict test.
    if (!args.contains("seen") || !args["seen"].is_object()) return;
    const json& seen = args["seen"];
    auto row = db.first("SELECT sales_status, sales_note, legal_status, legal_note FROM case_zelvix_actions "
                        "WHERE case_id = ? AND check_id = ?",
                        case_id, check_id);
    // A check nobody has touched reads as the card shows it.
    const std::pair<const char*, const char*> fields[] = {
        {"sales_status", "none"}, {"sales_note", ""}, {"legal_status", "pending"}, {"legal_note", ""}};
    for (const auto& [field, untouched] : fields) {
        // When no row is stored yet, each field compares as its untouched default. For example, a
        // seen card with sales_status "none" matches a check that was never written.
        const std::string stored = row ? row_text(*row, field) : std::string(untouched);
        if (stored != row_text(seen, field))
            throw EngineFailure("他の利用者がこの改善チェックを更新しました。画面を開き直してください。");
    }
}
}  // namespace

json op_declare_action(const json& args) {
    std::string case_id = arg_text(args, "case_id", true);
    std::string tag_key = arg_text(args, "tag_key", true);
    std::string check_id = arg_text(args, "check_id", true);
    const zelvix::Tag* tag = zelvix::find_tag(tag_key);
    // The tag and check are validated before any session opens: an unknown tag, or a check that is
    // not one of that tag's checks, is refused without touching the database.
    if (!tag || std::none_of(tag->checks.begin(), tag->checks.end(), [&](const auto& c) { return c.check_id == check_id; }))
        throw EngineFailure("改善チェックがタグに属していません: " + tag_key + "/" + check_id);
    SessionLocal s;
    // The transaction must start before require_check_unchanged, because that check relies on
    // running inside the same write transaction as the add.
    s.begin();
    require_check_unchanged(s.db(), case_id, check_id, args);
    auto existing = s.db().first("SELECT legal_status FROM case_zelvix_actions WHERE case_id = ? AND check_id = ?",
                                 case_id, check_id);
    // Once legal has accepted a check, the requester can no longer change it. Checks that are
    // rejected or need more evidence may be declared again.
    if (existing && (*existing)["legal_status"] == "accepted")
        throw EngineFailure("法務確認済みの改善チェックは変更できません");
    // A new declaration resets the legal side to pending and clears its note and reviewer, so an
    // earlier rejection or request for evidence does not remain attached to the new declaration.
    json rec = {{"case_id", case_id},        {"tag_key", tag_key},          {"check_id", check_id},
                {"sales_status", "done_declared"}, {"sales_note", arg_text(args, "note")},
                {"sales_declared_by", arg_text(args, "actor")}, {"legal_status", "pending"},
                {"legal_note", ""},           {"legal_reviewed_by", ""}};
    std::int64_t id = s.add("CaseZelvixAction", rec, now_text(s.db(), args));
    s.commit();
    return {{"ok", true}, {"id", id}, {"action_type", "sales_saved"}};
}

json op_review_action(const json& args) {
    std::string case_id = arg_text(args, "case_id", true);
    std::string check_id = arg_text(args, "check_id", true);
    std::string status = arg_text(args, "legal_status", true);
    std::string note = arg_text(args, "note");
    // The status and note are validated before any database access. Only accepted may come without
    // a note; asking for evidence or rejecting requires one.
    if (status != "accepted" && status != "need_more_evidence" && status != "rejected")
        throw EngineFailure("legal_status の値が不正です: " + status);
    if (status != "accepted" && note.empty())
        throw EngineFailure("追加資料の依頼・却下にはコメントが必要です");
    SessionLocal s;
    s.begin();
    require_check_unchanged(s.db(), case_id, check_id, args);
    auto existing = s.db().first(
        "SELECT tag_key, sales_status FROM case_zelvix_actions WHERE case_id = ? AND check_id = ?", case_id, check_id);
    // Legal can review only what the requester declared: a check with no stored row, or one whose
    // sales_status is not done_declared, is refused.
    if (!existing || (*existing)["sales_status"] != "done_declared")
        throw EngineFailure("営業の対応申告がない改善チェックは確認できません");
    json rec = {{"case_id", case_id},
                {"check_id", check_id},
                {"legal_status", status},
                {"legal_note", note},
                {"legal_reviewed_by", arg_text(args, "actor")}};
    std::int64_t id = s.add("CaseZelvixAction", rec, now_text(s.db(), args));
    s.commit();
    // action_type echoes the legal status written, while a declaration reports sales_saved.
    return {{"ok", true}, {"id", id}, {"action_type", status}};
}

// This computes exactly what op_confirmed_score computes; the two differ only in the key of the
// result. The caller chooses which check_ids to pass, declared or accepted.
json op_simulate_score(const json& args) {
    return {{"projected_score", zelvix::reduced_score(score_arg(args), arg_text_list(args, "tag_keys"),
                                                      arg_text_list(args, "check_ids"), tag_points_arg(args))}};
}

json op_confirmed_score(const json& args) {
    return {{"confirmed_score", zelvix::reduced_score(score_arg(args), arg_text_list(args, "tag_keys"),
                                                      arg_text_list(args, "check_ids"), tag_points_arg(args))}};
}

// What the diagnosis card shows: the parsed result, each active tag with its
// checks and their current action state, and both improved scores.
json op_rich_card_model(const json& args) {
    json parsed = zelvix::parse_result(args.contains("result") ? args["result"] : json(nullptr));
    // A result that parse_result cannot turn into a card gives null, so no card model exists.
    if (parsed.is_null()) return nullptr;
    std::string case_id = arg_text(args, "case_id");
    std::vector<json> actions;
    // Without a case_id nothing is read, and every check appears untouched with projected and
    // confirmed scores equal.
    if (!case_id.empty()) {
        SessionLocal s;
        actions = actions_of(s.db(), case_id);
    }
    return rich_card(parsed, actions);
}

// active_tags may hold plain keys or objects. A tag not found by find_tag is still listed, with no
// checks, and is left out of tag_keys, so it never lowers either score.
json rich_card(json parsed, const std::vector<json>& actions) {
    std::vector<std::string> tag_keys;
    std::map<std::string, int> tag_points;
    json tags_out = json::array();
    for (const auto& t : parsed["active_tags"]) {
        std::string key = t.is_object() ? t.value("key", "") : t.get<std::string>();
        const zelvix::Tag* known = zelvix::find_tag(key);
        json tag = {{"key", key},
                    {"label", t.is_object() ? t.value("label", key) : (known ? known->label : key)},
                    {"points", t.is_object() ? t.value("points", 0) : 0},
                    {"checks", json::array()}};
        if (known) {
            tag_keys.push_back(key);
            // Per-tag points reach reduced_score only from an object tag with a numeric "points";
            // plain-key tags contribute none.
            if (t.is_object() && t.contains("points") && t["points"].is_number())
                tag_points[key] = static_cast<int>(t["points"].get<double>());
            for (const auto& c : known->checks) {
                json check = {{"check_id", c.check_id}, {"label", c.label},     {"points", c.points},
                              {"sales_status", "none"}, {"sales_note", ""},     {"legal_status", "pending"},
                              {"legal_note", ""}};
                // An action matches by check_id alone. If several rows share a check_id, the last
                // one in id order overwrites the earlier ones.
                for (const auto& a : actions)
                    if (a.value("check_id", "") == c.check_id)
                        for (const char* f : {"sales_status", "sales_note", "legal_status", "legal_note"}) check[f] = a[f];
                // The label is derived after the stored fields are copied in, so it reflects the
                // current action state.
                check["state_label"] = check_state_label(check);
                tag["checks"].push_back(check);
            }
        }
        tags_out.push_back(tag);
    }
    int score = static_cast<int>(parsed["score"].get<double>());
    parsed["active_tags"] = tags_out;
    // The projected score subtracts every declared check, while the confirmed score subtracts only
    // accepted ones. Both start from the same truncated score and the same known tags.
    parsed["projected_score"] =
        zelvix::reduced_score(score, tag_keys, ids_where(actions, "sales_status", "done_declared"), tag_points);
    parsed["confirmed_score"] =
        zelvix::reduced_score(score, tag_keys, ids_where(actions, "legal_status", "accepted"), tag_points);
    return parsed;
}

}  // namespace mirevo
