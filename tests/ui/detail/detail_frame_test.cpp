/*
 * Tests for the case detail screen: which sections each role's view builds, and in what order; the
 * split layout and its sash; the case data labels; the file groups and their rows; the status
 * history table; and file opening, with its audit record and its refusal of paths outside the
 * case. They also cover uploads, with refused types, snapshot renewal and an uncertain commit;
 * idle sign-outs that happen inside a dialog; integrity warnings; and the unread flag. Each test
 * seeds data through DetailFixture, signs in, opens a case, and then checks widgets by object
 * name, the captured dialogs and the database rows.
 */
#include "detail_fixture.h"

#include "core/access/auth_models.h"
#include "core/foundation/strings.h"
#include "ui/detail/file_history_section.h"
#include "ui/detail/status_history_section.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>

#include <algorithm>

using namespace talvern;
using namespace talvern::testing;
namespace dialogs = talvern::ui::dialogs;
using dialogs::Answer;

namespace {

struct DetailFrameTest : DetailFixture {
    // A missing label gives a readable placeholder, so the EXPECT shows which name was absent
    // instead of the test crashing.
    QString label_text(const char* name) {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QString("<missing %1>").arg(name);
    }
    // This returns the display text of one column in every row of a file group view, or an empty
    // list when the view is absent.
    std::vector<QString> column_texts(const char* view_name, int column) {
        std::vector<QString> out;
        auto* v = find<ui::FileGroupView>(view_name);
        if (!v) return out;
        for (int r = 0; r < v->model()->rowCount(); ++r) out.push_back(v->model()->index(r, column).data().toString());
        return out;
    }
};

// KQ-404 is never seeded, so the frame exists but has no panes and no sections.
TEST_F(DetailFrameTest, MissingCaseShowsOnlyTheMessageAndTheWayHome) {
    login({RoleCode::LEGAL});
    ui::DetailFrame* f = open("KQ-404", "legal");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(label_text("detail_not_found"), "案件が見つかりません。");
    EXPECT_EQ(f->paned(), nullptr);
    EXPECT_TRUE(section_names().empty());
    click("detail_back");
    EXPECT_EQ(app->current_screen()->objectName(), "home_legal");
}

// One user holds four grants, so every view can be opened in the same session. The requester's
// view is opened under the role "sales".
TEST_F(DetailFrameTest, SectionsOfEachViewInOrder) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_case({.id = "KQ-2", .status = Status::READY_FOR_APPROVAL});
    add_case({.id = "KQ-3", .status = Status::COMPLETED});
    login({RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::APPROVER, RoleCode::REQUESTER});
    struct Case {
        const char* id;
        const char* role;
        std::vector<std::string> sections;
    };
    const std::vector<std::string> base = {"section_meta",         "section_risk_summary", "section_checklist",
                                           "section_working_file", "section_file_history", "section_decision_memo"};
    // This builds the base list followed by the role-specific tail, in that order.
    auto with = [&](std::initializer_list<std::string> tail) {
        auto v = base;
        v.insert(v.end(), tail);
        return v;
    };
    const std::vector<Case> cases = {
        {"KQ-1", "legal", with({"section_return_form", "section_status_change", "section_status_history"})},
        {"KQ-2", "legal", with({"section_status_history"})},
        {"KQ-2", "legal_manager", with({"section_return_form", "section_status_change", "section_status_history"})},
        {"KQ-2", "approver", with({"section_decision", "section_status_history"})},
        {"KQ-3", "legal_manager", with({"section_status_history"})},
        {"KQ-1", "sales",
         {"section_meta", "section_next_step", "section_file_to_use", "section_risk_summary",
          "section_returns_and_questions", "section_decision_memo", "section_resubmission_form"}},
    };
    // The dialog setup from SetUp is repeated for each view, so shown() holds only what that one
    // opening produced, which must be nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.role);
        dialogs::reset();
        dialogs::set_shell_capture(true);
        ASSERT_NE(open(c.id, c.role), nullptr);
        EXPECT_EQ(current()->detail_role(), c.role);
        EXPECT_EQ(section_names(), c.sections);
        EXPECT_TRUE(dialogs::shown().isEmpty());
    }
}

