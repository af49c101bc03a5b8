// The authentication audit-log search on a real database.
#include "core/access/auth_audit_search.h"
#include "core/access/auth_models.h"
#include "core/access/auth_test_fixture.h"

#include <gtest/gtest.h>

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

}  // namespace
