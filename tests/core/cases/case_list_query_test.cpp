#include "core/cases/case_list_query.h"

#include "core/cases/repository_fixture.h"
#include "core/foundation/migrate_db.h"

#include <gtest/gtest.h>

#include <map>

using namespace talvern;
using talvern::testing::CaseSpec;
using talvern::testing::make_session;
using talvern::testing::RepoFixture;

namespace {

using Ids = std::vector<std::string>;

Ids row_ids(const CaseList& rows) { return rows.request_ids(); }

std::vector<std::int64_t> key_order(const CaseList& rows) {
    std::vector<std::int64_t> out;
    for (const CaseListRow& r : rows) out.push_back(r.id);
    return out;
}

// The read of row ids alone lists the same cases, in the same order, as the
// read of whole rows; the rows read back by those ids come in that order too.
CaseList read_both_ways(const AppConfig& cfg, const CaseListQuery& q) {
    CaseList rows = list_cases(cfg, q);
    const std::vector<std::int64_t> ids = list_case_ids(cfg, q);
    EXPECT_EQ(ids, key_order(rows));
    EXPECT_EQ(row_ids(list_cases_by_id(cfg, q.is_legal, ids)), row_ids(rows));
    return rows;
}

// Today is 2026-04-15. Cases are listed by their change time, newest first:
// s, a, b, … i.
struct ListFixture : RepoFixture {
    void SetUp() override {
        RepoFixture::SetUp();
        const Date yesterday{2026, 4, 14}, today{2026, 4, 15}, long_ago{2026, 4, 1};
        add_case({.request_id = "s", .status = Status::IN_REVIEW, .sensitive = true, .updated_at = "2026-04-11 09:00:00"});
        add_case({.request_id = "a", .status = Status::RECEIVED, .updated_at = "2026-04-10 09:00:00"});
        add_case({.request_id = "b", .status = Status::IN_REVIEW, .eta_date = yesterday, .updated_at = "2026-04-09 09:00:00"});
        add_case({.request_id = "c", .status = Status::LEGAL_QUESTION, .updated_at = "2026-04-08 09:00:00"});
        add_case({.request_id = "d", .status = Status::REQUESTER_WAITING, .eta_date = long_ago, .unread = true,
                  .updated_at = "2026-04-07 09:00:00"});
        add_case({.request_id = "e", .status = Status::LEGAL_MANAGER_REVIEW, .eta_date = today,
                  .updated_at = "2026-04-06 09:00:00"});
        add_case({.request_id = "f", .status = Status::READY_FOR_APPROVAL, .requester = "suzuki",
                  .updated_at = "2026-04-05 09:00:00"});
        add_case({.request_id = "g", .status = Status::COMPLETED, .eta_date = long_ago, .updated_at = "2026-04-04 09:00:00"});
        add_case({.request_id = "h", .status = Status::COMPLETED, .updated_at = "2026-04-03 09:00:00"});
        add_case({.request_id = "i", .status = Status::REQUESTER_WAITING, .eta_mode = "relative",
                  .updated_at = "2026-04-02 09:00:00"});
        // Sent back by the approver: "i" is still open, "h" was completed since.
        for (const char* rid : {"h", "i"}) add_history(rid, Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
        // An ordinary return to the requester is no approver's send-back, nor
        // is the legal manager's return of a case that waited for the approver.
        add_history("c", Status::IN_REVIEW, Status::REQUESTER_WAITING);
        add_history("d", Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING, std::nullopt,
                    LEGAL_RETURN_COMMENT_PREFIX + "要修正] / 第5条");
    }
    Ids listed(const std::string& code, bool is_legal, const std::string& mine = "suzuki") {
        return row_ids(read_both_ways(cfg(), query_for_filter(code, is_legal, mine)));
    }
};

TEST_F(ListFixture, EveryFilterCodeListsItsCasesNewestFirst) {
    const Ids all = {"s", "a", "b", "c", "d", "e", "f", "g", "h", "i"};
    struct Case {
        std::string code;
        Ids legal;
    };
    const Case table[] = {
        {"__ALL__", all},
        {"__ACTIVE__", {"s", "a", "b", "c", "d", "e", "f", "i"}},
        {"__MINE__", {"f"}},
        // "e" is due today, "g" is completed: neither is overdue.
        {"__OVERDUE__", {"b", "d"}},
        {"__UNREAD__", {"d"}},
        {"__REQUESTER_ACTION__", {"c", "d", "i"}},
        {"__LEGAL_WORK__", {"s", "b", "e"}},
        {"__APPROVER_RETURNED__", {"i"}},
        {Status::IN_REVIEW, {"s", "b"}},
        {Status::COMPLETED, {"g", "h"}},
        {"__NO_SUCH_FILTER__", all},
        {"", all},
        {"in_review", all},  // codes are exact
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(listed(c.code, true), c.legal);
        // Without the legal flag the sensitive case is left out, nothing else.
        Ids plain = c.legal;
        plain.erase(std::remove(plain.begin(), plain.end(), "s"), plain.end());
        EXPECT_EQ(listed(c.code, false), plain);
    }
}

TEST_F(ListFixture, MineMatchesTheNameExactly) {
    EXPECT_EQ(listed("__MINE__", true, "sato"), (Ids{"s", "a", "b", "c", "d", "e", "g", "h", "i"}));
    EXPECT_TRUE(listed("__MINE__", true, "Suzuki").empty());
    EXPECT_TRUE(listed("__MINE__", true, "").empty());
}

TEST_F(ListFixture, ListsAgreeWithTheHomeCounts) {
    for (bool legal : {true, false}) {
        SCOPED_TRACE(legal);
        auto counts = SummaryRepo::count_by_status(cfg(), legal);
        for (const auto& s : Status::ALL())
            EXPECT_EQ(static_cast<std::int64_t>(listed(s, legal).size()), counts[s]) << s;
        EXPECT_EQ(static_cast<std::int64_t>(listed("__OVERDUE__", legal).size()), SummaryRepo::count_overdue(cfg(), legal));
    }
    EXPECT_EQ(static_cast<std::int64_t>(listed("__UNREAD__", true).size()), SummaryRepo::count_unread_uploads(cfg()));
    EXPECT_EQ(static_cast<std::int64_t>(listed("__APPROVER_RETURNED__", true).size()),
              SummaryRepo::count_approver_returned(cfg()));
}

TEST_F(RepoFixture, ARequesterSeesOwnDepartmentAndUnownedCasesOnly) {
    add_case({.request_id = "own", .user_id = 7, .updated_at = "2026-04-05 09:00:00"});
    add_case({.request_id = "dept", .user_id = 8, .dept_id = 3, .updated_at = "2026-04-04 09:00:00"});
    add_case({.request_id = "other", .user_id = 9, .dept_id = 4, .updated_at = "2026-04-03 09:00:00"});
    add_case({.request_id = "legacy", .updated_at = "2026-04-02 09:00:00"});
    add_case({.request_id = "own_sensitive", .sensitive = true, .user_id = 7, .updated_at = "2026-04-01 09:00:00"});

    set_current_session(make_session(7, {RoleCode::REQUESTER}, {3}));
    EXPECT_EQ(row_ids(list_cases(cfg(), query_for_filter("__ALL__", false, "sato"))), (Ids{"own", "dept", "legacy"}));
    set_current_session(make_session(7, {RoleCode::REQUESTER}));
    EXPECT_EQ(row_ids(list_cases(cfg(), query_for_filter("__ALL__", false, "sato"))), (Ids{"own", "legacy"}));
    // A session with none of the roles sees nothing; an approver sees every
    // case that is not sensitive.
    set_current_session(make_session(7, {}));
    EXPECT_TRUE(list_cases(cfg(), query_for_filter("__ALL__", true, "sato")).empty());
    set_current_session(make_session(7, {RoleCode::APPROVER}));
    EXPECT_EQ(row_ids(list_cases(cfg(), query_for_filter("__ALL__", false, "sato"))),
              (Ids{"own", "dept", "other", "legacy"}));
}

TEST_F(ListFixture, AnOverdueTextThatIsNoDateIsNoDeadlineInEitherRead) {
    // Compares as before today, yet says no date.
    exec("UPDATE requests SET eta_date = '2026-04-0x' WHERE request_id = 'a'");
    EXPECT_EQ(listed("__OVERDUE__", true), (Ids{"b", "d"}));
    // The home card's count says what its list shows.
    for (bool legal : {true, false})
        EXPECT_EQ(static_cast<std::int64_t>(listed("__OVERDUE__", legal).size()), SummaryRepo::count_overdue(cfg(), legal))
            << legal;
}

TEST_F(ListFixture, RowsByIdComeInTheOrderAskedAndOnlyWhileVisible) {
    const CaseList all = list_cases(cfg(), query_for_filter("__ALL__", true, ""));
    std::map<std::string, std::int64_t> id;
    for (const CaseListRow& r : all) id[std::string(r.request_id)] = r.id;

    // Any order, a missing id left out, an id asked twice listed twice.
    const std::vector<std::int64_t> asked = {id["d"], id["s"], 999999, id["a"], id["d"]};
    EXPECT_EQ(row_ids(list_cases_by_id(cfg(), true, asked)), (Ids{"d", "s", "a", "d"}));
    // The sensitive case only with the legal flag, whatever the ids.
    EXPECT_EQ(row_ids(list_cases_by_id(cfg(), false, asked)), (Ids{"d", "a", "d"}));
    // A requester's visibility holds for rows by id as for the list.
    exec("UPDATE requests SET requester_user_id = 9 WHERE request_id = 'a'");
    set_current_session(make_session(7, {RoleCode::REQUESTER}));
    EXPECT_EQ(row_ids(list_cases_by_id(cfg(), false, asked)), (Ids{"d", "d"}));
    clear_current_session();
    EXPECT_TRUE(list_cases_by_id(cfg(), true, {}).empty());

    // More ids than one statement binds, and so many that the table is read
    // whole instead: the order holds either way, and so does the hiding.
    for (int rounds : {120, 300}) {
        SCOPED_TRACE(rounds);
        std::vector<std::int64_t> many;
        Ids expected, plain;
        for (int round = 0; round < rounds; ++round)
            for (const char* rid : {"i", "a", "s", "f", "b", "h", "c", "g", "e", "d"}) {
                many.push_back(id[rid]);
                expected.push_back(rid);
                if (std::string(rid) != "s") plain.push_back(rid);
            }
        const CaseList rows = list_cases_by_id(cfg(), true, many);
        EXPECT_EQ(row_ids(rows), expected);
        // Each row carries its own case's values.
        for (const CaseListRow& r : rows) EXPECT_EQ(r.id, id[std::string(r.request_id)]);
        EXPECT_EQ(row_ids(list_cases_by_id(cfg(), false, many)), plain);
    }
}

TEST_F(RepoFixture, ARowCarriesWhatTheListShows) {
    add_case({.request_id = "KQ-2026-000001", .status = Status::REQUESTER_WAITING, .eta_mode = "relative", .unread = true});
    exec("UPDATE requests SET contract_type = 'nda', counterparty = '株式会社サンプル', requester_dept = '営業部', "
         "eta_relative_days = 4, created_at = '2026-03-31 17:45:10', updated_at = '2026-04-02T08:00:00' "
         "WHERE request_id = 'KQ-2026-000001'");
    // A row written by hand: NULL status and mode read as the record's defaults.
    exec("INSERT INTO requests (request_id, eta_date, created_at, updated_at) VALUES ('x', 'soon', '', NULL)");

    auto rows = list_cases(cfg(), query_for_filter("__ALL__", true, ""));
    ASSERT_EQ(rows.size(), 2u);
    const CaseListRow r = rows[0];
    EXPECT_EQ(r.request_id, "KQ-2026-000001");
    EXPECT_EQ(r.title, "件名 KQ-2026-000001");
    EXPECT_EQ(r.contract_type, "nda");
    EXPECT_EQ(r.counterparty, "株式会社サンプル");
    EXPECT_EQ(r.requester_name, "sato");
    EXPECT_EQ(r.requester_dept, "営業部");
    EXPECT_EQ(r.status, Status::REQUESTER_WAITING);
    EXPECT_EQ(r.eta_mode, "relative");
    EXPECT_EQ(r.eta_date, std::nullopt);
    EXPECT_EQ(r.eta_relative_days, 4);
    EXPECT_TRUE(r.has_unread_upload);
    EXPECT_EQ(r.created_on, (Date{2026, 3, 31}));
    EXPECT_EQ(r.updated_at, (DateTime{Date{2026, 4, 2}, 8, 0, 0, 0}));

    const CaseListRow x = rows[1];
    EXPECT_EQ(x.status, Status::RECEIVED);
    EXPECT_EQ(x.eta_mode, "fixed");
    EXPECT_EQ(x.eta_date, std::nullopt);
    EXPECT_EQ(x.created_on, std::nullopt);
    EXPECT_EQ(x.updated_at, std::nullopt);
}

TEST_F(RepoFixture, NewestChangeFirstWhicheverFormTheTimeIsWrittenIn) {
    add_case({.request_id = "broken", .updated_at = "yesterday"});
    add_case({.request_id = "old", .updated_at = "2026-04-01 09:00:00"});
    add_case({.request_id = "t_form", .updated_at = "2026-04-01T10:00:00"});
    add_case({.request_id = "fraction", .updated_at = "2026-04-01T10:00:00.500000"});
    add_case({.request_id = "same_a", .updated_at = "2026-04-02 09:00:00"});
    add_case({.request_id = "same_b", .updated_at = "2026-04-02 09:00:00"});
    // Equal times: the later row first; a time that cannot be read: last.
    EXPECT_EQ(row_ids(read_both_ways(cfg(), query_for_filter("__ALL__", true, ""))),
              (Ids{"same_b", "same_a", "fraction", "t_form", "old", "broken"}));
    EXPECT_EQ(row_ids(read_both_ways(cfg(), query_for_filter(Status::RECEIVED, true, ""))),
              (Ids{"same_b", "same_a", "fraction", "t_form", "old", "broken"}));
}

TEST(CaseListRowTest, LampIsRedOnlyForAnOpenOverdueCase) {
    const Date today{2026, 4, 15};
    CaseListRow r;
    r.eta_date = Date{2026, 4, 14};
    for (const auto& s : Status::ALL()) {
        r.status = s;
        EXPECT_EQ(r.lamp_color(today), s == Status::COMPLETED ? Status::color(s) : Status::COLOR_OVERDUE) << s;
    }
    r.status = Status::IN_REVIEW;
    r.eta_date = today;
    EXPECT_EQ(r.lamp_color(today), "green");
    r.eta_date = Date{2026, 4, 1};
    r.eta_mode = "relative";
    EXPECT_EQ(r.lamp_color(today), "green");
}

}  // namespace

namespace {

// Cases with texts to search; today's search index kept by the migration's triggers.
struct SearchFixture : RepoFixture {
    void SetUp() override {
        RepoFixture::SetUp();
        add_text_case("KQ-2026-000001", "秘密保持契約の締結", "株式会社サンプル商事", "至急お願いします", "営業第一部");
        add_text_case("KQ-2026-000002", "業務委託契約", "東都物産株式会社", "単価 5% 値上げの件", "営業第二部");
        add_text_case("KQ-2026-000003", "ライセンス契約 a*b \"AND\" NEAR(x)", "Zeta Systems Inc.", "", "IT推進部");
        add_text_case("KQ-2026-000004", "秘密保持契約（更新）", "サンプル工業株式会社", "", "営業第一部", true);
    }
    void add_text_case(const std::string& rid, const std::string& title, const std::string& counterparty,
                       const std::string& note, const std::string& dept, bool sensitive = false) {
        add_case({.request_id = rid, .sensitive = sensitive, .requester = "sato"});
        exec("UPDATE requests SET title = ?, counterparty = ?, note = ?, requester_dept = ? WHERE request_id = ?", title,
             counterparty, note, dept, rid);
    }
    Ids found(const std::string& search, bool is_legal = true, const std::string& filter = "__ALL__") {
        CaseListQuery q = query_for_filter(filter, is_legal, "sato");
        q.search = search;
        auto ids = row_ids(read_both_ways(cfg(), q));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static Ids n(std::initializer_list<int> numbers) {
        Ids out;
        for (int i : numbers) out.push_back("KQ-2026-00000" + std::to_string(i));
        return out;
    }
};

TEST_F(SearchFixture, FragmentsOfJapaneseWordsAreFoundInEverySearchedColumn) {
    struct Case {
        std::string query;
        Ids ids;
    };
    const Case table[] = {
        {"ンプル商", n({1})},               // the middle of a counterparty
        {"サンプル", n({1, 4})},
        {"保持契約", n({1, 4})},            // title
        {"お願いし", n({1})},               // note
        {"第二部", n({2})},                 // requester department
        {"2026-000003", n({3})},            // request ID
        {"SATO", n({1, 2, 3, 4})},          // requester name, any case
        {"zeta sys", n({3})},               // both words, any case
        {"サンプル 秘密保持", n({1, 4})},   // every word required ...
        {"サンプル　商事", n({1})},         // ... split at the ideographic blank too
        {"サンプル 東都", {}},
        {"商", n({1})},                     // one character
        {"東都", n({2})},                   // two characters
        {"工業 秘密", n({4})},              // a short and a long word together
        {"存在しない言葉", {}},
        {"", n({1, 2, 3, 4})},
        {"  　 ", n({1, 2, 3, 4})},
    };
    for (const auto& c : table) EXPECT_EQ(found(c.query), c.ids) << c.query;
}

TEST_F(SearchFixture, OperatorsAndWildcardsAreOnlyText) {
    for (const std::string q : {"\"", "*", "\"*\"", "AND", "OR", "NOT", "(", ")", ":", "^", "-", "+", "NEAR(", "'", "%", "_",
                                 "\\", "\" OR \"", "* AND *", "title:秘密"}) {
        Ids ids;
        ASSERT_NO_THROW(ids = found(q)) << q;
        for (const auto& id : ids) {
            SCOPED_TRACE(q + " found " + id);
            // Whatever is found holds the query's characters literally.
            auto text = text_of(
                "SELECT request_id || title || counterparty || note || requester_dept || requester_name FROM requests "
                "WHERE request_id = ?",
                id);
            ASSERT_TRUE(text);
            auto lower = [](std::string t) {
                for (char& ch : t)
                    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                return t;
            };
            std::string hay = lower(*text), needle = lower(q);
            for (const auto& word : search_words(needle)) EXPECT_NE(hay.find(word), std::string::npos);
        }
    }
    EXPECT_EQ(found("a*b"), n({3}));
    EXPECT_EQ(found("\"AND\""), n({3}));
    EXPECT_EQ(found("NEAR(x)"), n({3}));
    EXPECT_EQ(found("5%"), n({2}));
    EXPECT_TRUE(found("_").empty());
    EXPECT_TRUE(found("%").size() == 1u);  // only the note with a per cent sign
}

TEST_F(SearchFixture, SearchNeverWidensWhatTheListShows) {
    // The sensitive case 4 stays hidden without the legal flag.
    EXPECT_EQ(found("秘密保持", false), n({1}));
    EXPECT_EQ(found("工業", false), Ids{});
    // A requester sees only his own cases, search or not.
    exec("UPDATE requests SET requester_user_id = 9 WHERE request_id = 'KQ-2026-000001'");
    set_current_session(make_session(7, {RoleCode::REQUESTER}));
    EXPECT_EQ(found("サンプル", false), Ids{});
    clear_current_session();
    // The filter and the search both apply.
    exec("UPDATE requests SET status = 'COMPLETED' WHERE request_id = 'KQ-2026-000004'");
    EXPECT_EQ(found("秘密保持", true, "__ACTIVE__"), n({1}));
    EXPECT_EQ(found("秘密保持", true, Status::COMPLETED), n({4}));
}

TEST_F(SearchFixture, TheIndexFollowsEveryWriteOfACase) {
    exec("UPDATE requests SET counterparty = '北辰電機株式会社' WHERE request_id = 'KQ-2026-000001'");
    EXPECT_EQ(found("ンプル商"), Ids{});
    EXPECT_EQ(found("北辰電機"), n({1}));
    // A status change leaves the texts, and the index, as they were.
    exec("UPDATE requests SET status = 'IN_REVIEW' WHERE request_id = 'KQ-2026-000001'");
    EXPECT_EQ(found("北辰電機"), n({1}));
    exec("DELETE FROM requests WHERE request_id = 'KQ-2026-000002'");
    EXPECT_EQ(found("東都物産"), Ids{});
    // The index agrees with its texts.
    exec("INSERT INTO requests_fts(requests_fts, rank) VALUES ('integrity-check', 1)");
}

TEST_F(SearchFixture, AMigrationBuildsTheIndexOfAnOlderDatabaseAndRefillsAnIncompleteOne) {
    // A database of a version without the index.
    for (const char* trigger : {"requests_fts_insert", "requests_fts_delete", "requests_fts_update"})
        exec(std::string("DROP TRIGGER ") + trigger);
    exec("DROP TABLE requests_fts");
    add_text_case("KQ-2026-000005", "売買契約", "西海運輸株式会社", "", "物流部");
    // Without the index the search still finds fragments, by a scan.
    EXPECT_EQ(found("海運輸"), n({5}));
    EXPECT_EQ(found("サンプル 秘密保持"), n({1, 4}));

    run_migration(cfg());
    EXPECT_EQ(found("海運輸"), n({5}));
    EXPECT_EQ(found("ンプル商"), n({1}));
    run_migration(cfg());  // a second start changes nothing
    EXPECT_EQ(found("サンプル"), n({1, 4}));

    // Cases written while the triggers were missing are put into the index at the next start.
    for (const char* trigger : {"requests_fts_insert", "requests_fts_delete", "requests_fts_update"})
        exec(std::string("DROP TRIGGER ") + trigger);
    add_text_case("KQ-2026-000006", "請負契約", "南海建設株式会社", "", "建設部");
    run_migration(cfg());
    EXPECT_EQ(found("海建設"), n({6}));
    add_text_case("KQ-2026-000007", "保守契約", "南海建設株式会社", "", "建設部");
    EXPECT_EQ(found("海建設"), (Ids{"KQ-2026-000006", "KQ-2026-000007"}));
    exec("INSERT INTO requests_fts(requests_fts, rank) VALUES ('integrity-check', 1)");
}

}  // namespace
