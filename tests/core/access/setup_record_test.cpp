/*
 * Tests how the company name shown to users is picked: AppConfig::company_name when it is set,
 * otherwise the latest usable company string from a setup_completed audit entry, otherwise empty.
 * setup_entry writes such an entry with no acting user.
 */
#include "core/access/setup_record.h"

#include "core/access/auth_repository.h"
#include "core/access/auth_test_fixture.h"

#include <gtest/gtest.h>

using namespace talvern;
using talvern::testing::AuthSite;

namespace {

struct SetupRecordFixture : ::testing::Test {
    AuthSite site;
    void setup_entry(const AuthDetail& detail) {
        with_retry(site.cfg(), [&](Connection& c) { AuthAuditRepo::log(c, std::nullopt, "setup_completed", detail); });
    }
};

TEST_F(SetupRecordFixture, TheConfiguredNameWinsElseTheLatestNameTypedAtSetup) {
    EXPECT_EQ(shown_company_name(site.cfg()), "");
    // The departments field sits beside the name and must not disturb the lookup.
    setup_entry({{"company", "旧商号株式会社"}, {"departments", {"営業部"}}});
    EXPECT_EQ(shown_company_name(site.cfg()), "旧商号株式会社");
    setup_entry({{"company", "新商号株式会社"}});
    EXPECT_EQ(shown_company_name(site.cfg()), "新商号株式会社");
    // A later setup that left the field empty, or wrote something else, keeps
    // the name typed before.
    setup_entry({{"company", ""}});
    setup_entry({{"company", 42}});
    with_retry(site.cfg(), [&](Connection& c) {
        c.execute("INSERT INTO auth_audit_logs (event_type, event_detail_json) VALUES ('setup_completed', 'not json')");
    });
    // The three later entries, an empty string, a non-string value and a detail that is not JSON,
    // are all skipped, so the newest proper string still wins.
    EXPECT_EQ(setup_company_name(site.cfg()), "新商号株式会社");
    // Other events never name the company.
    with_retry(site.cfg(), [&](Connection& c) { AuthAuditRepo::log(c, std::nullopt, "logout", {{"company", "X"}}); });
    // The logout entry carries a company field but is ignored, since only setup_completed entries
    // count.
    EXPECT_EQ(setup_company_name(site.cfg()), "新商号株式会社");

    site.mutable_cfg().company_name = "設定の会社";
    EXPECT_EQ(shown_company_name(site.cfg()), "設定の会社");
}

TEST_F(SetupRecordFixture, AnUnreadableTrailGivesNoName) {
    site.exec("DROP TABLE auth_audit_logs");
    // With the audit table gone, the lookup yields an empty name instead of throwing.
    EXPECT_EQ(shown_company_name(site.cfg()), "");
}

}  // namespace
