// Searching the case lists and handing them to a spreadsheet as CSV.
#include "ui/widgets/csv_export.h"
#include "ui/lists/home_legal.h"
#include "ui/lists/lists_fixture.h"
#include "ui/lists/search_field.h"
#include "ui/lists/top_frame.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>

using namespace talvern;
using namespace talvern::ui;
using talvern::testing::ListsFixture;
using Ids = std::vector<std::string>;
namespace dialogs = talvern::ui::dialogs;

namespace {

// Fields containing a comma, quote or line break are wrapped in quotes, with inner quotes doubled.
// A leading =, +, -, @, tab or CR gets an apostrophe. "\rx" gets both the apostrophe and quoting,
// and so does the HYPERLINK case. "a=b" is untouched because its = is not leading.
TEST(CsvFieldTest, QuotesWhatNeedsQuotingAndDisarmsFormulas) {
    struct Case {
        std::string in, out;
    };
    const Case table[] = {
        {"", ""},
        {"株式会社サンプル", "株式会社サンプル"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line1\nline2", "\"line1\nline2\""},
        {"line1\r\nline2", "\"line1\r\nline2\""},
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {"+81-3-1234", "'+81-3-1234"},
        {"-1", "'-1"},
        {"@cmd", "'@cmd"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"a=b", "a=b"},
        {"⚠ 2026-04-01", "⚠ 2026-04-01"},
        {"—", "—"},
    };
    for (const auto& c : table)
        EXPECT_EQ(csv_field(QString::fromStdString(c.in)).toStdString(), c.out) << c.in;
}

// The document starts with the UTF-8 byte order mark, then the header labels. Every line,
// including the last, ends in CRLF, and each cell passes through csv_field, so "=1+1" becomes
// "'=1+1".
TEST(CsvDocumentTest, ByteOrderMarkHeadingsAndCrlfLines) {
    QStandardItemModel m(2, 2);
    m.setHorizontalHeaderLabels({QString::fromUtf8("件名"), QString::fromUtf8("相手方")});
    m.setItem(0, 0, new QStandardItem(QString::fromUtf8("秘密保持, 第1版")));
    m.setItem(0, 1, new QStandardItem(QString::fromUtf8("株式会社サンプル")));
    m.setItem(1, 0, new QStandardItem("=1+1"));
    m.setItem(1, 1, new QStandardItem(""));
    EXPECT_EQ(csv_document(m).toStdString(),
              "\xEF\xBB\xBF件名,相手方\r\n\"秘密保持, 第1版\",株式会社サンプル\r\n'=1+1,\r\n");
}

// Four cases, one day apart. Case 2 gets a past ETA, so it is overdue. Case 3 is sensitive. Case 4
// is completed and has a formula-like title.
struct SearchCsvFixture : ListsFixture {
    // The folder that receives every CSV written by these tests.
    talvern::testing::TempDir out;
    void SetUp() override {
        ListsFixture::SetUp();
        text_case("KQ-2026-000001", Status::IN_REVIEW, "秘密保持契約", "株式会社サンプル商事", false, "2026-04-10 09:00:00");
        text_case("KQ-2026-000002", Status::REQUESTER_WAITING, "業務委託, 第2版", "東都物産株式会社", false,
                  "2026-04-09 09:00:00");
        text_case("KQ-2026-000003", Status::IN_REVIEW, "秘密保持契約（更新）", "サンプル工業株式会社", true,
                  "2026-04-08 09:00:00");
        text_case("KQ-2026-000004", Status::COMPLETED, "=HYPERLINK(\"http://x\")", "サンプル電機", false,
                  "2026-04-07 09:00:00");
        exec("UPDATE requests SET eta_date = '2026-04-01' WHERE request_id = 'KQ-2026-000002'");
    }
    void text_case(const std::string& rid, const std::string& status, const std::string& title,
                   const std::string& counterparty, bool sensitive, const std::string& updated_at) {
        add_case({.request_id = rid, .status = status, .sensitive = sensitive, .updated_at = updated_at});
        // A fixed created_at makes the last column of each exported row read 2026-04-01.
        exec("UPDATE requests SET title = ?, counterparty = ?, created_at = '2026-04-01 10:00:00' WHERE request_id = ?",
             title, counterparty, rid);
    }
    TopFrame* top() { return screen<TopFrame>("top"); }
    // flush runs the pending search at once instead of waiting for the typing delay.
    void search(CaseSearchField* field, const QString& text) {
        field->setText(text);
        field->flush();
    }
    std::string csv_path(const char* name = "cases.csv") { return (out / name).string(); }
    // The number of successful export entries in the audit log.
    std::int64_t exports() { return *readonly(cfg(), [](Connection& c) {
        return c.query_int("SELECT COUNT(*) FROM audit_log WHERE action = 'CSV_EXPORT'");
    }); }
    // The detail of the newest export entry. It is an empty string if there is none.
    std::string last_export_detail() {
        return text_of("SELECT detail FROM audit_log WHERE action = ? ORDER BY id DESC LIMIT 1", "CSV_EXPORT").value_or("");
    }
};

TEST_F(SearchCsvFixture, TheCaseListNarrowsAsTheUserTypesWithinItsFilter) {
    sign_in({RoleCode::LEGAL});
    app->show_top();
    CaseSearchField* field = top()->search_field();
    ASSERT_NE(field, nullptr);
    // サンプル matches the counterparties of cases 1, 3 and 4 but not case 2.
    field->setText(QString::fromUtf8("サンプル"));
    // Nothing is read while the user is still typing.
    EXPECT_TRUE(field->pending());
    // While the search is pending, the list still holds all four rows.
    EXPECT_EQ(shown_ids(*top()->list()).size(), 4u);
    QTRY_VERIFY_WITH_TIMEOUT(!field->pending(), 2000);
    EXPECT_EQ(shown_ids(*top()->list()), (Ids{"KQ-2026-000001", "KQ-2026-000003", "KQ-2026-000004"}));

    // The active filter drops completed case 4 and keeps the search.
    QTest::mouseClick(top()->radio("__ACTIVE__"), Qt::LeftButton);
    EXPECT_EQ(shown_ids(*top()->list()), (Ids{"KQ-2026-000001", "KQ-2026-000003"}));
    search(field, QString::fromUtf8("サンプル 秘密保持"));
    EXPECT_EQ(shown_ids(*top()->list()), (Ids{"KQ-2026-000001", "KQ-2026-000003"}));
    picture("case_list_search");
    // The completed case 4 stays out of the active filter however it matches.
    search(field, QString::fromUtf8("電機"));
    EXPECT_TRUE(shown_ids(*top()->list()).empty());
    // Clearing the search leaves only the active filter, which shows the three cases that are not
    // completed.
    search(field, "");
    EXPECT_EQ(top()->list()->get_count(), 3);
}

TEST_F(SearchCsvFixture, SearchOnTheLegalHomeKeepsTheCardsAndTheBadgeAgrees) {
    sign_in({RoleCode::LEGAL});
    auto* home = screen<HomeLegalFrame>("home_legal");
    ASSERT_NE(home->search_field(), nullptr);
    // On the legal home the search narrows the inline list, and the count badge counts only the
    // matches.
    search(home->search_field(), QString::fromUtf8("秘密保持"));
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"KQ-2026-000001", "KQ-2026-000003"}));
    EXPECT_EQ(home->count_badge(), "(2 件)");
    // Picking a card keeps the typed search. Both cases 1 and 3 are in review, so both stay.
    home->click_card("in_review");
    EXPECT_EQ(home->list_title(), "案件一覧 · レビュー中案件");
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"KQ-2026-000001", "KQ-2026-000003"}));
    search(home->search_field(), QString::fromUtf8("商事"));
    EXPECT_EQ(shown_ids(*home->list()), (Ids{"KQ-2026-000001"}));
    EXPECT_EQ(home->count_badge(), "(1 件)");
}

