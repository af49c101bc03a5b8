/*
 * Tests capture mode: seeding the demo database used for manual screenshots, and the route table
 * that drives which screen to show. SeedFixture pins the clock, points resources at the source
 * tree's data folder and names the target database through TALVERN_CAPTURE_DB; TearDown undoes all
 * three. seed_and_start seeds, then runs init_db and run_migration, so the checks see what
 * survives an ordinary start-up. The route tests cover list_routes, find_route and
 * demo_request_id, including its fallback for unknown keys.
 */
#include "core/capture/capture_mode.h"
#include "core/foundation/clock.h"
#include "core/foundation/config.h"
#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/cases/models.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;

namespace {

// Fixed current time; every seeded timestamp and deadline below is checked relative to it.
const DateTime kNow{Date{2026, 6, 15}, 10, 30, 0};

struct SeedFixture : ::testing::Test {
    TempDir dir;
    std::string db_path;
    AppConfig cfg;  // defaults; the database comes from TALVERN_CAPTURE_DB

    void SetUp() override {
        // Each step changes process-wide state, which is why TearDown must reverse it.
        clock::set_fixed(kNow);
        paths::set_resource_dir(fs::path(TALVERN_SOURCE_DIR) / "data");
        db_path = paths::to_utf8(dir / "capture" / "manual_capture.db");
        // The third argument 1 overwrites any value already set, so the test database wins over
        // the environment.
        setenv("TALVERN_CAPTURE_DB", db_path.c_str(), 1);
    }
    // Resets the database path, resource folder and clock, so later tests in the same binary do
    // not inherit them.
    void TearDown() override {
        unsetenv("TALVERN_CAPTURE_DB");
        paths::set_resource_dir({});
        clock::clear_fixed();
    }
    // Seeding followed by what start-up runs on every database.
    void seed_and_start() {
        // Seeding comes first and the start-up steps run on its result, so a migration that
        // dropped or changed seeded rows would show up in the checks.
        capture::seed_manual_db(db_path);
        init_db(cfg);
        run_migration(cfg);
    }
    std::int64_t count(const std::string& sql, const std::string& arg = {}) {
        return readonly(cfg, [&](Connection& c) {
            // An empty arg means no binding at all, so this helper cannot bind an empty string; -1
            // stands for a query that gave no value.
            return arg.empty() ? c.query_int(sql).value_or(-1) : c.query_int(sql, arg).value_or(-1);
        });
    }
};

TEST_F(SeedFixture, EightCasesOnePerStatusPlusOverdueSurviveStartUp) {
    LogCapture logs;
    seed_and_start();
    // The log line must name the exact database path and the case count of eight.
    EXPECT_TRUE(logs.contains("撮影用 demo DB 生成完了: " + db_path + " (8 cases)"));

    struct Expected {
        const char* request_id;
        const std::string& status;
        const char* requester;
        const char* registered_by;  // writer of the first history row
        int history_rows;
        int items;
    };
    // Seven cases each hold one status from RECEIVED to COMPLETED; the eighth repeats IN_REVIEW
    // and is the overdue case. For the two IN_REVIEW cases the registering writer differs from the
    // requester, and history_rows grows by one per step along the status path.
    const Expected cases[] = {
        {"KQ-2026-900001", Status::RECEIVED, "sato", "sato", 1, 3},
        {"KQ-2026-900002", Status::IN_REVIEW, "suzuki", "sato", 2, 2},
        {"KQ-2026-900003", Status::REQUESTER_WAITING, "sato", "sato", 3, 2},
        {"KQ-2026-900004", Status::LEGAL_QUESTION, "takahashi", "takahashi", 3, 2},
        {"KQ-2026-900005", Status::LEGAL_MANAGER_REVIEW, "suzuki", "suzuki", 3, 2},
        {"KQ-2026-900006", Status::READY_FOR_APPROVAL, "sato", "sato", 4, 2},
        {"KQ-2026-900007", Status::COMPLETED, "takahashi", "takahashi", 5, 2},
        {"KQ-2026-900008", Status::IN_REVIEW, "suzuki", "sato", 2, 2},
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 8);
    readonly(cfg, [&](Connection& c) {
        for (const auto& e : cases) {
            SCOPED_TRACE(e.request_id);
            auto st = c.prepare(
                "SELECT status, requester_name, eta_mode, has_unread_upload, folder_path, created_at"
                " FROM requests WHERE request_id = ?");
            st.bind_all(e.request_id);
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.text_or("status"), e.status);
            EXPECT_EQ(st.text_or("requester_name"), e.requester);
            EXPECT_EQ(st.text_or("eta_mode"), "fixed");
            // Only a RECEIVED case carries the unread-upload flag; every other status must have it
            // at 0.
            EXPECT_EQ(st.int_or("has_unread_upload", -1), e.status == Status::RECEIVED ? 1 : 0);
            // The case folder is a fixed demo root followed by the request id.
            EXPECT_EQ(st.text_or("folder_path"), std::string("C:/Talvern_Manual_Demo/cases/") + e.request_id);

            // History: first row by the registering requester (fixed by the case's status, not
            // always the case's requester) without an old status, then a chain of moves by the
            // legal user ending in the case's status, 4 hours apart.
            auto h = c.prepare(
                "SELECT old_status, new_status, changed_by, changed_at FROM status_history"
                " WHERE request_id = ? ORDER BY id");
            h.bind_all(e.request_id);
            // prev starts empty, so the first history row must have no old status; after that each
            // row's old status must equal the new status of the row before, forming an unbroken
            // chain.
            std::optional<std::string> prev;
            int rows = 0;
            auto created = DateTime::parse(st.text_or("created_at"));
            ASSERT_TRUE(created);
            while (h.step()) {
                EXPECT_EQ(h.opt_text("old_status"), prev);
                EXPECT_EQ(h.text_or("changed_by"), rows == 0 ? e.registered_by : capture::DEMO_LEGAL_USER);
                // Row k is stamped 4k hours after created_at; for example, the third row (k = 2)
                // lies 8 hours after creation.
                EXPECT_EQ(h.text_or("changed_at"), created->add_seconds(4LL * 3600 * rows).format_seconds());
                prev = h.text_or("new_status");
                ++rows;
            }
            EXPECT_EQ(rows, e.history_rows);
            // The chain must end in the case's current status, and its length must match the
            // expected row count.
            EXPECT_EQ(prev, e.status);

            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM request_items WHERE request_id = ?", e.request_id), e.items);
            // Zero rows may match the flag: in a RECEIVED case no item has is_submitted = 1, and
            // in every other case no item has is_submitted = 0.
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM request_items WHERE request_id = ? AND is_submitted = ?",
                                  e.request_id, e.status == Status::RECEIVED ? 1 : 0),
                      0);
            // Exactly one original, version-1 file per case, in the 00_Request area and uploaded
            // by the case's requester.
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM files WHERE request_id = ? AND kind = 'original' AND version = 1"
                                  " AND area = '00_Request' AND uploaded_by = ?",
                                  e.request_id, e.requester),
                      1);
            // Each case has exactly one CREATE audit entry, credited to its requester.
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM audit_log WHERE request_id = ? AND action = 'CREATE' AND actor = ?",
                                  e.request_id, e.requester),
                      1);
        }
    });
    // The year's sequence counter ends at the highest seeded suffix, 900008.
    EXPECT_EQ(count("SELECT last_seq FROM request_sequences WHERE year = 2026"), 900008);
}

