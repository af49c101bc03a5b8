// The review engine, loaded from the build tree as the program loads it, and
// the application's guarded facade over it.
#include "core/foundation/clock.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;
using json = nlohmann::json;

namespace {

// Each test gets a freshly loaded engine library from the build folder and a new engine database
// in its own temporary folder, with the clock frozen. Timestamps the engine stores can then be
// compared exactly. TearDown clears the fixed clock and unloads the library, so later tests,
// including those without this fixture, start without either.
struct EngineFixture : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        // Unloading first makes load start over, even if an earlier test left the shared instance
        // loaded.
        MirevoClient::instance().unload();
        // load is given the one folder to search; a false result means the library was not found
        // there.
        ASSERT_TRUE(MirevoClient::instance().load({fs::path(TALVERN_BIN_DIR)})) << "libmirevo not built";
        // engine_sql and engine_int below open this same file directly.
        ASSERT_TRUE(mirevo::init_db(paths::to_utf8(dir / "mirevo.db")));
        // created_at and reviewed_at in later tests are compared against this fixed time.
        clock::set_fixed(*DateTime::parse("2026-03-02 10:00:00"));
    }
    void TearDown() override {
        clock::clear_fixed();
        MirevoClient::instance().unload();
    }
    // Rewrites the engine file directly, as an older version left it.
    void engine_sql(const char* sql) {
        sqlite3* db = nullptr;
        // A separate SQLite connection changes the schema behind the engine's back; opening and
        // closing it on each call leaves no lock behind.
        ASSERT_EQ(sqlite3_open(paths::to_utf8(dir / "mirevo.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Reads one number from the engine file directly (-1 without a row).
    int engine_int(const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        int value = -1;
        // A failure in open, prepare or step leaves value at -1; only the first column of the
        // first row is read.
        if (sqlite3_open(paths::to_utf8(dir / "mirevo.db").c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int(st, 0);
        // sqlite3_finalize and sqlite3_close accept null handles, so cleanup runs on every path,
        // failed ones included.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return value;
    }
    // A case copy with a folder and an evaluated risk result.
    void receive(const std::string& id, const mirevo::Answers& common, const mirevo::Answers& typed = {},
                 const std::string& type = "nda", const std::string& folder_name = {}) {
        // Answers are built and evaluated by the engine itself, so the stored result carries the
        // engine's own score and tags; the role is always discloser here.
        auto answers = mirevo::build_zelvix_answers(type, "discloser", common, typed);
        ASSERT_TRUE(answers);
        auto result = mirevo::evaluate_zelvix_answers(*answers);
        ASSERT_TRUE(result);
        // The folder defaults to the case ID; a given folder_name lets two registrations of one
        // number share a folder or use different ones.
        const fs::path folder = dir / (folder_name.empty() ? id : folder_name);
        // The 00_Request subfolder is where validation looks for contract files and beside which
        // export writes.
        fs::create_directories(folder / "00_Request");
        mirevo::CaseCopy c;
        c.case_id = id;
        c.case_name = "業務委託契約の締結";
        c.contract_type = type;
        c.counterparty = "株式会社サンプル";
        c.department = "営業一部";
        c.requester_name = "sato";
        c.folder_path = paths::to_utf8(folder);
        c.zelvix_answers_json = answers->dump();
        c.zelvix_result_json = result->dump();
        // Registration must succeed, so a later failure in a test points at the step under test.
        ASSERT_TRUE(mirevo::receive_talvern_case_auto(c));
    }
};

// Each of these answers adds no points: the all-safe case scores 0, green, with no tags.
const mirevo::Answers kSafe = {{"template_owner", "ours"},
                               {"counterparty_power", "ours_stronger"},
                               {"signing_urgency", "no_rush"},
                               {"deal_value_band", "lt_1m"},
                               {"unknown_exists", "no"}};

// base is taken by value and returned, so the caller's map is left unchanged; keys in over win
// over the same keys in base.
mirevo::Answers with(mirevo::Answers base, const mirevo::Answers& over) {
    for (const auto& [k, v] : over) base[k] = v;
    return base;
}

std::vector<std::string> tag_keys(const json& result) {
    std::vector<std::string> keys;
    // Keys come in the engine's order of active_tags, which the expected lists in the tests match
    // exactly.
    for (const auto& t : result["active_tags"]) keys.push_back(t["key"]);
    return keys;
}

// The parts of a zip package by name; empty when it is no zip.
std::map<std::string, std::string> read_package(const fs::path& file) {
    std::map<std::string, std::string> parts;
    int err = 0;
    // ZIP_CHECKCONS asks libzip to check the archive's consistency while opening, so a damaged
    // package fails here.
    zip_t* za = zip_open(paths::to_utf8(file).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(za, nullptr) << "not a zip: " << err;
    // A failed open is recorded by EXPECT_NE and gives an empty map, which the caller can test
    // with empty().
    if (!za) return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, i, 0, &st) != 0) continue;
        // The buffer is sized to the uncompressed size from zip_stat_index, and zip_fread must
        // fill it exactly or the part is reported short.
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
        zip_fclose(f);
        parts[st.name] = data;
    }
    zip_close(za);
    return parts;
}

// The paragraphs of a WordprocessingML body: style (empty for none) and text,
// with the five XML entities resolved.
struct Paragraph {
    std::string style;
    std::string text;
    bool operator==(const Paragraph&) const = default;
};
void PrintTo(const Paragraph& p, std::ostream* os) { *os << "[" << p.style << "] " << p.text; }
std::vector<Paragraph> paragraphs(const std::string& xml) {
    auto unescape = [](std::string s) {
        // &amp; is resolved last, so text stored as &amp;lt; comes out as &lt; and not as <.
        for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
            for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::string(from).size(), to);
        return s;
    };
    std::vector<Paragraph> out;
    // Only paragraphs that open with a bare <w:p> tag are found; the text of each runs up to its
    // </w:p>.
    for (size_t at = 0; (at = xml.find("<w:p>", at)) != std::string::npos;) {
        const size_t end = xml.find("</w:p>", at);
        const std::string p = xml.substr(at, end - at);
        Paragraph para;
        const std::string style_attr = "<w:pStyle w:val=\"";
        // Only the first pStyle in the paragraph is read, and a paragraph without one keeps an
        // empty style.
        if (size_t s = p.find(style_attr); s != std::string::npos) {
            s += style_attr.size();
            para.style = p.substr(s, p.find('"', s) - s);
        }
        for (size_t t = 0; (t = p.find("<w:t", t)) != std::string::npos;) {
            // Skipping to the next > passes over any attributes on the text run's opening tag.
            t = p.find('>', t) + 1;
            // The text of every run in the paragraph is joined in order, with no separator.
            para.text += unescape(p.substr(t, p.find("</w:t>", t) - t));
        }
        out.push_back(para);
        // The search resumes at the closing tag, so the next <w:p> found is the next paragraph.
        at = end;
    }
    return out;
}

// Levels follow the score: 15 is still green, 21 is yellow, 40 orange, 60 red, and any sum above
// 100 is held at 100. A type question answered unknown still raises its tag, as the type case
// shows, while an answer of no raises none. In the red case theirs adds 15, and the next test's
// cases show ge_30m adding 15 too.
TEST_F(EngineFixture, RiskRulesTurnAnswersIntoScoreLevelAndTags) {
    struct Case {
        const char* name;
        mirevo::Answers common;
        mirevo::Answers typed;
        int score;
        const char* level;
        std::vector<std::string> tags;
    };
    const std::vector<Case> cases = {
        {"all safe", kSafe, {}, 0, "green", {}},
        {"form defaults", with(kSafe, {{"template_owner", "unknown"}, {"counterparty_power", "unknown"},
                                       {"signing_urgency", "unknown"}, {"deal_value_band", "unknown"}}),
         {}, 21, "yellow", {"their_template", "weak_position", "large_deal"}},
        {"just below yellow", with(kSafe, {{"template_owner", "theirs"}}), {}, 15, "green", {"their_template"}},
        {"orange at 40", with(kSafe, {{"template_owner", "theirs"}, {"counterparty_power", "they_stronger"},
                                      {"unknown_exists", "yes"}}),
         {}, 40, "orange", {"their_template", "weak_position", "open_unknowns"}},
        {"red at 60", with(kSafe, {{"template_owner", "theirs"}, {"counterparty_power", "they_stronger"},
                                   {"signing_urgency", "today"}, {"deal_value_band", "ge_30m"}}),
         {}, 60, "red", {"their_template", "weak_position", "urgent_signing", "large_deal"}},
        {"type yes and unknown", kSafe,
         {{"nda_personal_data", "yes"}, {"nda_third_party_share", "unknown"}, {"nda_highly_sensitive", "no"}}, 15,
         "green", {"personal_data", "third_party_disclosure"}},
        {"everything risky caps at 100",
         with(kSafe, {{"template_owner", "theirs"}, {"counterparty_power", "they_stronger"}, {"signing_urgency", "today"},
                      {"deal_value_band", "ge_30m"}, {"unknown_exists", "yes"}}),
         {{"nda_personal_data", "yes"}, {"nda_third_party_share", "yes"}, {"nda_highly_sensitive", "yes"}}, 100, "red",
         {"their_template", "weak_position", "urgent_signing", "large_deal", "open_unknowns", "personal_data",
          "third_party_disclosure", "high_confidentiality"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answers = mirevo::build_zelvix_answers("nda", "discloser", c.common, c.typed);
        ASSERT_TRUE(answers);
        // The builder writes contract_type into the answers itself.
        EXPECT_EQ((*answers)["contract_type"], "nda");
        auto result = mirevo::evaluate_zelvix_answers(*answers);
        ASSERT_TRUE(result);
        EXPECT_EQ((*result)["score"], c.score);
        EXPECT_EQ((*result)["level"], c.level);
        EXPECT_EQ(tag_keys(*result), c.tags);
        // Every active tag must carry a non-empty list of checks.
        for (const auto& t : (*result)["active_tags"]) EXPECT_FALSE(t["checks"].empty()) << t["key"];
    }
}

TEST_F(EngineFixture, AnswersWithNonTextValuesOrReservedKeysAreRefused) {
    // contract_type is set by the builder, so supplying it among the common answers is refused;
    // evaluation needs a JSON object, so an array fails.
    EXPECT_FALSE(mirevo::build_zelvix_answers("nda", "x", {{"contract_type", "work"}}, {}));
    EXPECT_FALSE(mirevo::evaluate_zelvix_answers(json::array()));
}

TEST_F(EngineFixture, ParseResultReadsTextAndObjectsAndRefusesNoResult) {
    // A JSON string holding the result text is parsed first; an empty object, text that is no
    // JSON, and a result without a score all give nothing.
    EXPECT_FALSE(mirevo::parse_zelvix_result(json("{}")));
    EXPECT_FALSE(mirevo::parse_zelvix_result(json("not json")));
    EXPECT_FALSE(mirevo::parse_zelvix_result(json{{"level", "red"}}));
    auto p = mirevo::parse_zelvix_result(json(R"({"score": 45, "active_tags": ["手書き", {"key": "large_deal"}]})"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->score, 45);
    EXPECT_EQ(p->level, "orange");  // derived from the score when absent
    // A tag given as plain text has no key, so tag_keys keeps only large_deal, while the keyed tag
    // gets a label from the engine.
    ASSERT_EQ(p->active_tags.size(), 2u);
    EXPECT_EQ(p->active_tags[1]["label"], "取引金額が大きい");
    EXPECT_EQ(p->tag_keys(), std::vector<std::string>{"large_deal"});
    auto purple = mirevo::parse_zelvix_result(json{{"score", 10}, {"level", "purple"}});
    ASSERT_TRUE(purple);
    // A level given explicitly is kept as it stands, even one outside the known levels.
    EXPECT_EQ(purple->level, "purple");
}

TEST_F(EngineFixture, ScoresDropByTheChecksOfActiveTagsOnlyAndNeverBelowZero) {
    std::vector<std::string> tags = {"their_template", "large_deal"};
    // tt_redline_key_clauses 6 + ld_liability_cap 6; the check of an inactive tag and an unknown ID count nothing.
    std::vector<std::string> ids = {"tt_redline_key_clauses", "ld_liability_cap", "pd_scope_defined", "nope"};
    EXPECT_EQ(mirevo::simulate_score(50, tags, ids), 38);
    EXPECT_EQ(mirevo::calculate_confirmed_score(50, tags, ids), 38);
    // 5 − 12 would be negative, so the score stops at 0.
    EXPECT_EQ(mirevo::simulate_score(5, tags, ids), 0);
    // With no active tags every listed check is ignored.
    EXPECT_EQ(mirevo::simulate_score(50, {}, ids), 50);
}

// A check mitigates its own tag's risk: the checks of a tag that fired at
// reduced points (an "unknown" answer) take off no more than the tag added,
// so a mitigated risk never scores below the same case without that risk.
TEST_F(EngineFixture, ChecksTakeOffNoMoreThanTheirTagAdded) {
    // score is the case as evaluated; improved is the score once every listed check is accepted.
    // With template unknown, theirs-style points drop to 8: 23 is 8 plus 15 for ge_30m. The two
    // checks are worth 6 + 4 = 10, but they take off only those 8, leaving 15. At full points the
    // same checks take off all 10: 30 becomes 20. Deal unknown adds 5, 15 + 5 = 20, and returns to
    // 15; a type question left unknown does the same.
    struct Case {
        const char* name;
        mirevo::Answers common;
        mirevo::Answers typed;
        std::vector<std::pair<std::string, std::string>> checks;  // tag, check
        int score;
        int improved;
    };
    const std::vector<Case> cases = {
        {"template unknown", {{"template_owner", "unknown"}, {"deal_value_band", "ge_30m"}}, {},
         {{"their_template", "tt_redline_key_clauses"}, {"their_template", "tt_compare_own_template"}}, 23, 15},
        {"deal unknown", {{"template_owner", "theirs"}, {"deal_value_band", "unknown"}}, {},
         {{"large_deal", "ld_liability_cap"}, {"large_deal", "ld_payment_terms"}}, 20, 15},
        {"type question unknown", {{"template_owner", "theirs"}}, {{"nda_personal_data", "unknown"}},
         {{"personal_data", "pd_scope_defined"}, {"personal_data", "pd_security_clause"}}, 20, 15},
        {"full points", {{"template_owner", "theirs"}, {"deal_value_band", "ge_30m"}}, {},
         {{"their_template", "tt_redline_key_clauses"}, {"their_template", "tt_compare_own_template"}}, 30, 20},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate case ID per case keeps the actions of one case out of the next.
        const std::string id = "KQ-2026-00010" + std::to_string(n++);
        receive(id, with(kSafe, c.common), c.typed);
        std::vector<std::string> ids;
        for (const auto& [tag, check] : c.checks) {
            ASSERT_TRUE(mirevo::declare_action(id, tag, check, "", "sato"));
            // Declared and then accepted, each check counts in both the projected and the
            // confirmed score.
            ASSERT_TRUE(mirevo::review_action(id, check, "accepted", "", "legal1"));
            ids.push_back(check);
        }
        // The card combines the stored risk result with the case's recorded actions, which is
        // where projected and confirmed scores come from.
        auto card = mirevo::rich_card_model(*mirevo::get_risk_result(id), id);
        ASSERT_TRUE(card);
        EXPECT_EQ((*card)["score"], c.score);
        EXPECT_EQ((*card)["projected_score"], c.improved);
        EXPECT_EQ((*card)["confirmed_score"], c.improved);
        // The same through the scores the risk summary's label asks for.
        auto result = mirevo::parse_zelvix_result(*mirevo::get_risk_result(id));
        ASSERT_TRUE(result);
        // The fourth argument supplies each tag's points from the result, and this is what caps
        // the reduction; the earlier test, which passed no points, took off the full check values.
        EXPECT_EQ(mirevo::simulate_score(c.score, result->tag_keys(), ids, result->tag_points()), c.improved);
        EXPECT_EQ(mirevo::calculate_confirmed_score(c.score, result->tag_keys(), ids, result->tag_points()), c.improved);
    }
}

TEST_F(EngineFixture, ImprovementActionsFollowDeclarationThenLegalReview) {
    receive("KQ-2026-000001", with(kSafe, {{"template_owner", "theirs"}}));
    const std::string id = "KQ-2026-000001";
    // Legal cannot judge what sales has not declared; checks must belong to their tag.
    EXPECT_FALSE(mirevo::review_action(id, "tt_redline_key_clauses", "accepted", "", "legal1"));
    EXPECT_FALSE(mirevo::declare_action(id, "their_template", "ld_liability_cap", "", "sato"));

    // Both checks belong to their_template, the only active tag in this case.
    ASSERT_TRUE(mirevo::declare_action(id, "their_template", "tt_redline_key_clauses", "赤入れ済み", "sato"));
    ASSERT_TRUE(mirevo::declare_action(id, "their_template", "tt_compare_own_template", "", "sato"));
    auto s = mirevo::get_action_summary(id);
    ASSERT_TRUE(s);
    // sales_declared counts declarations whatever legal decided; legal_accepted counts only
    // accepted reviews.
    EXPECT_EQ(s->sales_declared, 2);
    EXPECT_EQ(s->legal_accepted, 0);

    // Sending back or rejecting needs a note, accepting does not.
    EXPECT_FALSE(mirevo::review_action(id, "tt_compare_own_template", "rejected", "", "legal1"));
    // A request for more evidence, given with a note, leaves the check declared but not adopted.
    ASSERT_TRUE(mirevo::review_action(id, "tt_compare_own_template", "need_more_evidence", "差分表を添付してください", "legal1"));
    ASSERT_TRUE(mirevo::review_action(id, "tt_redline_key_clauses", "accepted", "", "legal1"));
    // Only accepted checks count as adopted.
    EXPECT_EQ(mirevo::get_adopted_check_ids(id), std::vector<std::string>{"tt_redline_key_clauses"});
    // An accepted check stays as legal left it.
    EXPECT_FALSE(mirevo::declare_action(id, "their_template", "tt_redline_key_clauses", "再申告", "sato"));

    auto actions = mirevo::load_actions(id);
    ASSERT_TRUE(actions);
    // One row per check: the refused re-declaration added no row.
    ASSERT_EQ(actions->size(), 2u);
    EXPECT_EQ((*actions)[1].legal_status, "need_more_evidence");
    EXPECT_EQ((*actions)[1].legal_note, "差分表を添付してください");

    auto card = mirevo::rich_card_model(*mirevo::get_risk_result(id), id);
    ASSERT_TRUE(card);
    EXPECT_EQ((*card)["score"], 15);
    EXPECT_EQ((*card)["projected_score"], 5);   // both declared: 15 - 6 - 4
    EXPECT_EQ((*card)["confirmed_score"], 9);   // only the accepted one: 15 - 6
    // The card reports each check's legal status under its tag.
    EXPECT_EQ((*card)["active_tags"][0]["checks"][0]["legal_status"], "accepted");

    // A case ID with no case still gets an entry, so the result holds one element per ID asked
    // for.
    auto bulk = mirevo::list_actions_for_cases({id, "KQ-2026-999999"});
    ASSERT_TRUE(bulk);
    EXPECT_EQ(bulk->size(), 2u);
}

// Two screens show the same check; what one saves must not be taken as seen
// by the other.
TEST_F(EngineFixture, ImprovementActionsRefuseAScreenThatDidNotSeeTheLastChange) {
    const std::string id = "KQ-2026-000001";
    receive(id, with(kSafe, {{"template_owner", "theirs"}}));
    const std::string check = "tt_redline_key_clauses";
    // CheckSeen holds the sales status, sales note, legal status and legal note as the screen
    // showed them; a write goes through only when they match the stored row.
    const mirevo::CheckSeen untouched{"none", "", "pending", ""};
    // A check never declared reads as none, with an empty note and a pending legal status.
    ASSERT_TRUE(mirevo::declare_action(id, "their_template", check, "A", "sato", untouched));
    const mirevo::CheckSeen declared_a{"done_declared", "A", "pending", ""};
    // The requester declares again (note B); legal, still showing note A, accepts.
    ASSERT_TRUE(mirevo::declare_action(id, "their_template", check, "B", "sato", declared_a));
    // Legal's screen still shows note A while the row now holds B, so the review is refused with
    // the conflict message and the legal status stays pending.
    auto refused = mirevo::review_action(id, check, "accepted", "", "legal1", declared_a);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error.find("他の利用者がこの改善チェックを更新しました。"), std::string::npos) << refused.error;
    EXPECT_EQ(mirevo::load_actions(id)->front().legal_status, "pending");

    // Legal asks for evidence; a requester's screen from before that would wipe the request out.
    const mirevo::CheckSeen declared_b{"done_declared", "B", "pending", ""};
    ASSERT_TRUE(mirevo::review_action(id, check, "need_more_evidence", "差分表を添付してください", "legal1", declared_b));
    // The requester's screen still shows pending with no legal note, which no longer matches the
    // row, so the declaration is refused.
    EXPECT_FALSE(mirevo::declare_action(id, "their_template", check, "C", "sato", declared_b));
    auto kept = mirevo::load_actions(id)->front();
    EXPECT_EQ(kept.legal_status, "need_more_evidence");
    EXPECT_EQ(kept.legal_note, "差分表を添付してください");
    // Seen as it is, the declaration goes through.
    EXPECT_TRUE(mirevo::declare_action(id, "their_template", check, "C", "sato",
                                       mirevo::CheckSeen{"done_declared", "B", "need_more_evidence", "差分表を添付してください"}));
}

TEST_F(EngineFixture, StoredRiskResultOfEmptyMappingCountsAsNone) {
    mirevo::CaseCopy c;
    c.case_id = "KQ-2026-000002";
    ASSERT_TRUE(mirevo::receive_talvern_case_auto(c));  // "{}" for both JSON texts
    // An empty mapping counts as no result, just like a case ID that was never received.
    EXPECT_FALSE(mirevo::get_risk_result(c.case_id));
    EXPECT_FALSE(mirevo::get_risk_result("KQ-2026-404404"));
    c.zelvix_result_json = "{broken";
    EXPECT_FALSE(mirevo::receive_talvern_case_auto(c));  // refused, not stored half-readable
}

// An engine file written by an older version may hold NULL in a text field:
// an empty first field falls back to the second, NULL included.
TEST_F(EngineFixture, StoredRiskResultFallsBackOverEmptyOrNullFields) {
    // The cases table is replaced by an older layout; the expected scores give the order:
    // zelvix_result_json when it holds text, otherwise zelvix_result, and nothing when both are
    // NULL.
    engine_sql("DROP TABLE cases;"
               "CREATE TABLE cases (id INTEGER PRIMARY KEY, case_id TEXT UNIQUE, zelvix_result_json TEXT, "
               "zelvix_result TEXT);"
               "INSERT INTO cases (case_id, zelvix_result_json, zelvix_result) VALUES "
               "('null-first', NULL, '{\"score\": 30}'), ('empty-first', '', '{\"score\": 40}'), "
               "('both-null', NULL, NULL), ('first', '{\"score\": 50}', '{\"score\": 60}');");
    struct Case {
        const char* id;
        std::optional<int> score;
    };
    for (const Case& c : std::vector<Case>{{"null-first", 30}, {"empty-first", 40}, {"both-null", std::nullopt},
                                           {"first", 50}}) {
        SCOPED_TRACE(c.id);
        std::optional<json> r;
        // A NULL in both columns must give an empty result, not an exception.
        ASSERT_NO_THROW(r = mirevo::get_risk_result(c.id));
        ASSERT_EQ(r.has_value(), c.score.has_value());
        if (c.score) {
            EXPECT_EQ((*r)["score"], *c.score);
        }
    }
}

// Older engine files hold NULL in the case copy's text columns: the memo and
// the check before approval read them as empty instead of failing.
TEST_F(EngineFixture, NullTextsInTheCaseCopyReadAsEmpty) {
    const std::string id = "KQ-2026-000004";
    // Only case_id is set, so every other column, the folder path and both JSON texts included, is
    // NULL.
    engine_sql("DROP TABLE cases;"
               "CREATE TABLE cases (id INTEGER PRIMARY KEY, case_id TEXT UNIQUE, case_name TEXT, "
               "contract_type TEXT, counterparty TEXT, department TEXT, requester_name TEXT, "
               "is_sensitive INTEGER, folder_path TEXT, notes TEXT, zelvix_answers_json TEXT, "
               "zelvix_result_json TEXT, zelvix_result TEXT, created_at TEXT, updated_at TEXT);"
               "INSERT INTO cases (case_id) VALUES ('KQ-2026-000004');");
    auto memo = mirevo::generate_decision_memo(id, "sato", "背景");
    ASSERT_TRUE(memo) << memo.error;
    EXPECT_TRUE(memo->ok) << memo->error;
    // EXPECT_TRUE(v) checks only that the call gave a result; whether the case is ready is in
    // v->ok, which is not asserted here.
    auto v = mirevo::validate_ready_for_approval(id);
    EXPECT_TRUE(v) << v.error;
}

// The same for the other tables of an older file, which made them without
// NOT NULL: its memo, improvement checks and contract files read as they
// were meant once the file is taken up again.
TEST_F(EngineFixture, NullTextsInOlderTablesReadAsTheirDefaults) {
    const std::string id = "KQ-2026-000005";
    receive(id, kSafe);
    // The action, memo and contract-file tables are made again without NOT NULL; the action's
    // legal_status and the memo's is_stale are NULL.
    engine_sql("DROP TABLE case_zelvix_actions; DROP TABLE decision_memos;"
               "CREATE TABLE case_zelvix_actions (id INTEGER PRIMARY KEY, case_id TEXT, tag_key TEXT, check_id TEXT, "
               "sales_status TEXT, sales_note TEXT, sales_declared_by TEXT, legal_status TEXT, legal_note TEXT, "
               "legal_reviewed_by TEXT, updated_at TEXT, UNIQUE (case_id, check_id));"
               "INSERT INTO case_zelvix_actions (case_id, check_id, sales_status, legal_status) "
               "VALUES ('KQ-2026-000005', 'tt_redline_key_clauses', 'done_declared', NULL);"
               "CREATE TABLE decision_memos (id INTEGER PRIMARY KEY, case_id TEXT, version_no INTEGER, status TEXT, "
               "memo_json TEXT, preview_text TEXT, is_stale INTEGER, stale_reason TEXT, created_by TEXT, "
               "created_at TEXT, finalized_by TEXT, finalized_at TEXT, stale_at TEXT, UNIQUE (case_id, version_no));"
               "INSERT INTO decision_memos (case_id, version_no, status, memo_json, preview_text) "
               "VALUES ('KQ-2026-000005', 1, 'draft', '{}', '稟議書');"
               "DROP TABLE case_contract_files;"
               "CREATE TABLE case_contract_files (id INTEGER PRIMARY KEY, case_id TEXT, version_no INTEGER, "
               "file_name TEXT, file_path TEXT, role TEXT, kind TEXT, storage_status TEXT, uploaded_by TEXT, "
               "created_by_role TEXT, created_at TEXT, UNIQUE (case_id, version_no));"
               "INSERT INTO case_contract_files (case_id, version_no, file_path, storage_status) "
               "VALUES ('KQ-2026-000005', 1, 'x', 'present');");
    // After init_db runs over these older tables, the reads below expect a NULL legal_status to
    // come back as pending and a NULL is_stale as false.
    ASSERT_TRUE(mirevo::init_db(paths::to_utf8(dir / "mirevo.db")));  // as the program starts

    auto latest = mirevo::get_latest_decision_memo(id);
    ASSERT_TRUE(latest);
    EXPECT_FALSE(latest->is_stale);
    auto actions = mirevo::load_actions(id);
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->size(), 1u);
    EXPECT_EQ(actions->front().legal_status, "pending");
    auto memo = mirevo::generate_decision_memo(id, "sato", "背景");
    ASSERT_TRUE(memo) << memo.error;
    EXPECT_TRUE(memo->ok) << memo->error;
    auto v = mirevo::validate_ready_for_approval(id);
    EXPECT_TRUE(v) << v.error;
}

// The case database restored from a backup while the engine's file stayed:
// the number is issued again, for another folder or for one of the same name
// (same contract type and counterparty). Each registration starts without the
// earlier case's records, which are kept apart.
TEST_F(EngineFixture, ANumberIssuedAgainStartsWithoutTheEarlierCasesRecords) {
    const std::string id = "KQ-2026-000007";
    int registrations = 0;
    // The second registration reuses the first one's folder name and the third uses another
    // folder, covering both cases in the comment above.
    for (const char* folder : {"earlier", "earlier", "later"}) {
        SCOPED_TRACE(folder);
        receive(id, kSafe, {}, "nda", folder);
        ++registrations;
        // No memo carries over from the earlier registration.
        EXPECT_FALSE(mirevo::get_latest_decision_memo(id));
        const std::string file = paths::to_utf8(dir / folder / "00_Request" / "契約書.docx");
        EXPECT_TRUE(mirevo::add_contract_files_on_create(id, {{"契約書.docx", file}}, "sato"));
        // The new case's first file is version 1.
        EXPECT_EQ(engine_int("SELECT version_no FROM case_contract_files WHERE case_id = 'KQ-2026-000007'"), 1);
        ASSERT_TRUE(mirevo::generate_decision_memo(id, "sato", "案件の背景").value->ok);
        // Earlier memos sit under the case ID with a #replaced- suffix, so after the n-th
        // registration there are n − 1 of them: 0, 1, then 2.
        EXPECT_EQ(engine_int("SELECT COUNT(*) FROM decision_memos WHERE case_id LIKE 'KQ-2026-000007#replaced-%'"),
                  registrations - 1);
    }
}

// The earlier case of the number was registered at another PC and only
// worked on at this one: its files and logs are here without a case copy,
// and the new case registered here still starts without them.
TEST_F(EngineFixture, ANumberIssuedAgainSetsAsideRecordsWithoutACaseCopy) {
    const std::string id = "KQ-2026-000008";
    const std::string earlier = paths::to_utf8(dir / "earlier" / "01_Legal" / "修正版.docx");
    // The file and the transition are written under the number before any case copy exists for it.
    ASSERT_TRUE(mirevo::add_contract_file(id, "修正版.docx", earlier, "legal", "legal_redline", "houmu"));
    ASSERT_TRUE(mirevo::log_case_transition(id, "IN_REVIEW", "READY_FOR_APPROVAL", "status_change", "houmu", ""));
    receive(id, kSafe, {}, "nda", "later");
    const std::string file = paths::to_utf8(dir / "later" / "00_Request" / "契約書.docx");
    EXPECT_TRUE(mirevo::add_contract_files_on_create(id, {{"契約書.docx", file}}, "sato"));
    // After registration only the new file remains under the plain ID, as version 1, with no
    // transition logs, and the earlier file sits under a #replaced- ID.
    EXPECT_EQ(engine_int("SELECT COUNT(*) FROM case_contract_files WHERE case_id = 'KQ-2026-000008'"), 1);
    EXPECT_EQ(engine_int("SELECT version_no FROM case_contract_files WHERE case_id = 'KQ-2026-000008'"), 1);
    EXPECT_EQ(engine_int("SELECT COUNT(*) FROM case_transition_logs WHERE case_id = 'KQ-2026-000008'"), 0);
    EXPECT_EQ(engine_int("SELECT COUNT(*) FROM case_contract_files WHERE case_id LIKE 'KQ-2026-000008#replaced-%'"), 1);
}

TEST_F(EngineFixture, MemoLifecycleDraftRecreateFinaliseStale) {
    const std::string id = "KQ-2026-000003";
    // Without a case copy the call still returns a result, but its ok is false, its error names
    // the case ID, and nothing is stored.
    auto none = mirevo::generate_decision_memo(id, "sato", "背景");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->ok);
    EXPECT_NE(none->error.find(id), std::string::npos);
    EXPECT_FALSE(mirevo::get_latest_decision_memo(id));

    receive(id, kSafe);
    auto g1 = mirevo::generate_decision_memo(id, "sato", "新規取引のため");
    ASSERT_TRUE(g1 && g1->ok);
    auto m1 = mirevo::get_latest_decision_memo(id);
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->status, "draft");
    EXPECT_EQ(m1->version_no, 1);
    EXPECT_EQ(m1->created_at, "2026-03-02 10:00:00");
    EXPECT_FALSE(m1->is_stale);
    EXPECT_FALSE(m1->memo_json.empty());

    auto g2 = mirevo::generate_decision_memo(id, "sato", "新規取引のため（改）");
    ASSERT_TRUE(g2 && g2->ok);
    // Each generation takes the next version number.
    EXPECT_EQ(g2->version_no, 2);
    // Only the latest draft can be finalised, once.
    EXPECT_EQ(*mirevo::finalize_decision_memo(g1->id, "sato"), false);
    EXPECT_EQ(*mirevo::finalize_decision_memo(g2->id, "sato"), true);
    EXPECT_EQ(*mirevo::finalize_decision_memo(g2->id, "sato"), false);
    EXPECT_EQ(mirevo::get_latest_decision_memo(id)->status, "final");

    ASSERT_TRUE(mirevo::mark_decision_memo_stale(id, "法務修正版が返却されました"));
    auto stale = mirevo::get_latest_decision_memo(id);
    EXPECT_TRUE(stale->is_stale);
    EXPECT_EQ(stale->stale_reason, "法務修正版が返却されました");
    // Marking the memo stale keeps its final status and records the reason.
    EXPECT_EQ(stale->status, "final");

    // A stale draft is not finalised; a new draft clears the stale state.
    auto g3 = mirevo::generate_decision_memo(id, "sato", "");
    ASSERT_TRUE(mirevo::mark_decision_memo_stale(id, "契約書ファイルが再提出されました"));
    // g3 is the latest draft, but it is stale, so it is refused.
    EXPECT_EQ(*mirevo::finalize_decision_memo(g3->id, "sato"), false);
    auto g4 = mirevo::generate_decision_memo(id, "sato", "");
    auto m4 = mirevo::get_latest_decision_memo(id);
    EXPECT_EQ(m4->version_no, 4);
    EXPECT_FALSE(m4->is_stale);

    // The bulk read maps each case ID to its latest memo and leaves out IDs that have none.
    auto many = mirevo::get_latest_decision_memos({id, "KQ-2026-404404"});
    ASSERT_TRUE(many);
    ASSERT_EQ(many->size(), 1u);
    EXPECT_EQ(many->at(id).version_no, 4);
}

TEST_F(EngineFixture, PreviewOpensItsSectionsWithTheFixedHeadingsAndFollowsTheRole) {
    const std::string id = "KQ-2026-000004";
    receive(id, with(kSafe, {{"template_owner", "theirs"}, {"deal_value_band", "ge_30m"}}));
    ASSERT_TRUE(mirevo::add_contract_file(id, "契約書.docx", "/x/契約書.docx", "sales", "initial", "sato"));
    auto g = mirevo::generate_decision_memo(id, "sato", "販路拡大のため", "業務委託契約");
    ASSERT_TRUE(g && g->ok);
    auto memo = mirevo::get_latest_decision_memo(id);
    const std::string& p = memo->preview_text;
    size_t at = 0;
    // The headings must appear in this order; each except the first must begin a line, and the
    // first must begin the text.
    for (const char* h : {"【件名】", "【背景・目的】", "【契約概要】", "【主なリスクと対応】", "【参考：システム分析】", "【決裁者コメント】"}) {
        size_t found = p.find(std::string("\n") + h);
        // rfind at position 0 matches only at the very start of the preview.
        if (std::string(h) == "【件名】") found = p.rfind(h, 0);
        ASSERT_NE(found, std::string::npos) << h;
        EXPECT_GE(found, at) << h << " out of order";
        at = found;
    }
    // Subject and background run on without a rule or another heading, so a
    // summary that reads both and stops at the first such line sees both.
    std::istringstream lines(p);
    std::vector<std::string> head;
    // Lines are gathered until the one that begins with the contract-summary heading.
    for (std::string line; std::getline(lines, line) && line.rfind("【契約概要】", 0) != 0;) head.push_back(line);
    EXPECT_EQ(head, (std::vector<std::string>{"【件名】", "業務委託契約の締結（KQ-2026-000004）", "【背景・目的】",
                                              "販路拡大のため"}));
    EXPECT_NE(p.find("\n─"), std::string::npos);  // the rule still sets off the later parts
    // theirs adds 15 and ge_30m 15, so 30, which is yellow.
    EXPECT_NE(p.find("リスクスコア: 30点（YELLOW）"), std::string::npos) << p;
    EXPECT_NE(p.find("契約類型: 業務委託契約"), std::string::npos);
    // The target-file line names the latest contract file with its version, here the only one,
    // version 1.
    EXPECT_NE(p.find("対象契約書: 契約書.docx v1"), std::string::npos);

    // memo_json is text, and json() of it is a JSON string, so dict_to_document has to accept the
    // document in that form.
    auto doc = mirevo::dict_to_document(json(memo->memo_json));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["background_override"], "販路拡大のため");
    (*doc)["background_override"] = "画面で書き直した背景";
    // The previews are rendered from the edited document, so the overridden background shows; the
    // two roles give different text, and the approver's includes the label checked below.
    auto approver = mirevo::render_ringi_preview(*doc, "approver");
    auto sales = mirevo::render_ringi_preview(*doc, "sales");
    ASSERT_TRUE(approver && sales);
    EXPECT_NE(approver->find("画面で書き直した背景"), std::string::npos);
    EXPECT_NE(*approver, *sales);
    EXPECT_NE(approver->find("判断理由"), std::string::npos);
}

