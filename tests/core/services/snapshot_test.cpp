/*
 * Checks the files written into a case folder's 90_Log directory: the request's meta snapshot, the
 * digest list of the 00_Request files, the one-time final snapshot and a plain-text checklist. The
 * fixture fixes the clock and builds one request with two checklist items, so every timestamp and
 * byte of the output can be compared exactly. Each writer returns the path it wrote, logs it, and
 * creates 90_Log when it is missing. Further tests show that the digest members follow the
 * directory listing, that a final snapshot refuses to be written twice and leaves nothing under
 * its name when cut short, that a folder at the path limit still takes every file, and that write
 * errors reach the caller.
 */
#include "core/services/snapshot.h"

#include "core/services/folder_manager.h"
#include "core/services/integrity.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::LogCapture;
using talvern::testing::read_file;
using talvern::testing::TempDir;
using talvern::testing::write_file;

namespace {

// Builds a checklist item from its key, label, required and submitted flags and help text; other
// fields keep their defaults.
RequestItem item(const char* key, const char* label, bool required, bool submitted, const char* help) {
    RequestItem it;
    it.item_key = key;
    it.item_label = label;
    it.is_required = required;
    it.is_submitted = submitted;
    it.help_text = help;
    return it;
}

// The digest the snapshots are expected to record for a file whose content is "abc", as written by
// the tests below.
const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct SnapshotFixture : ::testing::Test {
    TempDir dir;
    std::string folder;
    Request r;
    std::vector<RequestItem> items;

    void SetUp() override {
        // Every snapshot_at, completed_at and update time below comes from this fixed instant,
        // formatted with a "T" between date and time.
        clock::set_fixed(*DateTime::parse("2026-01-05 14:03:09"));
        // A non-ASCII folder name, so paths go through paths::to_utf8 and paths::from_utf8 on
        // every round trip.
        folder = paths::to_utf8(dir / "KQ-2026-000012_秘密保持契約_ABC商事株式会社");
        fs::create_directories(paths::from_utf8(folder));
        r.request_id = "KQ-2026-000012";
        r.title = "秘密保持契約の締結";
        r.contract_type = "nda";
        r.counterparty = "ABC商事株式会社";
        r.requester_name = "taro";
        r.requester_dept = "営業部";
        r.status = Status::RECEIVED;
        r.eta_mode = "fixed";
        r.eta_date = Date{2026, 1, 13};
        r.has_dpa = true;
        r.folder_path = folder;
        // A double quote and a newline in the note make the JSON writer's escaping visible in the
        // expected bytes.
        r.note = "メモ \"引用\"\n二行目";
        // One required, submitted item with a hint and one optional, unsubmitted item without one
        // cover both branches of the checklist output.
        items = {item("draft", "契約書ドラフト", true, true, "最新版を添付"), item("purpose", "開示目的", false, false, "")};
    }
    // Clears the fixed clock so it does not leak into other tests.
    void TearDown() override { clock::clear_fixed(); }
    // With an empty name this yields the 90_Log directory itself, which the tests list and load
    // from.
    fs::path log_file(const std::string& name) const { return paths::from_utf8(folder) / "90_Log" / paths::from_utf8(name); }
    // File names of an area in the order the directory lists them.
    std::vector<std::string> listing_of(const std::string& area) const {
        std::vector<std::string> names;
        // Directory iteration order is unspecified, so tests compare against this listing instead
        // of assuming sorted names.
        for (const auto& e : fs::directory_iterator(paths::from_utf8(folder) / area))
            names.push_back(paths::to_utf8(e.path().filename()));
        return names;
    }
};

TEST_F(SnapshotFixture, MetaSnapshotBytes) {
    LogCapture log;
    std::string path = write_meta_snapshot(folder, r);
    EXPECT_EQ(path, paths::to_utf8(log_file("meta_snapshot.json")));
    // Keys come in a fixed order with two-space indentation and no final newline; unset optional
    // fields are written as null, not left out.
    const std::string expected = "{\n"
                                 "  \"request_id\": \"KQ-2026-000012\",\n"
                                 "  \"title\": \"秘密保持契約の締結\",\n"
                                 "  \"contract_type\": \"nda\",\n"
                                 "  \"counterparty\": \"ABC商事株式会社\",\n"
                                 "  \"requester_name\": \"taro\",\n"
                                 "  \"requester_dept\": \"営業部\",\n"
                                 "  \"status\": \"RECEIVED\",\n"
                                 "  \"status_label\": \"受付\",\n"
                                 "  \"eta_mode\": \"fixed\",\n"
                                 "  \"eta_date\": \"2026-01-13\",\n"
                                 "  \"eta_relative_days\": null,\n"
                                 "  \"external_deadline\": null,\n"
                                 "  \"is_sensitive\": false,\n"
                                 "  \"has_dpa\": true,\n"
                                 "  \"folder_path\": \"" + folder + "\",\n"
                                 "  \"note\": \"メモ \\\"引用\\\"\\n二行目\",\n"
                                 "  \"snapshot_at\": \"2026-01-05T14:03:09\"\n"
                                 "}";
    EXPECT_EQ(read_file(log_file("meta_snapshot.json")), expected);
    EXPECT_TRUE(log.contains("meta_snapshot 書き出し: " + path));

    // Relative mode and a deadline of the requester's own; rewritten in place.
    r.eta_mode = "relative";
    r.eta_date.reset();
    r.eta_relative_days = 4;
    r.external_deadline = Date{2026, 2, 1};
    r.is_sensitive = true;
    write_meta_snapshot(folder, r);
    const std::string again = read_file(log_file("meta_snapshot.json"));
    EXPECT_NE(again.find("  \"eta_date\": null,\n  \"eta_relative_days\": 4,\n  \"external_deadline\": \"2026-02-01\",\n"
                         "  \"is_sensitive\": true,\n"),
              std::string::npos)
        << again;
    // Exactly one entry remains in 90_Log, so rewriting leaves neither a second file nor a
    // temporary one behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(log_file("")), fs::directory_iterator()), 1);
}

TEST_F(SnapshotFixture, FilesSnapshotBytes) {
    LogCapture log;
    std::string path = write_files_snapshot(folder);  // creates 90_Log; no 00_Request yet
    // A missing 00_Request directory yields an empty files object instead of an error.
    EXPECT_EQ(read_file(log_file(FILES_SNAPSHOT_NAME)), "{\n  \"files\": {},\n  \"snapshot_at\": \"2026-01-05T14:03:09\"\n}");
    EXPECT_TRUE(log.contains("files_snapshot 書き出し: " + path));

    write_file(paths::from_utf8(folder) / "00_Request" / "契約書.pdf", "abc");
    write_file(paths::from_utf8(folder) / "00_Request" / "a.pdf", "abc");
    write_files_snapshot(folder);
    std::string members;
    for (const auto& name : listing_of("00_Request"))
        members += std::string(members.empty() ? "" : ",\n") + "    \"" + name + "\": \"" + kAbc + "\"";
    EXPECT_EQ(read_file(log_file(FILES_SNAPSHOT_NAME)),
              "{\n  \"files\": {\n" + members + "\n  },\n  \"snapshot_at\": \"2026-01-05T14:03:09\"\n}");
}

TEST_F(SnapshotFixture, FileMembersFollowTheDirectoryListing) {
    // Eight names written out of alphabetical order, so a writer that sorted names would show up
    // as a mismatch on most file systems.
    for (const char* name : {"m.pdf", "c.pdf", "x.pdf", "a.pdf", "q.pdf", "e.pdf", "z.pdf", "b.pdf"})
        write_file(paths::from_utf8(folder) / "00_Request" / name, name);
    const std::vector<std::string> listed = listing_of("00_Request");
    auto member_order = [](const std::string& text, const std::string& key) {
        // ordered_json keeps members in the order they appear in the text, which exposes the order
        // the writer used.
        auto obj = nlohmann::ordered_json::parse(text)[key];
        std::vector<std::string> names;
        for (const auto& [name, digest] : obj.items()) names.push_back(name);
        return names;
    };
    write_files_snapshot(folder);
    EXPECT_EQ(member_order(read_file(log_file(FILES_SNAPSHOT_NAME)), "files"), listed);
    write_final_snapshot(folder, r, items);
    EXPECT_EQ(member_order(read_file(log_file("final_snapshot.json")), "files_sha256"), listed);
    // Readers do not depend on the order.
    EXPECT_EQ(load_snapshot(paths::to_utf8(log_file(""))), scan_area(folder + "/00_Request"));
}

TEST_F(SnapshotFixture, FinalSnapshotBytesAndWrittenOnce) {
    write_file(paths::from_utf8(folder) / "00_Request" / "a.pdf", "abc");
    // The writer records COMPLETED whatever status the record still holds.
    r.status = Status::IN_REVIEW;  // the record may still hold the old status
    LogCapture log;
    std::string path = write_final_snapshot(folder, r, items);
    // The final snapshot carries fewer fields than the meta snapshot: no department, no help text
    // in the checklist, and completed_at instead of snapshot_at.
    const std::string expected = std::string("{\n") +
                                 "  \"request_id\": \"KQ-2026-000012\",\n"
                                 "  \"title\": \"秘密保持契約の締結\",\n"
                                 "  \"contract_type\": \"nda\",\n"
                                 "  \"counterparty\": \"ABC商事株式会社\",\n"
                                 "  \"requester_name\": \"taro\",\n"
                                 "  \"status\": \"COMPLETED\",\n"
                                 "  \"completed_at\": \"2026-01-05T14:03:09\",\n"
                                 "  \"checklist\": [\n"
                                 "    {\n"
                                 "      \"key\": \"draft\",\n"
                                 "      \"label\": \"契約書ドラフト\",\n"
                                 "      \"required\": true,\n"
                                 "      \"submitted\": true\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"key\": \"purpose\",\n"
                                 "      \"label\": \"開示目的\",\n"
                                 "      \"required\": false,\n"
                                 "      \"submitted\": false\n"
                                 "    }\n"
                                 "  ],\n"
                                 "  \"files_sha256\": {\n"
                                 "    \"a.pdf\": \"" + kAbc + "\"\n"
                                 "  }\n"
                                 "}";
    EXPECT_EQ(read_file(log_file("final_snapshot.json")), expected);
    EXPECT_TRUE(log.contains("final_snapshot 書き出し: " + path));

    // Moving the clock means any rewrite would change completed_at, so the unchanged bytes checked
    // afterwards show nothing was rewritten.
    clock::set_fixed(*DateTime::parse("2026-02-01 09:00:00"));
    try {
        write_final_snapshot(folder, r, {});
        FAIL() << "no error";
    } catch (const FinalSnapshotExistsError& e) {
        // The error message names the existing file's path.
        EXPECT_EQ(std::string(e.what()), "final_snapshot.json は既に存在します: " + path);
    }
    EXPECT_EQ(read_file(log_file("final_snapshot.json")), expected);
}

TEST_F(SnapshotFixture, FinalSnapshotWithNoItemsOrFiles) {
    write_final_snapshot(folder, r, {});
    const std::string text = read_file(log_file("final_snapshot.json"));
    // An empty item list and an empty area give an empty array and an empty object, not null or
    // missing keys.
    EXPECT_NE(text.find("  \"checklist\": [],\n  \"files_sha256\": {}\n}"), std::string::npos) << text;
}

TEST_F(SnapshotFixture, ChecklistTextBytes) {
    LogCapture log;
    std::string path = write_checklist_txt(folder, r, items);
    const std::string rule = "────────────────────────────────────────";
    const std::string expected = "案件番号: KQ-2026-000012\n"
                                 "件名: 秘密保持契約の締結\n"
                                 "契約類型: nda\n"
                                 "相手方: ABC商事株式会社\n"
                                 "依頼者: taro (営業部)\n"
                                 "ステータス: 受付\n"
                                 "更新日時: 2026-01-05T14:03:09\n"
                                 "\n" +
                                 rule + "\n" +
                                 "提出物チェックリスト\n" + rule + "\n" +
                                 "  ☑ 【必須】 契約書ドラフト\n"
                                 "      ヒント: 最新版を添付\n"
                                 "  ☐ 【任意】 開示目的\n"
                                 "\n" +
                                 rule + "\n" +
                                 "※ このファイルはシステムが自動生成した補助用サマリです。\n"
                                 "  正式なデータはアプリケーション (DB / JSON) を参照してください。\n";
    EXPECT_EQ(read_file(log_file("提出物チェックリスト.txt")), expected);
    // size() counts bytes, so this pins the rule at forty three-byte UTF-8 characters.
    EXPECT_EQ(rule.size(), 40u * 3);
    EXPECT_TRUE(log.contains("チェックリスト.txt 書き出し: " + path));
}

// The final snapshot is written once and never again: a write cut short (a
// crash, a share gone) must leave no half document under its name. Here a
// process of its own dies of its file size limit half-way through it.
TEST_F(SnapshotFixture, AFinalSnapshotCutShortLeavesNoneUnderItsName) {
    write_file(paths::from_utf8(folder) / "00_Request" / "契約書.docx", std::string(3000, 'x'));
    // The write runs in a child process so that the signal kills only the child.
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // A 120-byte file size limit, far below the size of the final document, so the write is
        // stopped partway.
        const rlimit limit{120, 120};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        try {
            write_final_snapshot(folder, r, items);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Death by SIGXFSZ proves the limit was reached mid-write, so the check below is meaningful.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut short";
    // The final name appears only once the whole document is written.
    EXPECT_FALSE(fs::exists(log_file("final_snapshot.json")));

    // The completion's snapshot can still be written, whole.
    write_final_snapshot(folder, r, items);
    const auto doc = nlohmann::json::parse(read_file(log_file("final_snapshot.json")));
    EXPECT_EQ(doc["files_sha256"].size(), 1u);
    EXPECT_EQ(doc["checklist"].size(), items.size());
}

// A file whose path fits the system's limit is written even when its name is
// the longest in the log folder: the temporary file it is written through has
// a shorter name than any of them. (Linux's limit stands in for Windows' 260
// characters, which a long storage root meets in the same way.)
TEST_F(SnapshotFixture, AFolderAtThePathLimitStillTakesEveryLogFile) {
    // The longest path suffix any writer produces; its ten kana and kanji take three UTF-8 bytes
    // each, so it is 42 bytes.
    const std::string longest = "/90_Log/提出物チェックリスト.txt";
    std::string deep = paths::to_utf8(dir.path());
    // One less than PATH_MAX to leave room for the terminating null.
    const size_t limit = PATH_MAX - 1;
    while (deep.size() + longest.size() < limit) {
        // Each step adds room + 1 bytes, capped at 201 to keep each segment under common
        // name-length limits, so the last step lands deep + longest exactly on limit.
        const size_t room = limit - longest.size() - deep.size() - 1;
        deep += "/" + std::string(std::min<size_t>(room, 200), 'd');
    }
    ASSERT_EQ(deep.size() + longest.size(), limit);
    fs::create_directories(paths::from_utf8(deep) / "00_Request");
    write_file(paths::from_utf8(deep) / "00_Request" / "a.pdf", "abc");
    r.folder_path = deep;
    // Runs all four writers in one folder, so 90_Log is created by the first and reused by the
    // rest.
    for (const char* step : {"meta", "files", "checklist", "final"}) {
        SCOPED_TRACE(step);
        std::string written;
        if (std::string(step) == "meta") written = write_meta_snapshot(deep, r);
        else if (std::string(step) == "files") written = write_files_snapshot(deep);
        else if (std::string(step) == "checklist") written = write_checklist_txt(deep, r, items);
        else written = write_final_snapshot(deep, r, items);
        EXPECT_TRUE(fs::exists(paths::from_utf8(written)));
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(paths::from_utf8(deep) / "90_Log"))
        left.push_back(paths::to_utf8(e.path().filename()));
    // Sorted because directory order is unspecified; exactly four names shows no temporary file
    // was left behind.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"final_snapshot.json", "meta_snapshot.json",
                                              "request_files_snapshot.json", "提出物チェックリスト.txt"}));
}

TEST_F(SnapshotFixture, WriteFailureReachesTheCaller) {
    // "90_Log" is a file: nothing can be written beneath it.
    write_file(paths::from_utf8(folder) / "90_Log", "x");
    // Each writer lets the filesystem_error from its failed write propagate rather than swallowing
    // it.
    EXPECT_THROW(write_meta_snapshot(folder, r), fs::filesystem_error);
    EXPECT_THROW(write_files_snapshot(folder), fs::filesystem_error);
    EXPECT_THROW(write_final_snapshot(folder, r, items), fs::filesystem_error);
    EXPECT_THROW(write_checklist_txt(folder, r, items), fs::filesystem_error);
}

}  // namespace
