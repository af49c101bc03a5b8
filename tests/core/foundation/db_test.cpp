#include "core/foundation/db.h"
#include "core/foundation/migrate_db.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::TempSite;

namespace {

// Holds the database's write lock (or, with another `begin`, a reader's
// lock) from another process for `hold_ms`.
class LockHolder {
public:
    LockHolder(const std::string& db_path, int hold_ms, const char* begin = "BEGIN IMMEDIATE") {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            sqlite3* db = nullptr;
            sqlite3_open(db_path.c_str(), &db);
            int rc = sqlite3_exec(db, begin, nullptr, nullptr, nullptr);
            char ok = rc == SQLITE_OK ? '1' : '0';
            (void)!write(fds[1], &ok, 1);
            usleep(static_cast<useconds_t>(hold_ms) * 1000);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(0);
        }
        close(fds[1]);
        char ok = '0';
        (void)!read(fds[0], &ok, 1);
        close(fds[0]);
        locked_ = ok == '1';
    }
    ~LockHolder() {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

struct DbFixture : ::testing::Test {
    TempSite site;
    void TearDown() override { db_testing::set_busy_timeout_ms(10000); }
    int count(const char* table) {
        return static_cast<int>(readonly(site.cfg(), [&](Connection& c) {
            return *c.query_int(std::string("SELECT COUNT(*) FROM ") + table);
        }));
    }
};

TEST_F(DbFixture, ConnectionSettings) {
    Connection c = get_connection(site.cfg());
    EXPECT_EQ(*c.query_int("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(*c.query_int("PRAGMA busy_timeout"), 10000);
    // Every commit on disk before the scope ends (2 = FULL), in both modes.
    EXPECT_EQ(*c.query_int("PRAGMA synchronous"), 2);
    Statement st = c.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(st.step());
    // A temporary folder is a local disk: WAL, unless the run asks for the share's mode.
    const std::string expected = talvern::testing::journal_mode_under_test() == "DELETE" ? "delete" : "wal";
    EXPECT_EQ(st.get_text(0), expected);
}

TEST_F(DbFixture, WorkIsCommittedTogetherOrNotAtAll) {
    with_retry(site.cfg(), [](Connection& c) {
        c.execute("INSERT INTO audit_log(action, actor, detail) VALUES (?, ?, ?)", "CREATE", "a", "one");
        c.execute("INSERT INTO audit_log(action, actor, detail) VALUES (?, ?, ?)", "CREATE", "a", "two");
    });
    EXPECT_EQ(count("audit_log"), 2);

    int runs = 0;
    struct ValidationError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    EXPECT_THROW(with_retry(site.cfg(),
                            [&](Connection& c) {
                                ++runs;
                                c.execute("INSERT INTO audit_log(action, actor) VALUES (?, ?)", "CREATE", "b");
                                throw ValidationError("bad input");
                            }),
                 ValidationError);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(count("audit_log"), 2);
}

TEST_F(DbFixture, ReturnsTheWorksValue) {
    auto id = with_retry(site.cfg(), [](Connection& c) {
        c.execute("INSERT INTO audit_log(action) VALUES (?)", "X");
        return c.last_insert_rowid();
    });
    EXPECT_GT(id, 0);
}

TEST_F(DbFixture, ShortLockByAnotherProcessIsWaitedOutWithoutRetry) {
    db_testing::set_busy_timeout_ms(5000);
    LockHolder holder(site.db_path(), 400);
    ASSERT_TRUE(holder.locked());
    LogCapture logs;
    with_retry(site.cfg(), [](Connection& c) { c.execute("INSERT INTO audit_log(action) VALUES ('X')"); });
    EXPECT_FALSE(logs.contains("DB locked"));
    EXPECT_EQ(count("audit_log"), 1);
}

TEST_F(DbFixture, LockBeyondAllAttemptsExhausts) {
    db_testing::set_busy_timeout_ms(20);
    LockHolder holder(site.db_path(), 2500);
    ASSERT_TRUE(holder.locked());
    LogCapture logs;
    int runs = 0;
    try {
        with_retry(site.cfg(), [&](Connection&) { ++runs; }, 3, 0.05);
        FAIL() << "expected DBRetryExhausted";
    } catch (const DBRetryExhausted& e) {
        EXPECT_EQ(e.attempts(), 3);
        std::string text = e.what();
        EXPECT_EQ(text.rfind("DB 書き込みに 3 回失敗しました。ネットワークや他のアクセスを確認してください。\n最後のエラー: ", 0), 0u)
            << text;
        EXPECT_NE(text.find("database is locked"), std::string::npos);
    }
    EXPECT_EQ(runs, 0);
    auto warnings = logs.messages(LogLevel::Warning);
    std::vector<std::string> expected = {"DB locked (attempt 1/3). Retrying in 0.05s …",
                                         "DB locked (attempt 2/3). Retrying in 0.10s …",
                                         "DB locked (attempt 3/3). Retrying in 0.20s …"};
    EXPECT_EQ(warnings, expected);
}

// In the share's journal mode (DELETE) a COMMIT needs every reader gone. The
// transaction stays open while the commit waits, so the commit is retried
// with the scope's back-off and the work is not run again. In WAL a reader
// never stops a commit.
const char* const kReader = "BEGIN; SELECT COUNT(*) FROM audit_log";

// Two rows in one scope, counting how often the work ran.
auto insert_two(int& runs) {
    return [&runs](Connection& c) {
        ++runs;
        c.execute("INSERT INTO audit_log(action) VALUES ('A')");
        c.execute("INSERT INTO audit_log(action) VALUES ('B')");
    };
}

TEST_F(DbFixture, CommitWaitsOutAReaderWithBackOff) {
    const bool share_mode = talvern::testing::journal_mode_under_test() == "DELETE";
    db_testing::set_busy_timeout_ms(100);
    LogCapture logs;
    int runs = 0;
    {
        // Held longer than one busy timeout, shorter than all the attempts.
        LockHolder reader(site.db_path(), 600, kReader);
        ASSERT_TRUE(reader.locked());
        with_retry(site.cfg(), insert_two(runs), 6, 0.1);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(count("audit_log"), 2);
    const auto warnings = logs.messages(LogLevel::Warning);
    if (share_mode) {
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0], "DB locked at commit (attempt 1/6). Retrying in 0.10s …");
    } else {
        EXPECT_TRUE(warnings.empty());
    }
}

// A reader held beyond every attempt: the work is rolled back whole, the
// scope fails with DBRetryExhausted, and no lock is left behind.
TEST_F(DbFixture, CommitBlockedBeyondAllAttemptsRollsBackWhole) {
    const bool share_mode = talvern::testing::journal_mode_under_test() == "DELETE";
    db_testing::set_busy_timeout_ms(50);
    LogCapture logs;
    int runs = 0;
    {
        LockHolder reader(site.db_path(), 1500, kReader);
        ASSERT_TRUE(reader.locked());
        try {
            with_retry(site.cfg(), insert_two(runs), 3, 0.05);
            EXPECT_FALSE(share_mode) << "committed while a reader held the file";
        } catch (const DBRetryExhausted& e) {
            EXPECT_TRUE(share_mode) << e.what();
            EXPECT_EQ(e.attempts(), 3);
            EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
        }
        EXPECT_EQ(count("audit_log"), share_mode ? 0 : 2);
    }
    EXPECT_EQ(runs, 1);
    const std::vector<std::string> expected =
        share_mode ? std::vector<std::string>{"DB locked at commit (attempt 1/3). Retrying in 0.05s …",
                                              "DB locked at commit (attempt 2/3). Retrying in 0.10s …"}
                   : std::vector<std::string>{};
    EXPECT_EQ(logs.messages(LogLevel::Warning), expected);
    with_retry(site.cfg(), [](Connection& c) { c.execute("INSERT INTO audit_log(action) VALUES ('C')"); }, 1);
    EXPECT_EQ(count("audit_log"), share_mode ? 1 : 3);
}

// A commit that fails for another reason than a lock is not retried.
TEST_F(DbFixture, CommitFailingOtherwiseIsNotRetried) {
    LogCapture logs;
    int runs = 0;
    // A deferred foreign key is checked at COMMIT.
    with_retry(site.cfg(), [](Connection& c) {
        c.exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
               "CREATE TABLE child(pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    });
    EXPECT_THROW(with_retry(site.cfg(),
                            [&](Connection& c) {
                                ++runs;
                                c.execute("INSERT INTO child(pid) VALUES (42)");
                            }),
                 DbError);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(logs.contains("DB locked"));
    EXPECT_EQ(count("child"), 0);
}

// Between scopes an idle connection keeps the write-ahead log; released, it
// leaves everything in the database file itself, so the file alone (copied,
// or before it is replaced) holds every committed write.
TEST_F(DbFixture, ReleasingTheIdleConnectionLeavesEverythingInTheDatabaseFile) {
    with_retry(site.cfg(), [](Connection& c) { c.execute("INSERT INTO audit_log(action) VALUES ('X')"); });
    release_wal_keeper(site.db_path());
    EXPECT_FALSE(std::filesystem::exists(site.db_path() + "-wal"));
    const auto copy = site.dir() / "copy.db";
    std::filesystem::copy_file(paths::from_utf8(site.db_path()), copy);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(paths::to_utf8(copy).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM audit_log", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Later scopes go on as before.
    with_retry(site.cfg(), [](Connection& c) { c.execute("INSERT INTO audit_log(action) VALUES ('Y')"); });
    EXPECT_EQ(count("audit_log"), 2);
}

TEST_F(DbFixture, ZeroArgumentsFallBackToConfiguredValues) {
    db_testing::set_busy_timeout_ms(20);
    site.mutable_cfg().retry_max_attempts = 2;
    site.mutable_cfg().retry_base_wait_sec = 0;  // accepted: every pause zero
    LockHolder holder(site.db_path(), 1500);
    LogCapture logs;
    EXPECT_THROW(with_retry(site.cfg(), [](Connection&) {}, 0, 0.0), DBRetryExhausted);
    auto warnings = logs.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1], "DB locked (attempt 2/2). Retrying in 0.00s …");
}

TEST_F(DbFixture, NonLockFailureToOpenIsPassedOnWithoutRetry) {
    talvern::testing::TempDir dir;
    talvern::testing::write_file(dir / "file", "x");
    AppConfig cfg = site.cfg();
    cfg.db_path = paths::to_utf8(dir / "file" / "sub" / "x.db");  // parent is a file
    LogCapture logs;
    EXPECT_ANY_THROW(with_retry(cfg, [](Connection&) {}));
    EXPECT_FALSE(logs.contains("DB locked"));
}

// The file's own name may hold the words a lock error has; only SQLite's
// message decides, so a file that cannot be opened is reported at once.
TEST_F(DbFixture, OpenFailureUnderALockLikeNameIsNotRetried) {
    talvern::testing::TempDir dir;
    std::filesystem::create_directories(dir / "locked_busy");
    AppConfig cfg = site.cfg();
    cfg.db_path = paths::to_utf8(dir / "locked_busy");  // a folder: SQLite cannot open it
    LogCapture logs;
    try {
        with_retry(cfg, [](Connection&) {}, 3, 0.01);
        FAIL() << "expected DbError";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlite_message(), "unable to open database file");
        EXPECT_EQ(std::string(e.what()), "unable to open database file: " + cfg.db_path);
    }
    EXPECT_FALSE(logs.contains("DB locked"));
}

TEST_F(DbFixture, ReadScopeClosesAfterFailure) {
    EXPECT_THROW(readonly(site.cfg(), [](Connection& c) { c.exec("SELECT * FROM no_such_table"); }), DbError);
    // Another writer is not blocked by a leftover connection.
    with_retry(site.cfg(), [](Connection& c) { c.execute("INSERT INTO audit_log(action) VALUES ('X')"); }, 1);
    EXPECT_EQ(count("audit_log"), 1);
}

// Statements are kept by their connection and run again; each use must start
// from nothing: no bindings of the last use, no half-read result holding a
// lock, and a nested use of the same text must not disturb the outer one.
TEST_F(DbFixture, StatementsRunAgainStartFresh) {
    with_retry(site.cfg(), [](Connection& c) {
        for (const char* action : {"A", "B", "C"})
            c.execute("INSERT INTO audit_log(action, actor) VALUES (?, ?)", action, std::string("actor-") + action);
        {
            Statement st = c.prepare("SELECT ?1, ?2");
            st.bind_all(7, "x");
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.get_int(0), 7);
        }
        Statement again = c.prepare("SELECT ?1, ?2");
        ASSERT_TRUE(again.step());
        EXPECT_TRUE(again.is_null(0));
        EXPECT_TRUE(again.is_null(1));
    });

    const std::string all = "SELECT action FROM audit_log ORDER BY id";
    std::vector<std::string> outer, inner;
    readonly(site.cfg(), [&](Connection& c) {
        Statement st = c.prepare(all);
        while (st.step()) {
            outer.push_back(st.get_text(0));
            if (outer.size() == 1) {
                Statement nested = c.prepare(all);
                while (nested.step()) inner.push_back(nested.get_text(0));
            }
        }
    });
    EXPECT_EQ(outer, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(inner, outer);

    // A read left half-way gives its lock back when it ends, even though its
    // statement stays with the connection: a writer commits at once.
    db_testing::set_busy_timeout_ms(100);
    readonly(site.cfg(), [&](Connection& c) {
        {
            Statement st = c.prepare(all);
            ASSERT_TRUE(st.step());
        }
        with_retry(site.cfg(), [](Connection& w) { w.execute("INSERT INTO audit_log(action) VALUES ('D')"); }, 1);
    });
    EXPECT_EQ(count("audit_log"), 4);

    // A statement that outlives its connection is simply finalized.
    Connection c = get_connection(site.cfg());
    Statement st = c.prepare(all);
    ASSERT_TRUE(st.step());
    c.close();
}

TEST(JournalMode, NetworkFileSystemsUseRollbackJournal) {
    struct Case {
        unsigned long fs_type;
        bool network;
    } cases[] = {{0x6969, true},      {0xFF534D42, true}, {0xFE534D42, true}, {0x517B, true},
                 {0x65735546, true},  {0xEF53, false},    {0x01021994, false}, {0x58465342, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fs_type);
        EXPECT_EQ(is_network_fs_type(c.fs_type), c.network);
    }
    EXPECT_EQ(choose_journal_mode("\\\\fileserver\\legal\\talvern.db"), "DELETE");
    EXPECT_EQ(choose_journal_mode("//fileserver/legal/talvern.db"), "DELETE");
    talvern::testing::TempDir local;
    EXPECT_EQ(choose_journal_mode(paths::to_utf8(local / "not" / "yet" / "there.db")), "WAL");
}

// The mode is kept in the file for every PC: a PC that takes the share for a
// local disk (the file server itself, a folder link) must not turn a shared
// database in the rollback journal over to the write-ahead log.
TEST(JournalMode, ADatabaseKeptInTheRollbackJournalStaysInIt) {
    talvern::testing::TempDir local;
    auto made_in = [&](const char* name, const char* mode) {
        const std::string path = paths::to_utf8(local / name);
        Connection c = Connection::open_plain(path);
        c.exec(std::string("PRAGMA journal_mode = ") + mode);
        c.exec("CREATE TABLE t (x INTEGER)");
        return path;
    };
    EXPECT_EQ(choose_journal_mode(made_in("shared.db", "DELETE")), "DELETE");
    EXPECT_EQ(choose_journal_mode(made_in("local.db", "WAL")), "WAL");
    talvern::testing::write_file(local / "empty.db", "");
    EXPECT_EQ(choose_journal_mode(paths::to_utf8(local / "empty.db")), "WAL");
    talvern::testing::write_file(local / "other.db", std::string(200, 'x'));
    EXPECT_EQ(choose_journal_mode(paths::to_utf8(local / "other.db")), "WAL");
}

TEST(LockErrorText, RecognisesLockedAndBusy) {
    EXPECT_TRUE(is_lock_error_text("database is locked"));
    EXPECT_TRUE(is_lock_error_text("Database BUSY"));
    EXPECT_FALSE(is_lock_error_text("unable to open database file"));
}

}  // namespace