TEST_F(SearchCsvFixture, AnApproverNeverFindsASensitiveCase) {
    sign_in({RoleCode::APPROVER});
    app->show_top();
    search(top()->search_field(), QString::fromUtf8("秘密保持"));
    // Case 3 also matches 秘密保持 but is sensitive, so the approver never sees it.
    EXPECT_EQ(shown_ids(*top()->list()), (Ids{"KQ-2026-000001"}));
}

TEST_F(SearchCsvFixture, ExportWritesWhatTheListShowsAndRecordsIt) {
    sign_in({RoleCode::LEGAL});
    app->show_top();
    // 株式会社 matches the counterparties of cases 1 to 3 but not case 4.
    search(top()->search_field(), QString::fromUtf8("株式会社"));
    dialogs::set_next_file_names({QString::fromStdString(csv_path())});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    top()->findChild<QPushButton*>("csv_button")->click();

    const std::string csv = talvern::testing::read_file(csv_path());
    // Case 2's title is quoted because of its comma, and its past ETA is written with the ⚠ mark.
    // Cases without an ETA show —.
    EXPECT_EQ(csv,
              "\xEF\xBB\xBF●,,受付番号,件名,契約類型,相手方,ステータス,回答期限,依頼者,受付日\r\n"
              "●,,KQ-2026-000001,秘密保持契約,,株式会社サンプル商事,レビュー中,—,sato,2026-04-01\r\n"
              "●,,KQ-2026-000002,\"業務委託, 第2版\",,東都物産株式会社,営業対応待ち,⚠ 2026-04-01,sato,2026-04-01\r\n"
              "●,,KQ-2026-000003,秘密保持契約（更新）,,サンプル工業株式会社,レビュー中,—,sato,2026-04-01\r\n");
    EXPECT_EQ(exports(), 1);
    // The entry records the row count, the search text and only the file's base name.
    auto detail = nlohmann::json::parse(last_export_detail());
    EXPECT_EQ(detail["rows"], 3);
    EXPECT_EQ(detail["search"], "株式会社");
    EXPECT_EQ(detail["file"], "cases.csv");
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().title.toStdString(), "完了");

    // A formula-like title is written as text.
    search(top()->search_field(), QString::fromUtf8("電機"));
    dialogs::set_next_file_names({QString::fromStdString(csv_path("formula.csv"))});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    top()->list()->export_csv();
    // The completed case 4 is found through the all-cases filter in use here. Its formula title is
    // written as quoted, apostrophe-prefixed text.
    EXPECT_NE(talvern::testing::read_file(csv_path("formula.csv")).find("\"'=HYPERLINK(\"\"http://x\"\")\""),
              std::string::npos);
}

