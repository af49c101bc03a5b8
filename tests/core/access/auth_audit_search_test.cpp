// The authentication audit-log search on a real database.
#include "core/access/auth_audit_search.h"
#include "core/access/auth_models.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace talvern;
using talvern::testing::AuthSite;

namespace {

struct SearchFixture : ::testing::Test {
    AuthSite site;
    std::int64_t admin = 0, sato = 0;

    void SetUp() override {
        admin = site.add_user("Admin01", "pw");
        sato = site.add_user("sato", "pw");
        site.exec("UPDATE users SET display_name = 'Ｔａｎａｋａ 管理' WHERE id = ?", admin);
        site.exec("UPDATE users SET display_name = '佐藤 花子' WHERE id = ?", sato);
    }
    // An empty time is one that cannot be read (the column holds no NULL).
    void entry(std::optional<std::int64_t> user, const std::string& event, const std::string& at,
               const std::string& detail = "{}") {
        site.exec("INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json, created_at) VALUES (?, ?, ?, ?)",
                  user, event, detail, at);
    }
    std::vector<std::string> times(const AuthAuditFilter& f) {
        std::vector<std::string> out;
        for (const auto& r : search_auth_audit(site.cfg(), f)) out.push_back(r.time);
        return out;
    }
};

TEST(AuthAuditSearchRules, DateBoundsAreNormalisedOrRefused) {
    struct Case {
        const char* typed;
        std::optional<std::string> bound;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"  2026-04-01 ", "2026-04-01"},
        {"2026/4/1", "2026-04-01"},
        {"２０２６－０４－３０", "2026-04-30"},
        {"2026-03", "2026-03"},
        {"2026", "2026"},
        {"2024-02-29", "2024-02-29"},
        {"2026-02-29", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"2026-13", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-04-31", std::nullopt},
        {"26-04-01", std::nullopt},
        {"2026-04-001", std::nullopt},
        {"2026-04-", std::nullopt},
        {"abc", std::nullopt},
        {"2026-04-01 10:00", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(normalize_date_bound(c.typed), c.bound);
    }
}

TEST(AuthAuditSearchRules, TypeEntriesAreOrderedByCode) {
    auto labels = auth_event_filter_labels();
    ASSERT_EQ(labels.size(), AuthEvent::ALL().size() + 1);
    EXPECT_EQ(labels.front(), "(すべて)");
    EXPECT_EQ(labels[1], "決裁実行");       // approval_executed
    EXPECT_EQ(labels[2], "承認経路変更");   // approval_route_changed
    EXPECT_EQ(labels.back(), "ユーザー更新");  // user_updated
}

TEST(AuthAuditSearchRules, FoldCaseLowersEveryLetterItKnows) {
    EXPECT_EQ(fold_case_for_search("ADMIN Ｔａｎａｋａ ÉCOLE ŁÓDŹ ΑΒΓ ПРИВЕТ 佐藤"), "admin ｔａｎａｋａ école łódź αβγ привет 佐藤");
}

TEST_F(SearchFixture, RowsNewestFirstWithNamesLabelsAndStoredDetail) {
    entry(admin, AuthEvent::LOGIN_SUCCESS, "2026-04-02 09:00:00", R"({"login_id": "Admin01"})");
    entry(std::nullopt, AuthEvent::LOGIN_FAILED, "2026-04-03 10:00:00", R"({"login_id": "ghost"})");
    entry(std::nullopt, "custom_event", "");
    auto rows = search_auth_audit(site.cfg(), {});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (AuthAuditRow{"2026-04-03 10:00:00", "ログイン失敗", "---", "---", R"({"login_id": "ghost"})"}));
    EXPECT_EQ(rows[1], (AuthAuditRow{"2026-04-02 09:00:00", "ログイン成功", "Admin01", "Ｔａｎａｋａ 管理",
                                     R"({"login_id": "Admin01"})"}));
    // Without a time it sorts last (newest first); no user and an event without a label.
    EXPECT_EQ(rows[2], (AuthAuditRow{"---", "custom_event", "---", "---", "{}"}));
}

TEST_F(SearchFixture, DateRangeTypeAndUserFilters) {
    entry(admin, AuthEvent::LOGIN_SUCCESS, "2026-03-31 23:59:59");
    entry(admin, AuthEvent::LOGIN_SUCCESS, "2026-04-01 00:00:00");
    entry(sato, AuthEvent::LOGOUT, "2026-04-15 12:00:00");
    entry(sato, AuthEvent::LOGIN_SUCCESS, "2026-04-30 23:59:59");
    entry(admin, AuthEvent::LOGOUT, "2026-05-01 00:00:00");
    entry(admin, AuthEvent::LOGOUT, "");

    EXPECT_EQ(times({"2026-04-01", "2026-04-30", "", ""}),
              (std::vector<std::string>{"2026-04-30 23:59:59", "2026-04-15 12:00:00", "2026-04-01 00:00:00"}));
    // A partial bound takes in its whole month at either end.
    EXPECT_EQ(times({"2026-04", "2026-04", "", ""}), times({"2026-04-01", "2026-04-30", "", ""}));
    EXPECT_EQ(times({"2026/4/1", "２０２６－０４－３０", "", ""}), times({"2026-04-01", "2026-04-30", "", ""}));
    // Without a from-bound the entry without a time stays; with one it goes.
    EXPECT_EQ(times({"", "2026-03-31", "", ""}), (std::vector<std::string>{"2026-03-31 23:59:59", "---"}));
    EXPECT_EQ(times({"2026", "", "", ""}).size(), 5u);

    EXPECT_EQ(times({"", "", "ログアウト", ""}),
              (std::vector<std::string>{"2026-05-01 00:00:00", "2026-04-15 12:00:00", "---"}));
    EXPECT_EQ(times({"", "", "(すべて)", ""}).size(), 6u);

    // Any case, login ID or display name, blanks cut.
    EXPECT_EQ(times({"", "", "", " ADMIN "}).size(), 4u);
    EXPECT_EQ(times({"", "", "", "ｔａｎａｋａ"}).size(), 4u);
    EXPECT_EQ(times({"", "", "", "花子"}).size(), 2u);
    EXPECT_EQ(times({"", "", "ログアウト", "sato"}), (std::vector<std::string>{"2026-04-15 12:00:00"}));
}

TEST_F(SearchFixture, OnlyTheLatestThousandEntriesAreSearched) {
    site.exec("INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json, created_at) VALUES (?, ?, '{}', ?)",
              sato, AuthEvent::LOGOUT, "2026-01-01 00:00:00");
    site.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
              "INSERT INTO auth_audit_logs (user_id, event_type, event_detail_json, created_at) "
              "SELECT ?, ?, '{}', '2026-02-01 00:00:00' FROM n",
              AUTH_AUDIT_SEARCH_LIMIT, admin, AuthEvent::LOGIN_SUCCESS);
    EXPECT_EQ(times({}).size(), static_cast<size_t>(AUTH_AUDIT_SEARCH_LIMIT));
    EXPECT_TRUE(times({"", "", "", "sato"}).empty());
}