TEST_F(SeedFixture, DemoCaseTextsChecklistsAndFiles) {
    seed_and_start();
    struct Expected {
        const char* request_id;
        const char* contract_type;
        const char* title;
        const char* counterparty;
        const char* dept;
        const char* note;
        const char* history;  // new statuses in order
    };
    const Expected cases[] = {
        {"KQ-2026-900001", "nda", "ABC商事 秘密保持契約", "ABC商事株式会社", "営業第一部", "新規取引先とのNDA締結",
         "RECEIVED"},
        {"KQ-2026-900002", "outsource_contract", "DEFシステム 開発委託契約", "DEFシステム株式会社", "IT推進部",
         "基幹システム更改に伴う開発委託", "RECEIVED,IN_REVIEW"},
        {"KQ-2026-900003", "saas_review", "GHIクラウド SaaS利用契約", "GHI Cloud Inc.", "営業第一部",
         "CRMツール導入に伴う利用規約レビュー", "RECEIVED,IN_REVIEW,REQUESTER_WAITING"},
        {"KQ-2026-900004", "license_agreement", "JKL出版 ライセンス契約", "JKL出版株式会社", "マーケティング部",
         "コンテンツライセンス契約の条件確認", "RECEIVED,IN_REVIEW,LEGAL_QUESTION"},
        {"KQ-2026-900005", "sales_basic_agreement", "MNO物流 取引基本契約", "MNO物流株式会社", "IT推進部",
         "物流サービス取引基本契約の締結", "RECEIVED,IN_REVIEW,LEGAL_MANAGER_REVIEW"},
        {"KQ-2026-900006", "outsource_quasi_delegation", "PQRテック 業務委託（準委任）", "PQRテクノロジー株式会社",
         "営業第一部", "コンサルティング業務委託", "RECEIVED,IN_REVIEW,LEGAL_MANAGER_REVIEW,READY_FOR_APPROVAL"},
        {"KQ-2026-900007", "dev_maintenance", "STUソフト 開発保守契約", "STUソフトウェア株式会社", "マーケティング部",
         "システム保守契約の更新", "RECEIVED,IN_REVIEW,LEGAL_MANAGER_REVIEW,READY_FOR_APPROVAL,COMPLETED"},
        {"KQ-2026-900008", "dpa", "VWXデータ DPA契約", "VWXデータサービス株式会社", "IT推進部",
         "データ処理委託契約（期限超過テスト用）", "RECEIVED,IN_REVIEW"},
    };
    readonly(cfg, [&](Connection& c) {
        for (const auto& e : cases) {
            SCOPED_TRACE(e.request_id);
            auto st = c.prepare(
                "SELECT contract_type, title, counterparty, requester_dept, note FROM requests WHERE request_id = ?");
            st.bind_all(e.request_id);
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.text_or("contract_type"), e.contract_type);
            EXPECT_EQ(st.text_or("title"), e.title);
            EXPECT_EQ(st.text_or("counterparty"), e.counterparty);
            EXPECT_EQ(st.text_or("requester_dept"), e.dept);
            EXPECT_EQ(st.text_or("note"), e.note);

            auto h = c.prepare("SELECT new_status FROM status_history WHERE request_id = ? ORDER BY id");
            h.bind_all(e.request_id);
            std::string history;
            while (h.step()) history += (history.empty() ? "" : ",") + h.get_text(0);
            EXPECT_EQ(history, e.history);

            // The stored name comes from the request id and the original name from the
            // counterparty; the stored path is the case folder, then 00_Request, then the stored
            // name.
            const std::string stored = std::string(e.request_id) + "_draft.docx";
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM files WHERE request_id = ? AND original_name = ?"
                                  " AND stored_name = ? AND stored_path = ? AND sha256 = 'demo_hash_placeholder'"
                                  " AND file_size = 1024",
                                  e.request_id, std::string(e.counterparty) + "_契約書.docx", stored,
                                  std::string("C:/Talvern_Manual_Demo/cases/") + e.request_id + "/00_Request/" + stored),
                      1);
            // Every case must have exactly one audit entry with the seeding's fixed creation text.
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM audit_log WHERE request_id = ? AND detail = ?", e.request_id,
                                  "案件作成（撮影用デモ）"),
                      1);

            auto items = c.prepare(
                "SELECT item_key, item_label, is_required, sort_order FROM request_items WHERE request_id = ?"
                " ORDER BY sort_order");
            items.bind_all(e.request_id);
            std::string got;
            // Each item is written as key|label|required|order followed by a semicolon, in sort
            // order.
            while (items.step())
                got += items.get_text(0) + "|" + items.get_text(1) + "|" + std::to_string(items.get_int(2)) + "|" +
                       std::to_string(items.get_int(3)) + ";";
            // The nda case gets a three-item checklist whose last item is optional; each other
            // contract type here gets the same two required items.
            EXPECT_EQ(got, std::string(e.contract_type) == "nda"
                               ? "draft_or_counterparty_draft|契約書ドラフト（自社 or 相手方版）|1|0;"
                                 "purpose_description|開示目的の説明メモ|1|1;counterparty_info|相手方の会社概要・登記情報|0|2;"
                               : "draft_contract|契約書ドラフト|1|0;scope_of_work|業務内容・仕様書|1|1;");
        }
    });
}