TEST_F(EngineFixture, ExportWritesAValidWordPackageBesideTheCaseAreas) {
    const std::string id = "KQ-2026-000005";
    receive(id, kSafe);
    auto g = mirevo::generate_decision_memo(id, "sato", "背景 & <目的>");
    auto path = mirevo::export_ringi_docx(g->id);
    ASSERT_TRUE(path) << path.error;
    fs::path out = paths::from_utf8(*path);
    // The case folder here is the registration folder, which receive named after the ID.
    EXPECT_EQ(out.parent_path(), dir / id);  // the case folder itself, not "00_Request"
    EXPECT_EQ(out.extension(), ".docx");
    // No temporary file is left beside the package once export finishes.
    EXPECT_FALSE(fs::exists(paths::to_utf8(out) + ".tmp"));

    std::map<std::string, std::string> parts = read_package(out);
    // These six parts make up the package the test expects.
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml",
                             "word/_rels/document.xml.rels", "docProps/core.xml"})
        EXPECT_TRUE(parts.count(part)) << part;
    const std::string& xml = parts["word/document.xml"];
    EXPECT_NE(xml.find("w:type=\"page\""), std::string::npos);  // cover page, then the body
    EXPECT_NE(xml.find("【背景・目的】"), std::string::npos);
    // The &, < and > of the background arrive escaped in document.xml, and the raw text never
    // appears.
    EXPECT_NE(xml.find("背景 &amp; &lt;目的&gt;"), std::string::npos);
    EXPECT_EQ(xml.find("<目的>"), std::string::npos);

    // Exporting the same version again never replaces the earlier file,
    // which the user may have edited in Word.
    const std::string edited = "edited in Word";
    {
        // Overwriting the exported file stands for the user's edits to it.
        std::ofstream(out, std::ios::binary | std::ios::trunc) << edited;
    }
    auto again = mirevo::export_ringi_docx(g->id);
    ASSERT_TRUE(again) << again.error;
    // The second export of the same version gets " (2)" added to the stem instead of replacing the
    // first; comparing through from_utf8 keeps non-ASCII names equal across platforms.
    EXPECT_EQ(paths::from_utf8(*again).filename(),
              paths::from_utf8(paths::to_utf8(out.stem()) + " (2).docx").filename());
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), edited);
    // An unknown memo ID fails.
    EXPECT_FALSE(mirevo::export_ringi_docx(999999));
}