// With no role given, a user holding only the legal grant gets the "legal" view.
TEST_F(DetailFrameTest, PanesAndTheSashPlacedOnceAtFiftyEightPercent) {
    add_case({.id = "KQ-1"});
    login({RoleCode::LEGAL});
    ui::DetailFrame* f = open("KQ-1", std::nullopt);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->detail_role(), "legal");
    QSplitter* paned = f->paned();
    ASSERT_NE(paned, nullptr);
    // The events are processed so the first layout can place the sash.
    QCoreApplication::processEvents();
    ASSERT_TRUE(f->sash_placed());
    EXPECT_EQ(paned->handleWidth(), 5);
    EXPECT_EQ(paned->widget(0)->objectName(), "detail_scroll");
    EXPECT_EQ(paned->widget(1)->objectName(), "detail_context_pane");
    EXPECT_GE(paned->widget(0)->minimumWidth(), 420);
    EXPECT_GE(paned->widget(1)->minimumWidth(), 320);
    // The first pane gets 58% of the splitter width, truncated. For example, a width of 1000 gives
    // 580.
    EXPECT_EQ(paned->sizes()[0], static_cast<int>(paned->width() * 0.58));
    // Moved by the user, the sash stays where it was put.
    paned->setSizes({450, paned->width() - 455});
    // After the user has moved the sash, resizing the window must not put it back at 58%.
    app->resize(1200, 750);
    QCoreApplication::processEvents();
    EXPECT_NE(paned->sizes()[0], static_cast<int>(paned->width() * 0.58));
    EXPECT_EQ(label_text("detail_title"), "案件詳細: KQ-1");
}

// At the window's usual size nothing in the workspace is wider than its pane
// (narrower panes scroll sideways instead of cutting controls off).
TEST_F(DetailFrameTest, WorkspaceFitsItsPaneAtTheUsualWindowSize) {
    // A very long file name in a LEGAL_MANAGER_REVIEW case is the widest content this test builds.
    add_case({.id = "KQ-1", .status = Status::LEGAL_MANAGER_REVIEW});
    add_file("KQ-1", "とても長い名前の契約書ファイル_最終版_相手方修正反映済み.docx", FileKind::ORIGINAL, 1);
    login({RoleCode::LEGAL_MANAGER});
    open("KQ-1", "legal_manager");
    QCoreApplication::processEvents();
    auto* scroll = find<QScrollArea>("detail_scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(find("detail_content")->minimumSizeHint().width(), scroll->viewport()->width());
}

// Watches, application-wide, for the workspace's sideways scroll bar coming up.
struct SidewaysBarWatch : QObject {
    int shown = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->parent() &&
            watched->parent()->objectName() == "detail_scroll" && watched->objectName() == "qt_scrollarea_hcontainer")
            ++shown;
        return QObject::eventFilter(watched, event);
    }
};

// The sideways bar comes up only where the pane is narrower than the
// workspace: never while a case opens at the usual size (it used to come up
// and go again, laying the whole workspace out twice), and still when the
// sash leaves the workspace too little room.
TEST_F(DetailFrameTest, SidewaysBarOnlyWhenThePaneIsTooNarrow) {
    add_case({.id = "KQ-1"});
    login({RoleCode::LEGAL});
    SidewaysBarWatch watch;
    // The filter is installed before open, so a bar that appears while the screen is being built
    // is counted. It is removed before the sash is moved, so the second half is checked only
    // through isVisible.
    qApp->installEventFilter(&watch);
    ui::DetailFrame* f = open("KQ-1", "legal");
    ASSERT_NE(f, nullptr);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&watch);
    auto* scroll = find<QScrollArea>("detail_scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(watch.shown, 0);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // The ASSERT that follows confirms this left the viewport narrower than the content's minimum
    // width.
    f->paned()->setSizes({0, f->paned()->width()});  // the sash as far left as it goes
    QCoreApplication::processEvents();
    ASSERT_LT(scroll->viewport()->width(), find("detail_content")->minimumSizeHint().width());
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
}