TEST_F(SearchFixture, AnImpossibleDateIsRefusedWithItsMessageBeforeReading) {
    site.exec("DROP TABLE auth_audit_logs");
    try {
        search_auth_audit(site.cfg(), {"2026-02-30", "", "", ""});
        FAIL() << "no refusal";
    } catch (const InvalidDateFilter& e) {
        EXPECT_EQ(std::string(e.what()),
                  "期間の開始日「2026-02-30」は日付として正しくありません。\n"
                  "YYYY-MM-DD（例: 2026-04-01）、YYYY-MM または YYYY の形で入力してください。");
    }
    EXPECT_THROW(search_auth_audit(site.cfg(), {"", "2026-13", "", ""}), InvalidDateFilter);
    // A read that fails is the database's error, not a refusal of the input.
    try {
        search_auth_audit(site.cfg(), {"2026-04-01", "", "", ""});
        FAIL() << "no error";
    } catch (const InvalidDateFilter&) {
        FAIL() << "read failure reported as bad input";
    } catch (const std::exception&) {
    }
}

// The filter over entries already read, without a database.
AuthAuditLog log_entry(std::int64_t id, std::optional<std::int64_t> user, const std::string& event, const char* time) {
    AuthAuditLog e;
    e.id = id;
    e.user_id = user;
    e.event_type = event;
    e.event_detail_json = "{\"n\": " + std::to_string(id) + "}";
    if (time) e.created_at = DateTime::parse(time);
    return e;
}

User listed_user(std::int64_t id, const char* login, const char* name) {
    User u;
    u.id = id;
    u.login_id = login;
    u.display_name = name;
    return u;
}