TEST_F(SearchCsvFixture, AnExistingFileIsReplacedOnlyAfterTheQuestion) {
    sign_in({RoleCode::LEGAL});
    talvern::testing::write_file(csv_path(), "keep me");
    auto* home = screen<HomeLegalFrame>("home_legal");

    dialogs::set_next_file_names({QString::fromStdString(csv_path())});
    // Answering No to the overwrite question keeps the old file and writes no audit entry. The
    // question names the file.
    dialogs::set_next_answer(dialogs::Answer::No);
    home->findChild<ThemedButton*>("csv_button")->click();
    EXPECT_EQ(talvern::testing::read_file(csv_path()), "keep me");
    EXPECT_EQ(exports(), 0);
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Question);
    EXPECT_NE(dialogs::shown().last().text.toStdString().find("cases.csv"), std::string::npos);

    // Cancelling the file dialog does nothing either.
    dialogs::set_next_file_names({});
    home->list()->export_csv();
    EXPECT_EQ(exports(), 0);

    dialogs::set_next_file_names({QString::fromStdString(csv_path())});
    // The first queued answer confirms the overwrite, and the second answers the message shown
    // afterward.
    dialogs::set_next_answer(dialogs::Answer::Yes);
    dialogs::set_next_answer(dialogs::Answer::Ok);
    home->list()->export_csv();
    EXPECT_EQ(talvern::testing::read_file(csv_path()).rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(exports(), 1);
    // With no search and no card, legal exports all four cases, including sensitive case 3.
    EXPECT_EQ(nlohmann::json::parse(last_export_detail())["rows"], 4);
}