// The ETA of 2026-04-30 falls before the fixed clock date of 2026-05-01, so the overdue mark
// shows. A missing external deadline shows as "—".
TEST_F(DetailFrameTest, CaseDataFullAndShortWithOverdueMark) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW, .eta_date = Date{2026, 4, 30}, .note = "急ぎ", .dept = "営業部"});
    login({RoleCode::LEGAL, RoleCode::REQUESTER});
    open("KQ-1", "legal");
    EXPECT_EQ(label_text("meta_requester"), "sato (営業部)");
    EXPECT_EQ(label_text("meta_contract_type"), QString::fromStdString(cfg().contract_type_label("nda")));
    EXPECT_EQ(label_text("meta_eta"), "2026-04-30");
    EXPECT_EQ(label_text("meta_external_deadline"), "—");
    EXPECT_EQ(label_text("meta_sensitive"), "いいえ");
    EXPECT_EQ(label_text("meta_note"), "急ぎ");
    EXPECT_EQ(label_text("meta_overdue"), "⚠ 期限超過");

    // The requester view drops the internal fields but keeps the title and the overdue mark.
    open("KQ-1", "sales");
    EXPECT_EQ(label_text("meta_title"), "件名 KQ-1");
    for (const char* hidden : {"meta_requester", "meta_sensitive", "meta_dpa", "meta_created_at", "meta_updated_at"})
        EXPECT_EQ(find(hidden), nullptr) << hidden;
    EXPECT_NE(find("meta_overdue"), nullptr);
}

TEST_F(DetailFrameTest, NoOverdueMarkOnACompletedCaseAndNoNoteRowWithoutNote) {
    // The ETA of 2026-04-01 is also past, but a completed case gets no overdue mark.
    add_case({.id = "KQ-1", .status = Status::COMPLETED, .eta_date = Date{2026, 4, 1}});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    EXPECT_EQ(find("meta_overdue"), nullptr);
    EXPECT_EQ(find("meta_note"), nullptr);
    EXPECT_EQ(find("btn_add_file"), nullptr);  // nothing is added to a completed case
}

// A lone original named like a formatted copy is still picked as both the working file and the
// source contract.
TEST_F(DetailFrameTest, OnlyAFormattedCopyIsStillWorkingFileAndSource) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_file("KQ-1", "契約書_formatted.docx", FileKind::ORIGINAL, 1);
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    EXPECT_EQ(label_text("working_file_name"), "  契約書_formatted.docx v1");
    EXPECT_EQ(label_text("source_contract_name"), "  契約書_formatted.docx");
}

// The unknown kind shows as its raw code in brackets. The highest version, v2, is the working file
// and the first one, v1, is the source. Only the last row is marked latest.
TEST_F(DetailFrameTest, IncomingDraftsAreSubmittedOriginalsUnderTheirCode) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_file("KQ-1", "draft1.docx", "incoming_draft", 1, "2026-04-20 09:00:00");
    add_file("KQ-1", "draft2.docx", "incoming_draft", 2, "2026-04-21 09:00:00");
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    EXPECT_EQ(label_text("working_file_kind"), "[incoming_draft]");
    EXPECT_EQ(label_text("working_file_name"), "  draft2.docx v2");
    EXPECT_EQ(label_text("source_contract_name"), "  draft1.docx");
    EXPECT_EQ(column_texts("files_original", ui::FileHistoryModel::Name),
              (std::vector<QString>{"draft1.docx", "draft2.docx"}));
    EXPECT_EQ(column_texts("files_original", ui::FileHistoryModel::Latest), (std::vector<QString>{"", "[最新]"}));
    // Legal sees the empty revisions group; there is no working-file fallback text.
    EXPECT_EQ(label_text("files_revision_none"), "    （まだ返却ファイルはありません）");
}

// With no files, the working file, source contract and originals group each show their own empty
// text.
TEST_F(DetailFrameTest, NoFilesAtAll) {
    add_case({.id = "KQ-1"});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    EXPECT_EQ(label_text("working_file_none"), "  （ファイルなし）");
    EXPECT_EQ(label_text("source_contract_none"), "  （原文契約書なし）");
    EXPECT_EQ(label_text("files_original_none"), "    （ファイルなし）");
}