// The body comes from the memo's fields: each line the requester wrote is a
// paragraph as written, whatever it begins with, and only the memo's own
// section headings are headings.
TEST_F(EngineFixture, ExportKeepsEveryBackgroundLineAsWrittenAndOnlyTheMemosHeadingsAsHeadings) {
    const std::string id = "KQ-2026-000015";
    receive(id, kSafe);
    const std::vector<std::string> background = {"【補足】先方から早期締結の要望あり",
                                                 "─ 以上、ご審議のほどお願い申し上げます。",
                                                 "",
                                                 "────────────────────",
                                                 "・販路拡大 & <新規> 取引",
                                                 // U+FFFF and U+FFFE, pasted in: XML 1.0 has no place for them
                                                 "貼付\xEF\xBF\xBF文字\xEF\xBF\xBE列"};
    std::vector<std::string> written = background;
    // Only the two characters XML 1.0 cannot hold are dropped; every other line, the empty one and
    // those that begin like a heading or a rule included, comes through unchanged.
    written.back() = "貼付文字列";
    std::string text;
    // Lines are joined with \n and no newline at the end.
    for (const auto& line : background) text += (text.empty() ? "" : "\n") + line;
    auto g = mirevo::generate_decision_memo(id, "sato", text);
    ASSERT_TRUE(g && g->ok);
    auto path = mirevo::export_ringi_docx(g->id);
    ASSERT_TRUE(path) << path.error;
    std::vector<Paragraph> body = paragraphs(read_package(paths::from_utf8(*path))["word/document.xml"]);

    auto heading = std::find(body.begin(), body.end(), Paragraph{"Heading1", "【背景・目的】"});
    ASSERT_NE(heading, body.end());
    // The heading, every background line and the next heading must all exist before heading is
    // indexed below.
    ASSERT_GE(body.end() - heading, static_cast<long>(background.size()) + 2);
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(heading[1 + i], (Paragraph{"", written[i]})) << i;
    // The paragraph right after the background lines is the next section heading, so the
    // background added no paragraphs of its own.
    EXPECT_EQ(heading[1 + background.size()], (Paragraph{"Heading1", "【契約概要】"}));

    std::vector<std::string> headings;
    for (const auto& p : body)
        if (p.style == "Heading1") headings.push_back(p.text);
    EXPECT_EQ(headings, (std::vector<std::string>{"【件名】", "【背景・目的】", "【契約概要】", "【主なリスクと対応】",
                                                  "【参考：システム分析】", "【決裁者コメント】"}));
}