TEST_F(SearchCsvFixture, AFailedWriteIsReportedAndNotRecorded) {
    sign_in({RoleCode::LEGAL});
    app->show_top();
    // The folder "missing" does not exist, so writing fails. The result is an error dialog and no
    // audit entry.
    dialogs::set_next_file_names({QString::fromStdString((out / "missing" / "cases.csv").string())});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    top()->list()->export_csv();
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Error);
    EXPECT_EQ(dialogs::shown().last().text.toStdString().rfind("CSV出力に失敗しました。\n", 0), 0u);
    EXPECT_EQ(exports(), 0);
}

// The entry is stored before the file appears: a commit that fails (on a
// share, one that waits out every reader) leaves an existing file as it was
// instead of a list handed out without its trace.
TEST_F(SearchCsvFixture, AFailedCommitLeavesTheFileAsItWas) {
    sign_in({RoleCode::LEGAL});
    talvern::testing::write_file(csv_path(), "keep me");
    // A check the database makes only at COMMIT.
    exec("CREATE TABLE t_parent (id INTEGER PRIMARY KEY)");
    exec("CREATE TABLE t_child (pid INTEGER REFERENCES t_parent(id) DEFERRABLE INITIALLY DEFERRED)");
    // The trigger fires on the export's audit row. The failed commit must therefore stop the
    // export before the old file is replaced.
    exec("CREATE TRIGGER t_fail AFTER INSERT ON audit_log WHEN NEW.action = 'CSV_EXPORT' "
         "BEGIN INSERT INTO t_child VALUES (999); END");
    app->show_top();
    dialogs::set_next_file_names({QString::fromStdString(csv_path())});
    dialogs::set_next_answer(dialogs::Answer::Yes);
    dialogs::set_next_answer(dialogs::Answer::Ok);
    top()->list()->export_csv();
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Error);
    EXPECT_EQ(talvern::testing::read_file(csv_path()), "keep me");
    EXPECT_EQ(exports(), 0);
}

// The rows are in the database's trail before the file is put in place;
// should that fail (a file a spreadsheet program holds open), a second
// entry says the list never left, and the old file stays.
TEST_F(SearchCsvFixture, AFileThatCannotBePutInPlaceIsRecordedAsFailed) {
    sign_in({RoleCode::LEGAL});
    app->show_top();
    // A one-row model stands in for the rows shown on screen.
    QStandardItemModel shown(1, 1);
    shown.setItem(0, 0, new QStandardItem(QString::fromUtf8("KQ-2026-000001")));
    const std::filesystem::path target = csv_path();
    dialogs::set_next_file_names({QString::fromStdString(target.string())});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    bool taken = false;
    // While the rows are written, the name is taken by a folder the rename
    // cannot replace.
    const auto result = export_shown_cases(app.get(), *app, shown, "__ALL__", "", {},
                                           [&](const QAbstractItemModel&, int) {
                                               // On its first call, the callback creates
                                               // target/held.csv, which turns the target name into
                                               // a folder. It returns true so that writing carries
                                               // on until the final rename fails.
                                               if (!taken) talvern::testing::write_file(target / "held.csv", "x");
                                               taken = true;
                                               return true;
                                           });
    EXPECT_FALSE(result.has_value());
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Error);
    EXPECT_EQ(exports(), 1);
    // The failure entry points back to the export entry by id and carries the file's base name and
    // a non-empty error.
    const auto entry = text_of("SELECT CAST(id AS TEXT) FROM audit_log WHERE action = ?", "CSV_EXPORT");
    const auto failed = text_of("SELECT detail FROM audit_log WHERE action = ?", "CSV_EXPORT_FAILED");
    ASSERT_TRUE(entry && failed);
    const auto detail = nlohmann::json::parse(*failed);
    EXPECT_EQ(detail["entry"].get<std::int64_t>(), std::stoll(*entry));
    EXPECT_EQ(detail["file"], "cases.csv");
    EXPECT_FALSE(detail["error"].get<std::string>().empty());
}