TEST_F(DetailFrameTest, FileGroupsByRole) {
    add_case({.id = "KQ-1", .status = Status::READY_FOR_APPROVAL});
    // The content is 1536 bytes, so the row shows 1536 / 1024 = 1.5 as 2 KB.
    add_file("KQ-1", "a.docx", FileKind::ORIGINAL, 1, "2026-04-20 09:00:00", AREA_REQUEST, std::string(1536, 'x'));
    add_file("KQ-1", "cp.docx", FileKind::COUNTERPARTY, 1);
    add_file("KQ-1", "fmt.docx", FileKind::FORMATTED, 1);
    login({RoleCode::LEGAL, RoleCode::APPROVER});

    open("KQ-1", "legal");
    for (const char* g : {"files_original", "files_revision_label", "files_counterparty", "files_formatted"})
        EXPECT_NE(find(g), nullptr) << g;
    EXPECT_EQ(label_text("files_counterparty_label"), "▸ 相手方再提示版（再レビュー対象）");
    // Sizes in whole kilobytes: 1536 bytes are 2 KB.
    EXPECT_EQ(column_texts("files_original", ui::FileHistoryModel::Size), (std::vector<QString>{"2 KB"}));
    EXPECT_EQ(column_texts("files_original", ui::FileHistoryModel::UploadedBy), (std::vector<QString>{"by sato"}));

    // The approver view shows only the originals group here, yet still has the add-file button.
    open("KQ-1", "approver");
    EXPECT_NE(find("files_original"), nullptr);
    for (const char* g : {"files_revision_label", "files_counterparty", "files_formatted"})
        EXPECT_EQ(find(g), nullptr) << g;
    EXPECT_NE(find("btn_add_file"), nullptr);

    // A legal revision in the legal-return area, once the case is reopened, makes the revisions
    // group appear for the approver and becomes the working file.
    add_file("KQ-1", "rev.docx", FileKind::LEGAL_REVISION, 1, "2026-04-22 09:00:00", AREA_LEGAL_RETURN);
    open("KQ-1", "approver");
    EXPECT_NE(find("files_revision"), nullptr);
    EXPECT_EQ(label_text("working_file_kind"), "[法務修正版]");
    auto* view = find<ui::FileGroupView>("files_original");
    ASSERT_NE(view, nullptr);
    // The model tester checks the file model's consistency and aborts on the first fault.
    QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
}

TEST_F(DetailFrameTest, HistoryCommentsCutAtFortyCharactersWithFullTextOnSelection) {
    // c40 is exactly 40 characters and c41 is 41. Only the longer one is cut, to its first 40
    // characters plus "…".
    std::string c40, c41;
    for (int i = 0; i < 40; ++i) c40 += "あ";
    c41 = c40 + "い";
    EXPECT_EQ(ui::history_comment_summary(c40).toStdString(), c40);
    EXPECT_EQ(ui::history_comment_summary(c41).toStdString(), c40 + "…");
    // Both \n and \r\n line breaks are joined with " / ".
    EXPECT_EQ(ui::history_comment_summary("一行目\n二行目\r\n三行目").toStdString(), "一行目 / 二行目 / 三行目");

    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_history("KQ-1", std::nullopt, Status::RECEIVED, c41);
    add_history("KQ-1", Status::RECEIVED, Status::IN_REVIEW);
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    auto* table = find<QTableView>("history_table");
    ASSERT_NE(table, nullptr);
    QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Rows follow insertion order. The first entry has no old status, so it shows "—".
    EXPECT_EQ(table->model()->index(0, ui::StatusHistoryModel::OldStatus).data().toString(), "—");
    EXPECT_EQ(table->model()->index(1, ui::StatusHistoryModel::OldStatus).data().toString(), "受付");
    EXPECT_EQ(table->model()->index(0, ui::StatusHistoryModel::Comment).data().toString().toStdString(), c40 + "…");
    EXPECT_EQ(label_text("history_comment_detail"), "（履歴を選択するとコメント全文を表示します）");
    // Selecting a row puts its full comment into the detail label. A row with an empty comment
    // shows a placeholder instead.
    table->selectRow(0);
    EXPECT_EQ(label_text("history_comment_detail").toStdString(), c41);
    table->selectRow(1);
    EXPECT_EQ(label_text("history_comment_detail"), "（コメントなし）");
    // Its header behaves as a table's own: the selected row shows in the titles.
    QTableView plain;
    // The header is compared with a default QTableView's header, so it must keep both default
    // behaviours.
    EXPECT_EQ(table->horizontalHeader()->highlightSections(), plain.horizontalHeader()->highlightSections());
    EXPECT_EQ(table->horizontalHeader()->sectionsClickable(), plain.horizontalHeader()->sectionsClickable());
}

