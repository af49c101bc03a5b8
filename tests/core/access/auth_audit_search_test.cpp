/*
 * Tests the audit-log search. filter_auth_audit turns log entries plus a user list into display
 * rows, filtered by date range, event code and a user text, and keeps the entries in their input
 * order. auth_events_by_code lists the event codes in sorted order. search_auth_audit reads
 * entries from a site database, limited to the latest ones. The helpers give each entry a detail
 * JSON that carries its id, so a test can recover the ids from the rows it gets back.
 */
#include "core/access/auth_audit_search.h"

#include "core/access/auth_repository.h"
#include "core/access/auth_test_fixture.h"

#include <gtest/gtest.h>

using namespace talvern;
using talvern::testing::AuthSite;

namespace {

AuthAuditLog entry(std::int64_t id, std::optional<std::int64_t> user, const std::string& event, const char* time) {
    AuthAuditLog e;
    e.id = id;
    e.user_id = user;
    e.event_type = event;
    // The prefix is six characters long, so substr(6) on the row's detail_json starts at the id;
    // for example "{\"n\": 6}" leaves "6}", which stoll reads as 6.
    e.event_detail_json = "{\"n\": " + std::to_string(id) + "}";
    // A null time leaves created_at unset; such an entry shows "---" as its time and has an empty
    // date for the range filters.
    if (time) e.created_at = DateTime::parse(time);
    return e;
}

User user(std::int64_t id, const char* login, const char* name) {
    User u;
    u.id = id;
    u.login_id = login;
    u.display_name = name;
    return u;
}

TEST(AuthAuditSearch, FiltersTheEntriesInTheirOrder) {
    const std::vector<AuthAuditLog> entries = {
        entry(6, 1, "login_success", "2026-01-06 09:00:00"),
        entry(5, 2, "logout", "2026-01-05 23:59:59"),
        entry(4, 1, "login_success", "2026-01-05 08:00:00"),
        entry(3, std::nullopt, "login_failed", "2026-01-04 12:00:00"),
        entry(2, 99, "role_switch", "2026-01-04 11:00:00"),  // a user no longer listed
        entry(1, 2, "login_success", nullptr),
    };
    // The login "Yamada" starts with a capital letter, so the " yamada " and "YAM" cases check
    // case-insensitive matching. The names mix Japanese and ASCII text.
    const std::vector<User> users = {user(1, "Yamada", "山田 太郎"), user(2, "suzuki", "鈴木 Hanako")};
    // Filter fields are given in the order from, to, event, user text. Entry 3 has no user and
    // entry 2 names an unlisted user, so both show "---". With from "2026-01", the text
    // "2026-01-04" compares greater and matches, while the empty date of entry 1 compares smaller
    // and is excluded.
    struct Case {
        const char* name;
        AuthAuditFilter filter;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"no filter", {}, {6, 5, 4, 3, 2, 1}},
        {"one day, both ends included", {"2026-01-05", "2026-01-05", "", ""}, {5, 4}},
        {"blanks around the dates", {" 2026-01-05 ", " 2026-01-05", "", ""}, {5, 4}},
        {"from only; an entry without time has no date", {"2026-01-05", "", "", ""}, {6, 5, 4}},
        {"to only; the empty date sorts first", {"", "2026-01-04", "", ""}, {3, 2, 1}},
        {"a partial date compares as text", {"2026-01", "2026-01-05", "", ""}, {5, 4, 3, 2}},
        {"event", {"", "", "login_success", ""}, {6, 4, 1}},
        {"login ID, ignoring case", {"", "", "", " yamada "}, {6, 4}},
        {"display name", {"", "", "", "hanako"}, {5, 1}},
        {"Japanese name", {"", "", "", "鈴木"}, {5, 1}},
        {"entries without a known user read ---", {"", "", "", "---"}, {3, 2}},
        {"all filters", {"2026-01-01", "2026-01-31", "login_success", "YAM"}, {6, 4}},
        {"nothing matches", {"", "", "password_reset", ""}, {}},
    };
    for (const auto& c : cases) {
        // Labels any failed expectation with the case name.
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> ids;
        // Ids are read back from the detail JSON, so each expected list checks both the filtering
        // and the order of the rows.
        for (const auto& r : filter_auth_audit(entries, users, c.filter)) ids.push_back(std::stoll(r.detail_json.substr(6)));
        EXPECT_EQ(ids, c.ids);
    }

    // With no filter the rows follow the entries one to one: rows[3] is entry 3, which has no
    // user, and rows[5] is entry 1, which has no time.
    auto rows = filter_auth_audit(entries, users, {});
    EXPECT_EQ(rows[0].time_text, "2026-01-06 09:00:00");
    // A known event code is shown with its Japanese label, not its code.
    EXPECT_EQ(rows[0].event_label, "ログイン成功");
    EXPECT_EQ(rows[0].login_id, "Yamada");
    EXPECT_EQ(rows[0].display_name, "山田 太郎");
    EXPECT_EQ(rows[0].detail_json, "{\"n\": 6}");
    EXPECT_EQ(rows[3].login_id, "---");
    EXPECT_EQ(rows[3].display_name, "---");
    EXPECT_EQ(rows[5].time_text, "---");
}

TEST(AuthAuditSearch, UnknownEventShowsItsCode) {
    // No users and no filter: the only row must still appear, with the unknown code as its label.
    auto rows = filter_auth_audit({entry(1, std::nullopt, "legacy_event", "2026-01-01 00:00:00")}, {}, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].event_label, "legacy_event");
}

TEST(AuthAuditSearch, EventChoiceIsOrderedByCode) {
    auto codes = auth_events_by_code();
    // The sorted list holds every event code exactly once as many as AuthEvent::ALL has.
    ASSERT_EQ(codes.size(), AuthEvent::ALL().size());
    EXPECT_EQ(codes.front(), "approval_executed");
    EXPECT_EQ(codes.back(), "user_updated");
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

TEST(AuthAuditSearch, SearchesOnlyTheLatestEntries) {
    AuthSite site;
    auto id = site.add_user("taro", "pw");
    with_retry(site.cfg(), [&](Connection& c) {
        // The oldest entry is the only logout; it lies beyond the limit.
        AuthAuditRepo::log(c, id, "logout");
        // Four entries in all: the logout is the oldest, followed by three logins.
        for (int i = 0; i < 3; ++i) AuthAuditRepo::log(c, id, "login_success");
    });
    AuthAuditFilter logouts;
    logouts.event_type = "logout";
    // A limit of 3 takes only the three newer logins, so the logout filter finds nothing. A limit
    // of 4 reaches the logout.
    EXPECT_EQ(search_auth_audit(site.cfg(), logouts, 3).size(), 0u);
    EXPECT_EQ(search_auth_audit(site.cfg(), logouts, 4).size(), 1u);
    // Without a limit all four entries come back, each with the fixture user's login and display
    // name.
    auto rows = search_auth_audit(site.cfg(), {});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].login_id, "taro");
    EXPECT_EQ(rows[0].display_name, "taro さん");
}

}  // namespace