// Two PCs exporting the same memo at once each write a temporary file of their
// own: a temporary file another export is still writing is left alone.
TEST_F(EngineFixture, ExportWritesThroughATemporaryFileOfItsOwn) {
    const std::string id = "KQ-2026-000016";
    receive(id, kSafe);
    auto g = mirevo::generate_decision_memo(id, "sato", "背景");
    ASSERT_TRUE(g && g->ok);
    // The target name is built from the case ID and the memo version.
    const fs::path target = dir / id / paths::from_utf8("稟議書_" + id + "_v1.docx");
    const fs::path others = paths::from_utf8(paths::to_utf8(target) + ".tmp");
    // A file at the target name plus .tmp stands for another PC's export that is still writing.
    talvern::testing::write_file(others, "another PC is writing this");

    auto path = mirevo::export_ringi_docx(g->id);
    ASSERT_TRUE(path) << path.error;
    // The export still finishes at the plain target name.
    EXPECT_EQ(paths::from_utf8(*path), target);
    EXPECT_FALSE(read_package(target).empty());
    ASSERT_TRUE(fs::exists(others));
    // The other export's temporary file keeps its contents.
    EXPECT_EQ(talvern::testing::read_file(others), "another PC is writing this");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / id))
        if (e.is_regular_file()) left.push_back(paths::to_utf8(e.path().filename()));
    std::sort(left.begin(), left.end());
    // Only these two files remain, so this export's own temporary file was removed.
    EXPECT_EQ(left, (std::vector<std::string>{paths::to_utf8(target.filename()), paths::to_utf8(others.filename())}));
}