TEST_F(DetailFrameTest, HistoryTableShowsAtMostEightRows) {
    add_case({.id = "KQ-1"});
    add_case({.id = "KQ-2"});
    for (int i = 0; i < 12; ++i) add_history("KQ-1", Status::RECEIVED, Status::IN_REVIEW);
    add_history("KQ-2", std::nullopt, Status::RECEIVED);
    login({RoleCode::LEGAL});
    open("KQ-2", "legal");
    // The one-row table of KQ-2 gives the baseline height.
    const int one_row = find<QTableView>("history_table")->height();
    open("KQ-1", "legal");
    auto* table = find<QTableView>("history_table");
    EXPECT_EQ(table->model()->rowCount(), 12);
    // With 12 rows, the table grows only by 7 row heights over the one-row table, so at most 8
    // rows are visible.
    EXPECT_EQ(table->height() - one_row, 7 * table->verticalHeader()->defaultSectionSize());
}

TEST_F(DetailFrameTest, OpeningAFileRecordsItAndAMissingFileDoesNot) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    FileRecord f = add_file("KQ-1", "a.docx", FileKind::ORIGINAL, 1);
    auto session = login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    click("working_file_open");
    // The stored path is handed to the opener. The audit record holds the case id, file name and
    // role as JSON, together with the signed-in user's id.
    ASSERT_EQ(dialogs::opened().size(), 1);
    EXPECT_EQ(dialogs::opened().last().toStdString(), f.stored_path);
    EXPECT_EQ(text("SELECT event_detail_json FROM auth_audit_logs WHERE event_type = ?", AuthEvent::FILE_OPENED),
              R"({"request_id": "KQ-1", "filename": "a.docx", "role": "legal"})");
    EXPECT_EQ(integer("SELECT user_id FROM auth_audit_logs WHERE event_type = ?", AuthEvent::FILE_OPENED),
              session.user_id);

    // Once the file is deleted, opening it shows an error naming the path and adds no second
    // FILE_OPENED record; the count stays at 1.
    std::filesystem::remove(f.stored_path);
    answer({Answer::Ok});
    click("source_contract_open");
    EXPECT_EQ(shown_texts().back(), "ファイルを開けませんでした。\nファイルが見つかりません: " + f.stored_path);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = ?", AuthEvent::FILE_OPENED), 1);

    // The folder button opens the case folder read back from the database.
    click("detail_open_folder");
    EXPECT_EQ(dialogs::opened().last().toStdString(), folder("KQ-1"));
}

// A file row is text in the shared database: one that points outside its
// case's area folder (a program, another case's file) is not opened.
TEST_F(DetailFrameTest, AFileRowPointingOutsideTheCaseIsNotOpened) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_case({.id = "KQ-2", .status = Status::IN_REVIEW});
    FileRecord f = add_file("KQ-1", "a.docx", FileKind::ORIGINAL, 1);
    FileRecord other = add_file("KQ-2", "b.docx", FileKind::ORIGINAL, 1);
    talvern::testing::TempDir elsewhere;
    const std::string outside = paths::to_utf8(elsewhere / "tool.bat");
    write_file(elsewhere / "tool.bat", "echo");
    login({RoleCode::LEGAL});
    // The stored path is rewritten in the database, first to a file in an unrelated temporary
    // folder, then to KQ-2's own file. Both are refused with a message naming the path, and
    // nothing is opened or audited.
    for (const std::string& target : {outside, other.stored_path}) {
        SCOPED_TRACE(target);
        site.exec("UPDATE files SET stored_path = ? WHERE id = ?", target, f.id);
        open("KQ-1", "legal");
        answer({Answer::Ok});
        click("working_file_open");
        EXPECT_TRUE(dialogs::opened().isEmpty());
        EXPECT_EQ(shown_texts().back(), "ファイルを開けませんでした。\n案件フォルダの外のファイルは開けません: " + target);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = ?", AuthEvent::FILE_OPENED), 0);
    }
    // Its own file, spelt with a redundant part, still opens.
    const std::string spelt = folder("KQ-1") + "/00_Request/../00_Request/a.docx";
    site.exec("UPDATE files SET stored_path = ? WHERE id = ?", spelt, f.id);
    open("KQ-1", "legal");
    click("working_file_open");
    ASSERT_EQ(dialogs::opened().size(), 1);
    EXPECT_EQ(dialogs::opened().last().toStdString(), spelt);
}