TEST(AuthAuditFilterRules, FiltersTheEntriesInTheirOrder) {
    const std::vector<AuthAuditLog> entries = {
        log_entry(6, 1, "login_success", "2026-01-06 09:00:00"),
        log_entry(5, 2, "logout", "2026-01-05 23:59:59"),
        log_entry(4, 1, "login_success", "2026-01-05 08:00:00"),
        log_entry(3, std::nullopt, "login_failed", "2026-01-04 12:00:00"),
        log_entry(2, 99, "role_switch", "2026-01-04 11:00:00"),  // a user no longer listed
        log_entry(1, 2, "login_success", nullptr),
    };
    const std::vector<User> users = {listed_user(1, "Yamada", "山田 太郎"), listed_user(2, "suzuki", "鈴木 Hanako")};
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
        {"a partial lower bound takes in its whole month", {"2026-01", "2026-01-05", "", ""}, {5, 4, 3, 2}},
        {"an event by its code", {"", "", "login_success", ""}, {6, 4, 1}},
        {"an event by its label", {"", "", "ログイン成功", ""}, {6, 4, 1}},
        {"login ID, ignoring case", {"", "", "", " yamada "}, {6, 4}},
        {"display name", {"", "", "", "hanako"}, {5, 1}},
        {"Japanese name", {"", "", "", "鈴木"}, {5, 1}},
        // "---" only stands in for a missing name; it is no user's name.
        {"the placeholder of an unknown user matches no user text", {"", "", "", "---"}, {}},
        {"all filters", {"2026-01-01", "2026-01-31", "login_success", "YAM"}, {6, 4}},
        {"nothing matches", {"", "", "password_reset", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> ids;
        for (const auto& r : filter_auth_audit(entries, users, c.filter)) ids.push_back(std::stoll(r.detail.substr(6)));
        EXPECT_EQ(ids, c.ids);
    }

    auto rows = filter_auth_audit(entries, users, {});
    EXPECT_EQ(rows[0].time, "2026-01-06 09:00:00");
    EXPECT_EQ(rows[0].event, "ログイン成功");
    EXPECT_EQ(rows[0].login_id, "Yamada");
    EXPECT_EQ(rows[0].display_name, "山田 太郎");
    EXPECT_EQ(rows[0].detail, "{\"n\": 6}");
    EXPECT_EQ(rows[3].login_id, "---");
    EXPECT_EQ(rows[3].display_name, "---");
    EXPECT_EQ(rows[4].login_id, "---");  // the user is no longer listed
    EXPECT_EQ(rows[5].time, "---");
    EXPECT_THROW(filter_auth_audit(entries, users, {"2026-02-30", "", "", ""}), InvalidDateFilter);
}

TEST(AuthAuditFilterRules, UnknownEventShowsItsCode) {
    auto rows = filter_auth_audit({log_entry(1, std::nullopt, "legacy_event", "2026-01-01 00:00:00")}, {}, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].event, "legacy_event");
}

TEST(AuthAuditFilterRules, EventChoiceFollowsTheCodeOrder) {
    auto labels = auth_event_filter_labels();
    ASSERT_EQ(labels.size(), AuthEvent::ALL().size() + 1);
    std::vector<std::string> codes;
    for (size_t i = 1; i < labels.size(); ++i)
        for (const auto& code : AuthEvent::ALL())
            if (AuthEvent::label(code) == labels[i]) codes.push_back(code);
    ASSERT_EQ(codes.size(), AuthEvent::ALL().size());
    EXPECT_EQ(codes.front(), "approval_executed");
    EXPECT_EQ(codes.back(), "user_updated");
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

TEST(AuthAuditFilterRules, SearchesOnlyTheLatestEntries) {
    AuthSite site;
    auto id = site.add_user("taro", "pw");
    with_retry(site.cfg(), [&](Connection& c) {
        // The oldest entry is the only logout; it lies beyond the limit.
        AuthAuditRepo::log(c, id, "logout");
        for (int i = 0; i < 3; ++i) AuthAuditRepo::log(c, id, "login_success");
    });
    AuthAuditFilter logouts;
    logouts.event_label = "logout";
    EXPECT_EQ(search_auth_audit(site.cfg(), logouts, 3).size(), 0u);
    EXPECT_EQ(search_auth_audit(site.cfg(), logouts, 4).size(), 1u);
    auto rows = search_auth_audit(site.cfg(), {});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].login_id, "taro");
    EXPECT_EQ(rows[0].display_name, "taro さん");
}

}  // namespace