TEST_F(EngineFixture, ValidationBeforeApproval) {
    const std::string id = "KQ-2026-000006";
    auto v = mirevo::validate_ready_for_approval(id);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->ok);
    // With no case copy, validation still returns a result, with ok false and exactly one error.
    EXPECT_EQ(v->errors.size(), 1u);

    receive(id, with(kSafe, {{"template_owner", "theirs"}, {"counterparty_power", "they_stronger"},
                             {"signing_urgency", "today"}, {"deal_value_band", "ge_30m"}}));  // red
    // A file in the case folder's "00_Request" is enough, with no record.
    talvern::testing::write_file(dir / id / "00_Request" / "契約書.pdf", "x");
    v = mirevo::validate_ready_for_approval(id);
    // A red level and the missing memo are warnings, not errors, so ok is true.
    EXPECT_TRUE(v->ok);
    ASSERT_EQ(v->warnings.size(), 2u);  // no memo; red without an accepted check
    EXPECT_NE(v->warnings[0].find("作成されていません"), std::string::npos);
    // The missing-memo warning comes first, then the red-level one.
    EXPECT_NE(v->warnings[1].find("RED"), std::string::npos);

    auto g = mirevo::generate_decision_memo(id, "sato", "");
    ASSERT_TRUE(mirevo::declare_action(id, "large_deal", "ld_liability_cap", "", "sato"));
    ASSERT_TRUE(mirevo::review_action(id, "ld_liability_cap", "accepted", "", "legal1"));
    v = mirevo::validate_ready_for_approval(id);
    ASSERT_EQ(v->warnings.size(), 1u);
    // With a memo that is still a draft and a large_deal check accepted, the red warning is gone
    // and only the draft warning remains.
    EXPECT_NE(v->warnings[0].find("下書き"), std::string::npos);

    mirevo::finalize_decision_memo(g->id, "sato");
    // A final memo that is not stale leaves no warning.
    EXPECT_TRUE(mirevo::validate_ready_for_approval(id)->warnings.empty());
    mirevo::mark_decision_memo_stale(id, "法務修正版が返却されました");
    v = mirevo::validate_ready_for_approval(id);
    ASSERT_EQ(v->warnings.size(), 1u);
    // The stale reason is quoted in the warning.
    EXPECT_NE(v->warnings[0].find("法務修正版が返却されました"), std::string::npos);
}