TEST_F(SeedFixture, OnlyTheOverdueCaseIsOverdue) {
    seed_and_start();
    const std::string today = kNow.date.iso();
    readonly(cfg, [&](Connection& c) {
        auto st = c.prepare(
            "SELECT request_id FROM requests WHERE eta_mode = 'fixed' AND eta_date < ? AND status <> 'COMPLETED'");
        st.bind_all(today);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.get_text(0), "KQ-2026-900008");
        EXPECT_FALSE(st.step());
    });
    // The overdue case's deadline is three days before kNow.
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE request_id = 'KQ-2026-900008' AND eta_date = ?",
                    kNow.date.add_days(-3).iso()),
              1);
    // The completed case's deadline lies in the past; completion keeps it from being overdue.
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE request_id = 'KQ-2026-900007' AND eta_date < ?", today), 1);
}

TEST_F(SeedFixture, ReturnNoteOnTheWaitingCase) {
    seed_and_start();
    readonly(cfg, [&](Connection& c) {
        auto st = c.prepare("SELECT request_id, body, author, target_file_id, created_at FROM return_notes");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text_or("request_id"), "KQ-2026-900003");
        EXPECT_EQ(st.text_or("body"), "第3条の責任制限条項について、上限額を明記してください。");
        EXPECT_EQ(st.text_or("author"), capture::DEMO_LEGAL_USER);
        // The note is not attached to any particular file.
        EXPECT_FALSE(st.opt_int("target_file_id"));
        // The note is dated two days (2 × 24 × 3600 seconds) before kNow.
        EXPECT_EQ(st.text_or("created_at"), kNow.add_seconds(-2 * 24 * 3600).format_seconds());
        // It must be the only return note in the database.
        EXPECT_FALSE(st.step());
    });
}