// A refresh whose read fails keeps the rows shown; the export's entry names
// the filter and search of those rows, not the ones asked for meanwhile.
TEST_F(SearchCsvFixture, TheExportNamesTheFilterAndSearchOfTheRowsItHolds) {
    sign_in({RoleCode::LEGAL});
    app->show_top();
    InlineRequestList* list = top()->list();
    // A good read under the ALL filter with no search, which yields four rows.
    list->refresh(ListFilter::ALL);
    ASSERT_EQ(list->get_count(), 4);
    exec("ALTER TABLE requests RENAME TO requests_away");  // the share away for a moment
    // Both the search and the refresh under IN_REVIEW fail while the table is renamed. The four
    // earlier rows stay.
    list->set_search("サンプル");
    list->refresh(Status::IN_REVIEW);
    exec("ALTER TABLE requests_away RENAME TO requests");
    EXPECT_EQ(list->get_count(), 4);
    dialogs::set_next_file_names({QString::fromStdString(csv_path())});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    list->export_csv();
    const auto detail = nlohmann::json::parse(last_export_detail());
    // The export's entry describes the rows it held, which came from ALL with no search. It does
    // not describe the request that failed.
    EXPECT_EQ(detail["rows"], 4);
    EXPECT_EQ(detail["filter"], ListFilter::ALL);
    EXPECT_EQ(detail["search"], "");
    // Read again, the entry follows what is shown.
    list->refresh(Status::IN_REVIEW);
    dialogs::set_next_file_names({QString::fromStdString(csv_path("second.csv"))});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    list->export_csv();
    const auto second = nlohmann::json::parse(last_export_detail());
    EXPECT_EQ(second["filter"], Status::IN_REVIEW);
    EXPECT_EQ(second["search"], "サンプル");
    EXPECT_EQ(second["rows"], list->get_count());
}

// More cases than the table reads at once: the search, the count and the
// export still cover every one of them.
struct LongListFixture : SearchCsvFixture {
    // More cases than the table reads at once.
    static constexpr int kMany = 300;
    void SetUp() override {
        SearchCsvFixture::SetUp();
        // Changed before the four cases above, one minute apart: 300 first.
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
             "INSERT INTO requests (request_id, title, counterparty, requester_name, status, created_at, updated_at) "
             "SELECT printf('KQ-2025-%06d', i), '継続案件 ' || i, '相手方 ' || i, 'sato', 'IN_REVIEW', "
             "'2026-03-01 10:00:00', printf('2026-03-01 %02d:%02d:00', i / 60, i % 60) FROM n",
             kMany);
    }
    // The many cases, newest change first.
    static Ids many_newest_first() {
        // KQ-2025-000300 down to KQ-2025-000001, zero-padded the same way as the insert.
        Ids out;
        for (int i = kMany; i >= 1; --i) {
            char rid[32];
            std::snprintf(rid, sizeof rid, "KQ-2025-%06d", i);
            out.push_back(rid);
        }
        return out;
    }
    // Counts the line endings. With CRLF each line counts once, so the heading plus N rows gives N
    // + 1.
    static size_t lines_of(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }
};

TEST_F(LongListFixture, SearchCountAndExportCoverEveryRowNotOnlyThoseShown) {
    sign_in({RoleCode::LEGAL});
    auto* home = screen<HomeLegalFrame>("home_legal");
    // The count and the badge cover all 304 cases. shown_ids reads every row through the proxy,
    // including rows not yet scrolled to.
    EXPECT_EQ(home->list()->get_count(), kMany + 4);
    EXPECT_EQ(home->count_badge(), "(304 件)");
    Ids all = {"KQ-2026-000001", "KQ-2026-000002", "KQ-2026-000003", "KQ-2026-000004"};
    for (const auto& rid : many_newest_first()) all.push_back(rid);
    EXPECT_EQ(shown_ids(*home->list()), all);

    search(home->search_field(), QString::fromUtf8("継続案件"));
    EXPECT_EQ(home->count_badge(), "(300 件)");
    EXPECT_EQ(shown_ids(*home->list()), many_newest_first());

    dialogs::set_next_file_names({QString::fromStdString(csv_path())});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    home->list()->export_csv();
    const std::string csv = talvern::testing::read_file(csv_path());
    // The heading plus 300 rows. The last line belongs to the oldest case, KQ-2025-000001.
    EXPECT_EQ(lines_of(csv), static_cast<size_t>(kMany) + 1);
    const std::string last = "●,,,KQ-2025-000001,継続案件 1,,相手方 1,レビュー中,—,sato,2026-03-01\r\n";
    EXPECT_EQ(csv.substr(csv.size() - last.size()), last);
    EXPECT_EQ(nlohmann::json::parse(last_export_detail())["rows"], kMany);
}