TEST_F(EngineFixture, ReviewRecordNamesTheLatestContractVersion) {
    const std::string id = "KQ-2026-000007";
    auto none = mirevo::record_review_for_latest_version(id, "legal1", "確認");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->ok);
    // With no contract file there is no version to review: ok is false and a reason is given.
    EXPECT_FALSE(none->reason.empty());

    ASSERT_TRUE(mirevo::add_contract_files_on_create(id, {{"a.docx", "/p/a.docx"}, {"b.pdf", "/p/b.pdf"}}, "sato"));
    // The two files made at creation take versions 1 and 2, so the next files get 3 and 4;
    // versions run per case across roles and kinds.
    EXPECT_EQ(mirevo::add_contract_file(id, "a_rev.docx", "/p/a_rev.docx", "legal", "legal_redline", "legal1"), 3);
    // A file with an empty path still takes a version.
    EXPECT_EQ(mirevo::add_contract_file(id, "memo", "", "sales", "resubmit", "sato"), 4);
    auto r = mirevo::record_review_for_latest_version(id, "legal1", "法務担当者レビュー完了");
    ASSERT_TRUE(r && r->ok);
    EXPECT_EQ(r->file_name, "memo");
    // The review is recorded against the highest version, here the entry added last.
    EXPECT_EQ(r->version_no, 4);
    EXPECT_GT(r->review_log_id, 0);
    ASSERT_TRUE(mirevo::log_approval_decision(id, "approved", "問題なし", "boss"));
    auto decisions = mirevo::audit_reads::approval_decisions(id);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].target_file_name, "memo");  // the version the decision was made on

    // The bulk read of the audit list says what the single reads say.
    auto bulk = mirevo::audit_reads::bulk({id, "KQ-2026-404404"});
    ASSERT_EQ(bulk.size(), 2u);
    // An ID without records still gets an entry, with no first review.
    EXPECT_FALSE(bulk["KQ-2026-404404"].first_review);
    const auto& b = bulk[id];
    ASSERT_TRUE(b.first_review);
    EXPECT_EQ(b.first_review->actor_name, "legal1");
    EXPECT_EQ(b.first_review->version_no, 4);
    ASSERT_EQ(b.decisions.size(), 1u);
    EXPECT_EQ(b.decisions[0].reason, "問題なし");
    EXPECT_FALSE(b.latest_memo);
    // No memo was generated and no diff recorded for this case.
    EXPECT_FALSE(b.diff_exists);
    auto light = mirevo::audit_reads::bulk({id}, true);
    EXPECT_FALSE(light[id].first_review);  // counts need no review records
    EXPECT_EQ(light[id].decisions.at(0).decision, "approved");

    auto first = mirevo::audit_reads::first_review_log(id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->actor_name, "legal1");
    // The review time comes from the fixed clock.
    EXPECT_EQ(first->reviewed_at, "2026-03-02 10:00:00");
    EXPECT_EQ(first->version_no, 4);
}