TEST_F(DetailFrameTest, TheOpenCellOfAFileRowOpensThatVersion) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    FileRecord first = add_file("KQ-1", "a.docx", FileKind::ORIGINAL, 1);
    add_file("KQ-1", "a2.docx", FileKind::ORIGINAL, 2);
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    // The cell rectangles depend on the width the layout gives the rows, so events must be
    // processed first.
    QCoreApplication::processEvents();  // the rows get their width from the layout
    auto* rows = find<ui::FileGroupView>("files_original");
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(rows->width(), 0);
    // A click on the name cell opens nothing. Only the Open cell of row 0, version 1, opens that
    // version's stored path and audits it once.
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->cell_rect(0, ui::FileHistoryModel::Name).center());
    EXPECT_TRUE(dialogs::opened().isEmpty());
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->cell_rect(0, ui::FileHistoryModel::Open).center());
    ASSERT_EQ(dialogs::opened().size(), 1);
    EXPECT_EQ(dialogs::opened().last().toStdString(), first.stored_path);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type = ?", AuthEvent::FILE_OPENED), 1);
}

// Here the add-file button is shown to the approver, but the upload is refused with a message and
// no file row is written.
TEST_F(DetailFrameTest, UploadRefusedWithoutAnUploadRole) {
    add_case({.id = "KQ-1", .status = Status::READY_FOR_APPROVAL});
    login({RoleCode::APPROVER});
    open("KQ-1", "approver");
    answer({Answer::Ok});
    click("btn_add_file");
    EXPECT_EQ(shown_texts(), (std::vector<std::string>{"ファイルアップロードの権限がありません。"}));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM files"), 0);
}

TEST_F(DetailFrameTest, UploadSkipsRefusedFilesStoresTheRestAndRenewsTheSnapshot) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_file("KQ-1", "a.docx", FileKind::ORIGINAL, 1);
    // A snapshot already exists before the upload, so the test can check that the upload renews
    // it.
    write_files_snapshot(folder("KQ-1"));
    login({RoleCode::REQUESTER});
    TempDir outside;
    write_file(outside / "追加.pdf", "pdf");
    write_file(outside / "tool.exe", "exe");
    QPointer<ui::DetailFrame> before = open("KQ-1", "sales");
    // The requester view has no file history: the upload starts from the frame.
    ASSERT_EQ(find("btn_add_file"), nullptr);
    // tool.exe comes first. It is refused with its own message, and the upload goes on with the
    // PDF, ending with one completion message.
    dialogs::set_next_file_names({QString::fromStdString(paths::to_utf8(outside / "tool.exe")),
                                  QString::fromStdString(paths::to_utf8(outside / "追加.pdf"))});
    answer({Answer::Ok, Answer::Ok});
    before->add_files();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown_texts(),
              (std::vector<std::string>{"許可されていないファイル形式です: .exe", "追加資料をアップロードしました。"}));
    // The frame was replaced by a new one built from the stored data, so the old QPointer is null.
    EXPECT_TRUE(before.isNull());  // shown again from fresh data
    ASSERT_NE(current(), nullptr);
    ASSERT_EQ(current()->view().files.size(), 2u);
    EXPECT_EQ(current()->view().files[1].original_name, "追加.pdf");
    // The new PDF is the case's second file, version 2, and uploaded_by is the OS account "houmu".
    // The upload also sets the unread flag.
    EXPECT_EQ(current()->view().files[1].version, 2);
    EXPECT_EQ(current()->view().files[1].uploaded_by, "houmu");
    EXPECT_TRUE(current()->view().request->has_unread_upload);
    // The renewed snapshot in the log area lists the new file once, and the refused .exe was never
    // copied into the request area.
    auto snapshot = load_snapshot(paths::to_utf8(paths::from_utf8(folder("KQ-1")) / AREA_LOG));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->count("追加.pdf"), 1u);
    EXPECT_FALSE(std::filesystem::exists(area("KQ-1") / "tool.exe"));
}

