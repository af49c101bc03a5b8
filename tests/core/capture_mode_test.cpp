#include "core/capture_mode.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/db.h"
#include "core/migrate_db.h"
#include "core/models.h"
#include "core/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;

namespace {

const DateTime kNow{Date{2026, 6, 15}, 10, 30, 0};

struct SeedFixture : ::testing::Test {
    TempDir dir;
    std::string db_path;
    AppConfig cfg;  // defaults; the database comes from TALVERN_CAPTURE_DB

    void SetUp() override {
        clock::set_fixed(kNow);
        paths::set_resource_dir(fs::path(TALVERN_SOURCE_DIR) / "data");
        db_path = paths::to_utf8(dir / "capture" / "manual_capture.db");
        setenv("TALVERN_CAPTURE_DB", db_path.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TALVERN_CAPTURE_DB");
        paths::set_resource_dir({});
        clock::clear_fixed();
    }
    // Seeding followed by what start-up runs on every database.
    void seed_and_start() {
        capture::seed_manual_db(db_path);
        init_db(cfg);
        run_migration(cfg);
    }
    std::int64_t count(const std::string& sql, const std::string& arg = {}) {
        return readonly(cfg, [&](Connection& c) {
            return arg.empty() ? c.query_int(sql).value_or(-1) : c.query_int(sql, arg).value_or(-1);
        });
    }
};

TEST_F(SeedFixture, EightCasesOnePerStatusPlusOverdueSurviveStartUp) {
    LogCapture logs;
    seed_and_start();
    EXPECT_TRUE(logs.contains("撮影用 demo DB 生成完了: " + db_path + " (8 cases)"));

    struct Expected {
        const char* request_id;
        const std::string& status;
        const char* requester;
        const char* registered_by;  // writer of the first history row
        int history_rows;
        int items;
    };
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
            EXPECT_EQ(st.int_or("has_unread_upload", -1), e.status == Status::RECEIVED ? 1 : 0);
            EXPECT_EQ(st.text_or("folder_path"), std::string("C:/Talvern_Manual_Demo/cases/") + e.request_id);

            // History: first row by the registering requester (fixed by the case's status, not
            // always the case's requester) without an old status, then a chain of moves by the
            // legal user ending in the case's status, 4 hours apart.
            auto h = c.prepare(
                "SELECT old_status, new_status, changed_by, changed_at FROM status_history"
                " WHERE request_id = ? ORDER BY id");
            h.bind_all(e.request_id);
            std::optional<std::string> prev;
            int rows = 0;
            auto created = DateTime::parse(st.text_or("created_at"));
            ASSERT_TRUE(created);
            while (h.step()) {
                EXPECT_EQ(h.opt_text("old_status"), prev);
                EXPECT_EQ(h.text_or("changed_by"), rows == 0 ? e.registered_by : capture::DEMO_LEGAL_USER);
                EXPECT_EQ(h.text_or("changed_at"), created->add_seconds(4LL * 3600 * rows).format_seconds());
                prev = h.text_or("new_status");
                ++rows;
            }
            EXPECT_EQ(rows, e.history_rows);
            EXPECT_EQ(prev, e.status);

            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM request_items WHERE request_id = ?", e.request_id), e.items);
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM request_items WHERE request_id = ? AND is_submitted = ?",
                                  e.request_id, e.status == Status::RECEIVED ? 1 : 0),
                      0);
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM files WHERE request_id = ? AND kind = 'original' AND version = 1"
                                  " AND area = '00_Request' AND uploaded_by = ?",
                                  e.request_id, e.requester),
                      1);
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM audit_log WHERE request_id = ? AND action = 'CREATE' AND actor = ?",
                                  e.request_id, e.requester),
                      1);
        }
    });
    EXPECT_EQ(count("SELECT last_seq FROM request_sequences WHERE year = 2026"), 900008);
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
        EXPECT_FALSE(st.opt_int("target_file_id"));
        EXPECT_EQ(st.text_or("created_at"), kNow.add_seconds(-2 * 24 * 3600).format_seconds());
        EXPECT_FALSE(st.step());
    });
}

TEST_F(SeedFixture, ReseedingStartsFromAnEmptyFile) {
    seed_and_start();
    with_retry(cfg, [](Connection& c) {
        c.execute("DELETE FROM requests WHERE request_id = 'KQ-2026-900001'");
        c.execute("INSERT INTO requests (request_id, title) VALUES ('KQ-2026-000001', 'left over')");
    });
    seed_and_start();
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE request_id = 'KQ-2026-900001'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_history"), 23);
}

TEST_F(SeedFixture, SchemaScriptFoundInTheTalvernSubfolder) {
    TempDir res;
    fs::create_directories(res / "Talvern");
    fs::copy_file(fs::path(TALVERN_SOURCE_DIR) / "data" / "schema.sql", res / "Talvern" / "schema.sql");
    paths::set_resource_dir(res.path());
    capture::seed_manual_db(db_path);
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 8);
}

TEST_F(SeedFixture, MissingSchemaScriptFails) {
    TempDir empty;
    paths::set_resource_dir(empty.path());
    EXPECT_THROW(capture::seed_manual_db(db_path), std::runtime_error);
}

}  // namespace