TEST_F(EngineFixture, SharedWritesLogTheirSyncLineOrFailQuietly) {
    LogCapture logs;
    const std::string id = "KQ-2026-000008";
    EXPECT_EQ(mirevo::add_contract_file(id, "a.docx", "/p/a.docx", "sales", "initial", "sato"), 1);
    // Each shared write logs an info line beginning [SYNC] that names the table, the case and what
    // was added.
    EXPECT_TRUE(logs.contains("[SYNC] case_contract_files inserted: case_id=KQ-2026-000008 v1 a.docx (sales/initial)",
                              LogLevel::Info));
    EXPECT_TRUE(mirevo::add_contract_files_on_create("KQ-2026-000018", {{"a.docx", "/p/a.docx"}, {"b.pdf", "/p/b.pdf"}},
                                                     "sato"));
    EXPECT_TRUE(logs.contains("[SYNC] case_contract_files inserted (create): case_id=KQ-2026-000018 2 files",
                              LogLevel::Info));
    // The resubmitted file follows the two files added at creation, so it is version 3.
    EXPECT_EQ(mirevo::add_contract_file("KQ-2026-000018", "c.docx", "", "sales", "resubmit", "sato"), 3);
    EXPECT_TRUE(mirevo::log_case_transition(id, "IN_REVIEW", "LEGAL_MANAGER_REVIEW", "status_change:LEGAL_MANAGER_REVIEW",
                                            "", "ok"));
    EXPECT_TRUE(logs.contains("[SYNC] case_transition_logs inserted: case_id=KQ-2026-000008 IN_REVIEW→LEGAL_MANAGER_REVIEW "
                              "(status_change:LEGAL_MANAGER_REVIEW)"));
    EXPECT_TRUE(mirevo::log_approval_decision(id, "conditional", "条件付承認: 期限", "boss"));
    EXPECT_TRUE(logs.contains("[SYNC] approval_decision_logs inserted: case_id=KQ-2026-000008 decision=conditional"));
    auto decisions = mirevo::audit_reads::approval_decisions(id);
    ASSERT_EQ(decisions.size(), 1u);
    // The decision is stored with the user name passed in.
    EXPECT_EQ(decisions[0].user, "boss");

    logs.clear();
    // An unknown decision code is refused before anything is written.
    EXPECT_FALSE(mirevo::log_approval_decision(id, "maybe", "", "boss"));  // not a decision code
    EXPECT_EQ(logs.count("[SYNC]"), 0);
    EXPECT_EQ(logs.lines(LogLevel::Info).size(), 0u);  // logged at debug level only
    // The count stays at the one decision logged earlier.
    EXPECT_EQ(mirevo::audit_reads::approval_decisions(id).size(), 1u);

    // A unit of work stores all its records or none.
    mirevo::MirevoSession s;
    // MirevoSession collects records with add and writes them on commit.
    s.add("CaseTransitionLog", {{"case_id", id}, {"action", "x"}});
    s.add("CaseTransitionLog", {{"case_id", id}, {"action", "y"}, {"unknown_field", 1}});
    // The unknown field in the second record makes commit throw EngineError.
    EXPECT_THROW(s.commit(), EngineError);
    EXPECT_FALSE(mirevo::audit_reads::has_diff_record(id));
}