// Its commit reported an error and nobody can tell whether the files are
// stored: a warning says so, not that the upload failed.
TEST_F(DetailFrameTest, AnUploadOfUnknownOutcomeIsAWarningNotAFailure) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::REQUESTER});
    TempDir outside;
    write_file(outside / "追加.pdf", "pdf");
    QPointer<ui::DetailFrame> screen = open("KQ-1", "sales");
    dialogs::set_next_file_names({QString::fromStdString(paths::to_utf8(outside / "追加.pdf"))});
    // The next commit reports failure and the connection after it fails too, so checking whether
    // the files were stored cannot succeed.
    db_testing::report_next_commit_failed();
    db_testing::fail_connections_after_reported_commit(1);
    answer({Answer::Ok});
    screen->add_files();
    ASSERT_FALSE(dialogs::shown().isEmpty());
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Warning);
    // rfind with position 0 returns 0 only when the text starts with the expected sentence.
    EXPECT_EQ(shown_texts().back().rfind("保存の最後にエラーが報告され、保存されたかどうかを確かめられませんでした。", 0), 0u)
        << shown_texts().back();
}

// An idle sign-out inside a refusal box stops the upload: the files the
// signed-out user picked are not stored for them, nor is "完了" shown over the
// login. Either way the screen goes: at once, or once back in the main loop.
TEST_F(DetailFrameTest, ASignOutInsideARefusalStopsTheUpload) {
    // Two passes, one per case id and each with a new user. In the second, the replaced screen's
    // deferred deletion is flushed inside the handler, so the frame is gone while add_files is
    // still running.
    for (bool deleted_inside : {false, true}) {
        SCOPED_TRACE(deleted_inside);
        dialogs::reset();
        dialogs::set_shell_capture(true);
        const std::string id = deleted_inside ? "KQ-2" : "KQ-1";
        add_case({.id = id, .status = Status::IN_REVIEW});
        login({RoleCode::LEGAL});
        TempDir outside;
        write_file(outside / "tool.exe", "exe");
        write_file(outside / "a.pdf", "pdf");
        QPointer<ui::DetailFrame> screen = open(id, "legal");
        ASSERT_FALSE(screen.isNull());
        dialogs::set_next_file_names({QString::fromStdString(paths::to_utf8(outside / "tool.exe")),
                                      QString::fromStdString(paths::to_utf8(outside / "a.pdf"))});
        // The handler runs for the refusal of tool.exe, whose dialog is titled "エラー", and signs
        // out there. The previous handler is restored after add_files returns.
        auto previous = dialogs::set_unexpected_handler([&](const QString& title, const QString&) {
            if (title != QString::fromUtf8("エラー")) return;
            app->logout();
            if (deleted_inside) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        screen->add_files();
        dialogs::set_unexpected_handler(previous);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Nothing is stored, only the refusal was shown, and the login screen is current.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM files"), 0);
        EXPECT_EQ(shown_texts(), (std::vector<std::string>{"許可されていないファイル形式です: .exe"}));
        EXPECT_EQ(app->current_screen()->objectName(), "login");
    }
}

// Opening a case whose files changed warns while the screen is being built;
// an idle sign-out inside that warning leaves the login on screen, not the case.
TEST_F(DetailFrameTest, ASignOutInsideTheIntegrityWarningKeepsTheCaseOffScreen) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_file("KQ-1", "a.docx", FileKind::ORIGINAL, 1);
    write_files_snapshot(folder("KQ-1"));
    write_file(area("KQ-1") / "a.docx", "changed behind the system's back");
    login({RoleCode::LEGAL});
    // The sign-out happens inside the integrity warning, which comes up while show_detail is still
    // building the screen.
    auto previous = dialogs::set_unexpected_handler([this](const QString& title, const QString&) {
        if (title.toStdString() == S::INTEGRITY_WARN_TITLE) app->logout();
    });
    // show_detail is called directly instead of open, because the current screen afterwards is the
    // login, not a DetailFrame.
    app->show_detail("KQ-1", "legal");
    dialogs::set_unexpected_handler(previous);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->current_screen()->objectName(), "login");
    // No detail screen is registered for KQ-1, and no DetailFrame is left under the App.
    EXPECT_EQ(app->screen("detail_KQ-1"), nullptr);
    EXPECT_TRUE(app->findChildren<ui::DetailFrame*>().isEmpty());
}