TEST_F(LongListFixture, AnExportThatCannotReadEveryRowFailsInsteadOfWritingEmptyLines) {
    sign_in({RoleCode::LEGAL});
    auto* home = screen<HomeLegalFrame>("home_legal");
    ASSERT_EQ(home->list()->get_count(), kMany + 4);
    talvern::testing::LogCapture log;
    exec("ALTER TABLE requests RENAME TO requests_away");
    dialogs::set_next_file_names({QString::fromStdString(csv_path())});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    // The export must read every row itself. When that read fails, it shows an error and writes
    // neither a file nor an audit entry.
    home->list()->export_csv();
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Error);
    EXPECT_EQ(dialogs::shown().last().text.toStdString().rfind("CSV出力に失敗しました。\n", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(csv_path()));
    EXPECT_EQ(exports(), 0);

    // Scrolling to rows not read yet shows them empty and only logs.
    const QModelIndex far = home->list()->proxy()->index(kMany, 3);
    home->list()->view()->scrollTo(far);
    QApplication::processEvents();
    EXPECT_EQ(far.data().toString(), "");
    EXPECT_TRUE(log.contains("案件一覧の行の取得に失敗しました", LogLevel::Warning));
    // The rows read before stay.
    EXPECT_EQ(home->list()->proxy()->index(0, 3).data().toString(), "KQ-2026-000001");

    exec("ALTER TABLE requests_away RENAME TO requests");
    home->refresh();
    EXPECT_EQ(home->list()->proxy()->index(kMany, 3).data().toString(), "KQ-2025-000004");
}

// Rows whose read failed while the share was away are read again by a later
// export, and a case gone since the refresh is left out of the file and its
// count rather than written as an empty line.
TEST_F(LongListFixture, AnExportAfterAFailedPageReadsItAgainAndLeavesOutCasesGoneSince) {
    sign_in({RoleCode::LEGAL});
    auto* home = screen<HomeLegalFrame>("home_legal");
    ASSERT_EQ(home->list()->get_count(), kMany + 4);
    exec("ALTER TABLE requests RENAME TO requests_away");
    const QModelIndex far = home->list()->proxy()->index(kMany, 3);
    home->list()->view()->scrollTo(far);
    QApplication::processEvents();
    // The page holding row 300 fails to load while the table is away.
    ASSERT_EQ(far.data().toString(), "");
    exec("ALTER TABLE requests_away RENAME TO requests");
    // After the table is restored, one case inside the list is deleted, so the export finds it
    // gone.
    exec("DELETE FROM requests WHERE request_id = 'KQ-2025-000002'");

    dialogs::set_next_file_names({QString::fromStdString(csv_path())});
    dialogs::set_next_answer(dialogs::Answer::Ok);
    home->list()->export_csv();
    ASSERT_TRUE(std::filesystem::exists(csv_path()));
    const std::string csv = talvern::testing::read_file(csv_path());
    // The heading and the 303 remaining cases give 304 lines. The failed page is read again, and
    // the deleted case is left out instead of written empty.
    EXPECT_EQ(lines_of(csv), static_cast<size_t>(kMany) + 4);  // headings and every case left
    EXPECT_EQ(csv.find(",,,,"), std::string::npos);
    EXPECT_NE(csv.find("KQ-2025-000004,継続案件 4,"), std::string::npos);
    EXPECT_EQ(csv.find("KQ-2025-000002,"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(last_export_detail())["rows"], kMany + 3);
    // The message and the entry count the 303 rows actually written.
    EXPECT_EQ(dialogs::shown().last().text.toStdString().rfind("CSV ファイルを出力しました（303 件）。", 0), 0u);
    // The rows that had failed show their cases again.
    EXPECT_EQ(far.data().toString(), "KQ-2025-000004");
}

}  // namespace