TEST_F(SeedFixture, ReseedingStartsFromAnEmptyFile) {
    seed_and_start();
    // Deleting one seeded case and adding a stray one changes the file, so the second seeding can
    // be seen to start over.
    with_retry(cfg, [](Connection& c) {
        c.execute("DELETE FROM requests WHERE request_id = 'KQ-2026-900001'");
        c.execute("INSERT INTO requests (request_id, title) VALUES ('KQ-2026-000001', 'left over')");
    });
    seed_and_start();
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE request_id = 'KQ-2026-900001'"), 1);
    // 23 is the sum of the eight cases' history rows, 1+2+3+3+3+4+5+2, so history from the first
    // seeding must not remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_history"), 23);
}

TEST_F(SeedFixture, SchemaScriptFoundInTheTalvernSubfolder) {
    TempDir res;
    // The schema script is placed only in a Talvern subfolder, so seeding must look there when it
    // is not at the top of the resource folder.
    fs::create_directories(res / "Talvern");
    fs::copy_file(fs::path(TALVERN_SOURCE_DIR) / "data" / "schema.sql", res / "Talvern" / "schema.sql");
    paths::set_resource_dir(res.path());
    // Only seeding runs here, with no start-up migration, yet all eight cases must be present.
    capture::seed_manual_db(db_path);
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 8);
}