TEST_F(DetailFrameTest, CancelledFileDialogWritesNothing) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    login({RoleCode::LEGAL});
    open("KQ-1", "legal");
    // An empty list of file names acts as a cancelled file dialog.
    dialogs::set_next_file_names({});
    click("btn_add_file");
    EXPECT_TRUE(dialogs::shown().isEmpty());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM files"), 0);
}

// The warning repeats at every opening until a later upload rewrites the
// fingerprints; a case without stored fingerprints is never warned.
TEST_F(DetailFrameTest, IntegrityWarningRepeatsUntilANewSnapshot) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW});
    add_case({.id = "KQ-2", .status = Status::IN_REVIEW});
    add_file("KQ-1", "a.docx", FileKind::ORIGINAL, 1);
    // The snapshot is taken before the file's bytes change, so KQ-1's stored fingerprints no
    // longer match.
    write_files_snapshot(folder("KQ-1"));
    write_file(area("KQ-1") / "a.docx", "changed behind the system's back");
    // KQ-2 has a file on disk but no snapshot, so it is never warned.
    write_file(area("KQ-2") / "hand.docx", "never fingerprinted");
    login({RoleCode::LEGAL});

    // Both openings warn, naming the changed file, and each adds one INTEGRITY_WARN audit row, so
    // the count equals the opening number.
    for (int opening = 1; opening <= 2; ++opening) {
        dialogs::reset();
        dialogs::set_shell_capture(true);
        answer({Answer::Ok});
        open("KQ-1", "legal");
        ASSERT_EQ(dialogs::shown().size(), 1);
        EXPECT_EQ(dialogs::shown()[0].title.toStdString(), S::INTEGRITY_WARN_TITLE);
        EXPECT_NE(dialogs::shown()[0].text.toStdString().find("変更: a.docx"), std::string::npos);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM audit_log WHERE action = 'INTEGRITY_WARN' AND request_id = 'KQ-1'"),
                  opening);
    }
    // The audit row's actor is the OS account "houmu", and its detail is the same change line the
    // dialog shows.
    EXPECT_EQ(text("SELECT actor || '|' || detail FROM audit_log WHERE action = 'INTEGRITY_WARN'"), "houmu|変更: a.docx");

    dialogs::reset();
    dialogs::set_shell_capture(true);
    open("KQ-2", "legal");
    EXPECT_TRUE(dialogs::shown().isEmpty());

    // An upload makes the current files the reference.
    TempDir outside;
    write_file(outside / "more.pdf", "pdf");
    // The first Ok answers the warning at this opening, and the second answers the upload's
    // completion message.
    answer({Answer::Ok});
    open("KQ-1", "legal");
    dialogs::set_next_file_names({QString::fromStdString(paths::to_utf8(outside / "more.pdf"))});
    answer({Answer::Ok});
    click("btn_add_file");
    EXPECT_EQ(shown_texts().back(), "追加資料をアップロードしました。");
    dialogs::reset();
    dialogs::set_shell_capture(true);
    // The upload rewrote the snapshot, so this opening shows no warning.
    open("KQ-1", "legal");
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

TEST_F(DetailFrameTest, UnreadFlagClearedOnlyByALegalWindow) {
    add_case({.id = "KQ-1", .status = Status::IN_REVIEW, .unread = true});
    login({RoleCode::REQUESTER});
    // A requester opening the case leaves has_unread_upload at 1.
    open("KQ-1", "sales");
    EXPECT_EQ(integer("SELECT has_unread_upload FROM requests WHERE request_id = 'KQ-1'"), 1);

    app->logout();
    login({RoleCode::LEGAL});
    // Opened in the requester's view, the legal window has still seen it.
    open("KQ-1", "sales");
    EXPECT_EQ(integer("SELECT has_unread_upload FROM requests WHERE request_id = 'KQ-1'"), 0);
    EXPECT_TRUE(text("SELECT unread_cleared_at FROM requests WHERE request_id = 'KQ-1'").has_value());
}

}  // namespace