// Another program holding the engine's write lock: a write waits with back-off
// and goes through once the lock is free, or gives up and stores nothing.
TEST_F(EngineFixture, WritesRetryWhileTheDatabaseIsLocked) {
    std::string path = paths::to_utf8(dir / "mirevo.db");
    // busy_timeout_ms of 0 makes SQLite report a locked database at once, so only the engine's own
    // retries wait: four attempts, starting from a 0.1 s wait.
    MirevoClient::instance().call("init_db", {{"db_path", path}, {"busy_timeout_ms", 0},
                                              {"retry_max_attempts", 4}, {"retry_base_wait_sec", 0.1}});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on this connection and holds it until COMMIT.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock is held throughout this call, so every attempt fails and the write gives up.
    EXPECT_FALSE(mirevo::log_case_transition("KQ-2026-000010", "RECEIVED", "IN_REVIEW", "a", "x", ""));

    std::thread release([&] {
        // The lock is freed after 80 ms, inside the retry window of the write that follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_TRUE(mirevo::log_case_transition("KQ-2026-000010", "RECEIVED", "IN_REVIEW", "b", "x", ""));
    release.join();
    sqlite3_close(other);
    sqlite3* check = nullptr;
    sqlite3_open(path.c_str(), &check);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(check, "SELECT group_concat(action) FROM case_transition_logs", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Only b was stored: the write that gave up left no row.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "b");
    sqlite3_finalize(st);
    sqlite3_close(check);
}

TEST_F(EngineFixture, MigrationsRunAgainWithoutHarm) {
    receive("KQ-2026-000009", kSafe);
    // Running init_db twice more over a filled file must succeed each time and keep the data.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(mirevo::init_db(paths::to_utf8(dir / "mirevo.db")));
    EXPECT_TRUE(mirevo::get_risk_result("KQ-2026-000009"));
    // call sends a named request with JSON arguments straight to the library and returns its JSON
    // answer.
    auto r = MirevoClient::instance().call("get_case", {{"case_id", "KQ-2026-000009"}});
    EXPECT_EQ(r["case_name"], "業務委託契約の締結");
}

// The engine is found beside the program or in a sibling "mirevo" folder,
// never as a bare file in the parent folder, where anyone may drop one.
TEST(EngineSearch, TheSiblingFolderButNotTheParentFolderItself) {
    MirevoClient::instance().unload();
    TempDir root;
    const fs::path built = fs::path(TALVERN_BIN_DIR) / MirevoClient::library_file_name();
    fs::create_directories(root / "talvern");
    // A copy only in the parent folder must not be loaded.
    fs::copy_file(built, root / MirevoClient::library_file_name());
    // load with no arguments searches relative to this program folder.
    paths::set_program_dir(root / "talvern");
    EXPECT_FALSE(MirevoClient::instance().load());
    MirevoClient::instance().unload();
    fs::create_directories(root / "mirevo");
    fs::copy_file(built, root / "mirevo" / MirevoClient::library_file_name());
    // A copy in the sibling mirevo folder is found.
    EXPECT_TRUE(MirevoClient::instance().load());
    EXPECT_EQ(fs::path(MirevoClient::instance().library_path()), root / "mirevo" / MirevoClient::library_file_name());
    MirevoClient::instance().unload();
    // With copies both beside the program and in the sibling folder, the one beside the program is
    // chosen.
    fs::copy_file(built, root / "talvern" / MirevoClient::library_file_name());
    EXPECT_TRUE(MirevoClient::instance().load());
    EXPECT_EQ(fs::path(MirevoClient::instance().library_path()), root / "talvern" / MirevoClient::library_file_name());
    MirevoClient::instance().unload();
    // Resetting the program folder keeps later tests from searching this temporary tree.
    paths::set_program_dir({});
}

TEST(EngineAbsent, EveryFacadeCallAnswersNoData) {
    MirevoClient::instance().unload();
    TempDir empty;
    // Loading from an empty folder fails, so every facade call below runs without the engine.
    ASSERT_FALSE(MirevoClient::instance().load({empty.path()}));
    LogCapture logs;
    EXPECT_FALSE(mirevo::available());
    EXPECT_FALSE(mirevo::init_db(paths::to_utf8(empty / "m.db")));
    EXPECT_FALSE(mirevo::build_zelvix_answers("nda", "x", {}, {}));
    EXPECT_FALSE(mirevo::get_risk_result("A"));
    EXPECT_FALSE(mirevo::get_latest_decision_memo("A"));
    EXPECT_FALSE(mirevo::get_latest_decision_memos({"A"}));
    EXPECT_FALSE(mirevo::get_action_summary("A"));
    EXPECT_FALSE(mirevo::record_review_for_latest_version("A", "x", "y"));
    EXPECT_FALSE(mirevo::add_contract_file("A", "f", "p", "sales", "initial", "x"));
    EXPECT_FALSE(mirevo::log_case_transition("A", "RECEIVED", "IN_REVIEW", "a", "x", ""));
    EXPECT_FALSE(mirevo::mark_decision_memo_stale("A", "r"));
    auto v = mirevo::validate_ready_for_approval("A");
    EXPECT_FALSE(v);
    // Calls that return an outcome give false with a non-empty error message.
    EXPECT_FALSE(v.error.empty());
    auto g = mirevo::generate_decision_memo("A", "x", "");
    EXPECT_FALSE(g);
    EXPECT_FALSE(g.error.empty());
    // None of these calls logs at error level.
    EXPECT_EQ(logs.lines(LogLevel::Error).size(), 0u);
    MirevoClient::instance().unload();
}

}  // namespace