TEST_F(SeedFixture, MissingSchemaScriptFails) {
    TempDir empty;
    paths::set_resource_dir(empty.path());
    // With no schema script anywhere in the resource folder, seeding throws std::runtime_error.
    EXPECT_THROW(capture::seed_manual_db(db_path), std::runtime_error);
}

}  // namespace

namespace {

TEST(CaptureRoutes, TwentySixNamesInAscendingOrder) {
    const auto names = capture::list_routes();
    // Exactly 26 routes; the first and last names pin both ends of the sorted list.
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names.front(), "approver_home");
    EXPECT_EQ(names.back(), "settings");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // On a sorted list, adjacent_find finding no equal neighbours proves there are no duplicate
    // names.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(CaptureRoutes, RoleActionAndDemoCaseOfEachKind) {
    struct Case {
        const char* route;
        std::optional<std::string> role;
        const char* action;
        const char* request_id;  // empty: the route shows no case
        const char* detail_role;
        int tab;
    } cases[] = {
        {"role_select", std::nullopt, "show_role_select", "", "", -1},
        {"legal_role_select", std::nullopt, "show_legal_role_select", "", "", -1},
        {"settings", std::nullopt, "show_settings", "", "", -1},
        {"sales_home_filtered", "requester", "show_home_requester", "", "", -1},
        {"sales_home_ringi_tab", "requester", "show_home_requester", "", "", 1},
        {"auditor_home_crosstab", "auditor", "show_home_auditor", "", "", 1},
        {"approver_home_filtered", "approver", "show_home_approver", "", "", -1},
        {"case_detail_sales_resubmit_nochange", "requester", "show_detail", "KQ-2026-900003", "sales", -1},
        {"case_detail_sales_completed", "requester", "show_detail", "KQ-2026-900007", "sales", -1},
        {"case_detail_legal_received", "legal_staff", "show_detail", "KQ-2026-900001", "legal", -1},
        {"case_detail_manager_review", "legal_manager", "show_detail", "KQ-2026-900005", "legal", -1},
        {"case_detail_approver_reject", "approver", "show_detail", "KQ-2026-900006", "approver", -1},
        {"audit_detail", "auditor", "show_audit_detail", "KQ-2026-900007", "", -1},
        {"new_request", "requester", "show_new_request", "", "", -1},
    };
    // A case_key is resolved through demo_request_id with the default mapping; a route without one
    // compares as an empty request id.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        auto r = capture::find_route(c.route);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ui_role, c.role);
        EXPECT_EQ(r->action, c.action);
        EXPECT_EQ(r->case_key.empty() ? std::string() : capture::demo_request_id(r->case_key), c.request_id);
        EXPECT_EQ(r->detail_role, c.detail_role);
        // select_tab is compared as given, with -1 for every route that has no tab in the table.
        EXPECT_EQ(r->select_tab, c.tab);
    }
    // A name not in the table, here a misspelling, yields no route.
    EXPECT_FALSE(capture::find_route("legal_hmoe"));
}

TEST(CaptureRoutes, DemoKeysWithTheDefaultOrAGivenMapping) {
    // A given mapping replaces the default one completely: in_review maps to the given id, while
    // completed, which the given mapping lacks, falls back to the first demo case rather than to
    // its default id. With no mapping, an unknown key falls back the same way.
    const capture::DemoCases own = {{"in_review", "KQ-2030-000042"}};
    struct Case {
        const char* key;
        const capture::DemoCases* mapping;
        const char* expected;
    } cases[] = {
        {"overdue", nullptr, "KQ-2026-900008"},
        {"no_such_key", nullptr, "KQ-2026-900001"},
        {"in_review", &own, "KQ-2030-000042"},
        {"completed", &own, "KQ-2026-900001"},  // not in the given mapping
    };
    for (const auto& c : cases) EXPECT_EQ(capture::demo_request_id(c.key, c.mapping), c.expected) << c.key;
}

}  // namespace
